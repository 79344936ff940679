#!/usr/bin/env bash
# Builds the command-line host and plays a WAV file through the plug-in.
# Without arguments: examples/demo-di.wav through the default setting into out/demo.wav, in 32-bit float
# (scripts/render_demo.sh).
# With arguments: they go to the host unchanged, with paths taken from where the script was called
# (run with --help for the host's options).
set -euo pipefail
caller_dir=$PWD
repo_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo_dir"
source scripts/deps.sh

kez_ensure_packages "${kez_build_packages[@]}" "${kez_plugin_packages[@]}"

build_dir=build/run
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKEZ_BUILD_TESTS=OFF -DKEZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$(kez_jobs)" --target kez_host
host="$repo_dir/$build_dir/host/kez_host"

if [ $# -gt 0 ]; then
  cd "$caller_dir"
  exec "$host" "$@"
fi
mkdir -p out
exec bash scripts/render_demo.sh "$host" out/demo.wav

#!/usr/bin/env bash
# Builds the command-line host and plays the demo guitar recording through the plug-in's default
# setting into out/demo.wav. With arguments, they go to the host instead (run with --help for them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

kez_ensure_packages "${kez_build_packages[@]}" "${kez_plugin_packages[@]}"
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=Release -DKEZ_BUILD_TESTS=OFF -DKEZ_BUILD_BENCH=OFF >/dev/null
cmake --build build/run -j "$(kez_jobs)" --target kez_host

if [ $# -gt 0 ]; then
  exec build/run/host/kez_host "$@"
fi
mkdir -p out
build/run/host/kez_host --in examples/demo-di.wav --out out/demo.wav

#!/usr/bin/env bash
# Plays examples/demo-di.wav through the default setting into the given file, as scripts/run.sh does
# without arguments. The default setting peaks above full scale on this recording, so the samples are
# written as 32-bit float, which keeps them, rather than in 24 bits, which would clip them.
# Usage: render_demo.sh <kez_host> <output.wav>
set -euo pipefail
repo_dir=$(cd "$(dirname "$0")/.." && pwd)
exec "$1" --float "$repo_dir/examples/demo-di.wav" "$2"

#!/usr/bin/env bash
# Fails unless the shared object exports exactly the given dynamic symbols.
# Usage: check_exports.sh <shared object> <symbol>...
set -euo pipefail
library=$1
shift
expected=$(printf '%s\n' "$@" | sort)
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if [[ "$actual" != "$expected" ]]; then
  echo "$library exports other symbols than its entry points:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi

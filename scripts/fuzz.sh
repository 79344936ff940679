#!/usr/bin/env bash
# Runs every libFuzzer target of a KEZ_FUZZ build for about 20 seconds each, starting from the seed
# corpus fuzz/corpus/<first word of the target's name>/. Exits non-zero on a crash, hang or sanitizer
# report; the input that caused it is kept under <builddir>/fuzz-artifacts/.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 <builddir>" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds=20

mapfile -t fuzzers < <(find "$build" -type f -name '*_fuzzer' -perm -u+x | sort)
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "No fuzz targets found in $build" >&2
  exit 1
fi

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
for fuzzer in "${fuzzers[@]}"; do
  name="$(basename "$fuzzer")"
  seeds="$root/fuzz/corpus/${name%%_*}"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  echo "== $name for ${seconds}s (seeds: $seeds)"
  # New inputs go to a scratch directory so that the seed corpus in the repository stays as it is.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$work" "$seeds"
  rm -rf "$work"
  trap - EXIT
done
echo "Fuzzing found nothing."

#!/usr/bin/env bash
# Runs the libFuzzer targets of a KEZ_FUZZ build, each for a bounded time (20 seconds unless given;
# longer for a campaign), starting from the seed corpus fuzz/corpus/<first word of the target's name>/.
# With target names after the time, runs only those. Exits non-zero on a crash, hang or sanitizer report;
# the input that caused it is kept under <builddir>/fuzz-artifacts/ and copied into the target's seed
# corpus, so that it stays a regression seed once committed with its fix.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <builddir> [seconds] [target...]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-20}"
shift $(($# < 2 ? $# : 2))

if [ $# -gt 0 ]; then
  fuzzers=()
  for name in "$@"; do
    fuzzers+=("$(find "$build" -type f -name "$name" -perm -u+x | head -n 1)")
  done
else
  mapfile -t fuzzers < <(find "$build" -type f -name '*_fuzzer' -perm -u+x | sort)
fi
if [ ${#fuzzers[@]} -eq 0 ] || [ -z "${fuzzers[0]}" ]; then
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
  status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$work" "$seeds" || status=$?
  rm -rf "$work"
  trap - EXIT
  if [ "$status" -ne 0 ]; then
    for found in "$artifacts/$name"-*; do
      [ -f "$found" ] && cp "$found" "$seeds/regression-$(sha1sum "$found" | cut -c1-16)"
    done
    echo "$name failed; its inputs are now seeds in $seeds: commit them with the fix." >&2
    exit "$status"
  fi
done
echo "Fuzzing found nothing."

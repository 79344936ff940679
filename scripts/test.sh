#!/usr/bin/env bash
# Checks the formatting of every tracked C++ file, then builds and runs every test: the full build
# (plug-in included), the JUCE-free libraries under AddressSanitizer and UndefinedBehaviorSanitizer,
# the tests that share objects between threads under ThreadSanitizer, and a short fuzzing run of every
# target when clang is present.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

kez_ensure_packages "${kez_build_packages[@]}" "${kez_plugin_packages[@]}" "${kez_fuzz_packages[@]}" \
  "${kez_format_packages[@]}"
jobs=$(kez_jobs)
# Lets ccache reuse objects across clones in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

echo "== Formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "== Full build and tests"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release -DKEZ_BUILD_BENCH=OFF
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== Sanitizer build (neural and dsp libraries)"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DKEZ_SANITIZE=ON -DKEZ_BUILD_PLUGIN=OFF -DKEZ_BUILD_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

echo "== ThreadSanitizer build (tests that hand objects between threads)"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Release -DKEZ_TSAN=ON -DKEZ_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target plugin_tests neural_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
build/tsan/tests/plugin/plugin_tests \
  --gtest_filter='ThreadHandOverTest.*:StateOnAHostThread.*:PendingSlot.*:ProcessorChain.*:AmpStage.*:CabinetTest.*:CabinetHandOver.*'
build/tsan/tests/neural_tests --gtest_filter='ContainerModel.*:SlimmableWavenet.*'
unset TSAN_OPTIONS

if command -v clang++ >/dev/null 2>&1; then
  echo "== Fuzzing"
  cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKEZ_FUZZ=ON -DKEZ_BUILD_PLUGIN=OFF -DKEZ_BUILD_TESTS=OFF -DKEZ_BUILD_BENCH=OFF
  cmake --build build/fuzz -j "$jobs"
  bash scripts/fuzz.sh build/fuzz
fi
echo "All tests passed."

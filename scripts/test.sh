#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: on the
# normal build (GCC) and on a build with AddressSanitizer and UBSan (clang,
# which also links the fuzz targets with libFuzzer and replays their corpora
# through it), so that both compilers build the project. A third build, with
# ThreadSanitizer (clang), builds and runs only the tests that run searches on
# several threads (label `parallel`).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
# The tests' own sources are compiled without optimisation in every build:
# most of what they run is library code, which keeps the build's flags, and
# half or more of the time to build is spent on them (tests/CMakeLists.txt).
test_flags=(-DZORVEL_TEST_OPTIMIZE=-O0)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # A failing shard prints the output of all its cases: keep all of it.
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 --test-output-size-failed 4000000
}

echo "== normal build"
run_suite build -DCMAKE_BUILD_TYPE=Release "${test_flags[@]}"
echo "== sanitizer build (clang)"
# A sanitizer test executable takes a noticeable time to start: each runs as
# a few shards of its cases rather than once per case.
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZORVEL_SANITIZE=ON -DZORVEL_FUZZ=ON -DZORVEL_BUILD_BENCH=OFF -DZORVEL_TEST_SHARDS=8 "${test_flags[@]}"
echo "== thread sanitizer build (clang), parallel tests only"
# Only the executables of the parallel tests are built: the stage must stay
# small beside the two full runs.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZORVEL_TSAN=ON -DZORVEL_BUILD_BENCH=OFF "${test_flags[@]}" >/dev/null
cmake --build build-tsan -j "$jobs" --target parallel-tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan -L parallel -j "$jobs" --output-on-failure --timeout 600 --test-output-size-failed 4000000

#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: on the
# normal build and on a build with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

echo "== normal build"
run_suite build -DCMAKE_BUILD_TYPE=Release
echo "== sanitizer build"
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DZORVEL_SANITIZE=ON -DZORVEL_BUILD_BENCH=OFF

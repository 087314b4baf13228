#!/usr/bin/env bash
# Builds one fuzz target with clang and libFuzzer (AddressSanitizer and
# UBSan on) in build-fuzz/ and fuzzes it for the given number of seconds,
# starting from its committed corpus and dictionary.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET: command_loop, xml_document, text_model, query, state_forms or verdicts. New inputs go to
# build-fuzz/corpus/TARGET; crashes, hangs and leaks to build-fuzz/artifacts/.
# Minimise a grown corpus back into fuzz/corpus/TARGET with
#   build-fuzz/fuzz/fuzz_TARGET -merge=1 fuzz/corpus/TARGET build-fuzz/corpus/TARGET
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if [ ! -d "fuzz/corpus/$target" ]; then
  echo "unknown fuzz target: $target" >&2
  exit 2
fi

./scripts/install-deps.sh

# The sanitizer build of scripts/test.sh links these targets too, but
# unoptimised and without coverage for libFuzzer, which fuzzing needs.
dir=build-fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
  -DZORVEL_SANITIZE=ON -DZORVEL_FUZZ=ON -DZORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target "fuzz_$target"

mkdir -p "$dir/corpus/$target" "$dir/artifacts/$target"
# A target whose input is no text (verdicts reads its bytes as choices) has no dictionary.
dict=()
if [ -f "fuzz/dict/$target.dict" ]; then dict=(-dict="fuzz/dict/$target.dict"); fi
exec "$dir/fuzz/fuzz_$target" "$dir/corpus/$target" "fuzz/corpus/$target" \
  "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$dir/artifacts/$target/" -print_final_stats=1 "$@"

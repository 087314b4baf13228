#pragma once
// The entry every fuzz target defines: one input, as libFuzzer hands it.
// Built two ways from the same source: in a clang build, linked with
// libFuzzer for fuzzing (scripts/fuzz.sh) and for the sanitizer build's
// corpus replay; in any other, with ReplayMain.cpp into a program that runs
// the target over every file of a corpus directory. CTest runs either over
// the committed corpus.
//
// A target returns 0 for every input it is given; a fault is a crash, an
// escaped exception, a hang or a sanitizer report, never a return value.

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

/**
 * Optional: a target that needs a fixed setup (built once, alive across
 * inputs) defines this; it runs once before the first input. Setup done
 * inside the first input would count as that input's allocations in
 * libFuzzer's per-input leak check.
 */
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace fuzz {
/** The input as a NUL-terminated text (embedded NULs end it early, as for a C reader). */
inline std::string asText(const uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}
}  // namespace fuzz

// The text model reader on arbitrary bytes: syntax and type errors end up
// in the model's error list, never as an exception. The first byte chooses
// the syntax, the rest is the model text.
#include "fuzz/FuzzTarget.h"
#include "zynt/load/ModelEntryPoints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const bool newSyntax = (data[0] & 1) == 0;
  const std::string text = fuzz::asText(data + 1, size - 1);
  ZYNT::TimedAutomataSystem system;
  ZYNT::loadTextModelBuffer(text.c_str(), system, newSyntax);
  return 0;
}

// The model document reader on arbitrary bytes: whatever the document holds,
// reading it leaves its problems as errors in the model and never throws.
// The first byte chooses the syntax of the texts, the rest is the document.
#include "fuzz/FuzzTarget.h"
#include "zynt/load/ModelEntryPoints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const bool newSyntax = (data[0] & 1) == 0;
  const std::string document = fuzz::asText(data + 1, size - 1);
  ZYNT::TimedAutomataSystem system;
  ZYNT::loadXmlModelBuffer(document.c_str(), system, newSyntax);
  return 0;
}

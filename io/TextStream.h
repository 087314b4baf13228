#pragma once
// A string stream for text that goes into a reply, which lets the failures
// of its writes through.
//
// A standard stream catches an exception raised while it formats a value or
// grows its buffer (std::bad_alloc when memory is exhausted), sets badbit
// and drops everything written after it: text built in one would come out
// cut, silently. TextStream asks for badbit to be thrown, so the original
// exception passes on to the writer's caller instead.

#include <ios>
#include <sstream>

namespace io {
class TextStream : public std::ostringstream {
 public:
  TextStream() { exceptions(std::ios::badbit); }
};
}  // namespace io

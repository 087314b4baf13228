#pragma once

// The exceptions of the model library: TypeException for what stops the
// building of a construct, NoParentException for the parent of a root
// frame.

#include <boost/format/format_fwd.hpp>
#include <exception>
#include <stdexcept>
#include <string>

namespace ZYNT {

// The exception with which the model library and its builders report what
// stops the building of a construct: a message key such as
// "$Duplicate_definition_of %1%" with its arguments filled in, or a text.
class TypeException : public std::runtime_error {
 public:
  explicit TypeException(const std::string& message);
  // Takes the text of a format whose arguments are all bound.
  explicit TypeException(const boost::format& message);
};

// Thrown by FrameRef::parent for a frame without a parent.
class NoParentException : public std::exception {
 public:
  const char* what() const noexcept override;
};

}  // namespace ZYNT

/*
 * Turns message strings and boost formats, which the header only forward-declares, into exception
 * texts.
 */
#include "zynt/model/Exceptions.h"

#include <boost/format.hpp>

namespace ZYNT {

TypeException::TypeException(const std::string& message) : std::runtime_error(message) {}

TypeException::TypeException(const boost::format& message) : std::runtime_error(message.str()) {}

// Returning a literal allocates nothing, so noexcept holds.
const char* NoParentException::what() const noexcept { return "ZYNT::NoParentException"; }

}  // namespace ZYNT

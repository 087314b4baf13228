#pragma once
// The call site a debug check reports: std::source_location where the
// standard library provides it, otherwise a stand-in with the same members
// built on the compiler's own call-site builtins (a standard library newer
// than its compiler, e.g. clang 14 with libstdc++ 12, declares the header
// but not the type). Both give the caller's file, line and function when
// used as a default argument of the checked operation.

#include <version>

#ifdef __cpp_lib_source_location
#include <source_location>
#endif

namespace dbm {

#ifdef __cpp_lib_source_location

using SourceLocation = std::source_location;

#else

class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                          const char* function = __builtin_FUNCTION()) noexcept {
    SourceLocation where;
    where.file_ = file;
    where.line_ = line;
    where.function_ = function;
    return where;
  }

  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr const char* function_name() const noexcept { return function_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
  const char* function_ = "";
};

#endif

}  // namespace dbm

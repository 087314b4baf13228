#include "zynt/reader/ParserBuilder.h"

// The interface is header-only; this unit exists so that the library always
// has the interface's translation unit beside its users.

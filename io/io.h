#pragma once
// The stream helpers (namespace io): the lowest library of the server. It
// builds on the standard library alone; the foundation library (base/)
// builds on it. Its headers, each on the ones before it:
//
//   FileStreamBuffer.h  a stream buffer over an open C file
//   print.h             readable byte counts and diagnostic printers of words,
//                       bit arrays and integer arrays, each with a stream form
//                       and a FILE* form (the latter through FileStreamBuffer)
//   console.h           terminal aids: the progress spinner and shortened
//                       source paths for diagnostic lines
//   TextStream.h        a string stream that lets the failures of its writes
//                       through
//
// Including this header includes them all.

#include "io/FileStreamBuffer.h"
#include "io/TextStream.h"
#include "io/console.h"
#include "io/print.h"

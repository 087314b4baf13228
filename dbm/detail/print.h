#pragma once
// The printers' twin that writes to an open FILE: runs a stream printer on an
// output stream over the file and flushes it (the file stays open).

#include <cstdio>
#include <ostream>

#include "io/FileStreamBuffer.h"

namespace dbm {

template <typename Print>
void printToFile(std::FILE* file, Print print) {
  io::FileStreamBuffer buffer(file);
  std::ostream os(&buffer);
  print(os);
  os.flush();
}

}  // namespace dbm

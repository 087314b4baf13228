// The federation printer: every zone of the list as a matrix, in one of two
// styles.

#include "dbm/detail/print.h"
#include "dbm/fed.h"
#include "dbm/print.h"

namespace dbm {

// Two zones of dimension 3 in the plain style start with "2 DBMs 3x3 {". No newline follows the
// closing brace in either style.
void printFederation(std::ostream& os, const fed_t& fed) {
  const int32_t n = fed.size();
  const uint32_t d = fed.getDimension();
  const bool style = federationStyle();
  const char* prefix = matrixLinePrefix();
  if (n == 0) {
    if (style) {
      os << "Fed(" << d << ") {}";
    } else {
      os << 0 << " DBM " << d << 'x' << d << "{}";
    }
    return;
  }
  if (style) {
    os << "Fed(" << d << ") {";
    if (n > 1)
      os << "[\n" << prefix << " matrix\\\n";
  } else {
    os << n << (n == 1 ? " DBM " : " DBMs ") << d << 'x' << d << " {\n";
  }
  // Dimension 1 has only the reference clock, so the single bound is written as a constant without
  // visiting the nodes.
  if (d == 1) {
    os << "<=" << 0;
    if (style) {
      os << " }";
      return;
    }
    os << '\n';
  } else {
    // The list ends at endMarker, so the loop compares with that and not with a literal null. The
    // separator precedes every zone but the first.
    for (const FedNode* node = fed.firstNode(); node != fed_t::endMarker; node = node->next) {
      if (node != fed.firstNode())
        os << prefix << (style ? ",matrix\\\n" : ",\n");
      printZone(os, node->zone);
    }
  }
  os << prefix << (style && n > 1 ? "]}" : "}");
}

void printFederation(std::FILE* file, const fed_t& fed) {
  printToFile(file, [&](std::ostream& os) { printFederation(os, fed); });
}

}  // namespace dbm

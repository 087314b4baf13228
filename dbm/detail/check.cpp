/*
 * Checks the rules that zone matrices and federation lists must keep. federationFault walks a
 * record and returns the first broken rule as text, or null. The other checks exist only in builds
 * without NDEBUG; on a fault they print the rule, the calling place and the data to stderr, then
 * abort.
 */
#include "dbm/detail/check.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "dbm/fed.h"
#include "dbm/print.h"
#include "dbm/rawdbm.h"

namespace dbm {

namespace {

// Closed, with no diagonal entry below RAW_ZERO_WEAK: what a non-empty result is.
bool isClosedNonEmpty(const RawBound* m, uint32_t dim) {
  return !hasNegativeDiagonalRaw(m, dim) && isClosedRaw(m, dim);
}

}  // namespace

// The record's own fields are tested before the list, and each zone's emptiness before its block
// and matrix are read. The rules decide whether empty zones may be in the list and whether
// closedness is tested.
const char* federationFault(const FederationRecord* rec, FedRules rules) {
  if (rec->refCount < 1)
    return "record count below 1";
  if (rec->dim < 1 || rec->dim > MAX_DIMENSION)
    return "record dimension out of range";
  int32_t length = 0;
  for (const FedNode* node = rec->zones; node != nullptr; node = node->next) {
    // Also ends the walk on a list closed into a ring.
    if (length == rec->size)
      return "list longer than the record's size";
    ++length;
    const dbmref_t& zone = node->zone;
    if (zone.isEmpty()) {
      if (rules != FedRules::mayHoldEmpty)
        return "empty zone in the list";
      // An allowed empty zone still counts towards the length, but the block checks do not apply
      // to it.
      continue;
    }
    if (zone.block()->refCount < 1)
      return "zone block count below 1";
    if (zone.dim() != rec->dim)
      return "zone of another dimension than the record";
    if (rules == FedRules::all && !isClosedNonEmpty(zone.matrix(), rec->dim))
      return "zone not closed";
  }
  if (length != rec->size)
    return "list shorter than the record's size";
  return nullptr;
}

#ifndef NDEBUG

namespace {

[[noreturn]] void fail(const char* what, const SourceLocation& where, const std::string& dump) {
  std::fprintf(stderr, "zone library check failed: %s after %s (%s:%u)\n%s", what, where.function_name(),
               where.file_name(), static_cast<unsigned>(where.line()), dump.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string matrixText(const RawBound* m, uint32_t dim) {
  std::ostringstream os;
  printMatrix(os, m, dim);
  return os.str();
}

}  // namespace

// Returns nonEmpty unchanged, so a caller can pass its result through the check. An empty result
// must have its first entry below <=0.
bool checkedRaw(const RawBound* m, uint32_t dim, bool nonEmpty, SourceLocation where) {
  if (nonEmpty && !isClosedNonEmpty(m, dim))
    fail("a non-empty result is not closed", where, matrixText(m, dim));
  if (!nonEmpty && dim > 0 && m[0] >= RAW_ZERO_WEAK)
    fail("an empty result lacks the empty mark", where, matrixText(m, dim));
  return nonEmpty;
}

void checkClosedRaw(const RawBound* m, uint32_t dim, SourceLocation where) { checkedRaw(m, dim, true, where); }

void checkFederation(const FederationRecord* rec, FedRules rules, SourceLocation where) {
  const char* fault = federationFault(rec, rules);
  if (fault == nullptr)
    return;
  std::ostringstream os;
  os << "size " << rec->size << ", dimension " << rec->dim << ", count " << rec->refCount << '\n';
  int32_t shown = 0;
  // Prints at most one node more than the recorded size, which shows the surplus node of a list
  // that is too long and also ends on a ring.
  for (const FedNode* node = rec->zones; node != nullptr && shown <= rec->size; node = node->next, ++shown) {
    if (node->zone.isEmpty()) {
      os << "(empty zone of dimension " << node->zone.dim() << ")\n";
    } else {
      printMatrix(os, node->zone.matrix(), node->zone.dim());
    }
  }
  fail(fault, where, os.str());
}

FederationCheck::~FederationCheck() {
  // If an exception is leaving the scope, the check is skipped, as the federation may be half
  // changed and an abort would hide the exception. Comparing with the stored count, not with zero,
  // keeps the check working in code that itself runs during unwinding.
  if (std::uncaught_exceptions() == exceptions_)
    checkFederation(fed_ != nullptr ? fed_->record() : rec_, rules_, where_);
}

#endif

}  // namespace dbm

#pragma once
// Debug-build checks of what the zone library promises: a raw matrix operation
// leaves a closed, non-empty matrix or the empty mark (rawdbm.h, rawclocks.h),
// and a changing federation operation leaves a well-formed record (fed.h).
// A broken promise writes what broke, where, and the matrix or record to
// standard error and aborts. Release builds (NDEBUG) compile every check to
// nothing.

#include <cstdint>
#include <exception>

#include "dbm/bounds.h"
#include "dbm/detail/source_location.h"

namespace dbm {

struct FederationRecord;
class fed_t;

// What a federation check requires beyond the list structure (size equal to
// the list length, every zone of the record's dimension, counts of records and
// blocks at least 1).
enum class FedRules {
  all,           // every zone non-empty and closed
  unclosed,      // every zone non-empty (strictly widened copies are not closed)
  mayHoldEmpty,  // nothing more (lists handed over by callers)
};

// The first broken rule of a federation record, or null.
const char* federationFault(const FederationRecord* rec, FedRules rules);

#ifdef NDEBUG

inline bool checkedRaw(const RawBound*, uint32_t, bool nonEmpty, SourceLocation = SourceLocation::current()) {
  return nonEmpty;
}
inline void checkClosedRaw(const RawBound*, uint32_t, SourceLocation = SourceLocation::current()) {}
inline void checkFederation(const FederationRecord*, FedRules = FedRules::all,
                            SourceLocation = SourceLocation::current()) {}

// Checks the federation when the operation that declares it ends.
class FederationCheck {
 public:
  explicit FederationCheck(const fed_t&, FedRules = FedRules::all, SourceLocation = SourceLocation::current()) {}
  explicit FederationCheck(const FederationRecord*, FedRules = FedRules::all,
                           SourceLocation = SourceLocation::current()) {}
};

#else

// A result that answers nonEmpty must be closed with no diagonal entry below
// RAW_ZERO_WEAK; one that answers empty must carry the empty mark (entry (0,0)
// below RAW_ZERO_WEAK). Answers nonEmpty.
bool checkedRaw(const RawBound* m, uint32_t dim, bool nonEmpty, SourceLocation where = SourceLocation::current());
// A result that is always non-empty must be closed.
void checkClosedRaw(const RawBound* m, uint32_t dim, SourceLocation where = SourceLocation::current());
void checkFederation(const FederationRecord* rec, FedRules rules = FedRules::all,
                     SourceLocation where = SourceLocation::current());

// Checks the federation when the operation that declares it ends: the record
// that the handle then holds, or the given record of a static operation.
class FederationCheck {
 public:
  explicit FederationCheck(const fed_t& fed, FedRules rules = FedRules::all,
                           SourceLocation where = SourceLocation::current())
      : fed_(&fed), rules_(rules), where_(where), exceptions_(std::uncaught_exceptions()) {}
  explicit FederationCheck(const FederationRecord* rec, FedRules rules = FedRules::all,
                           SourceLocation where = SourceLocation::current())
      : rec_(rec), rules_(rules), where_(where), exceptions_(std::uncaught_exceptions()) {}
  ~FederationCheck();
  FederationCheck(const FederationCheck&) = delete;
  FederationCheck& operator=(const FederationCheck&) = delete;

 private:
  const fed_t* fed_ = nullptr;
  const FederationRecord* rec_ = nullptr;
  FedRules rules_;
  SourceLocation where_;
  // An operation left by an exception (heap exhaustion) may have left its
  // list half done; the exception goes on unchecked.
  int exceptions_;
};

#endif

}  // namespace dbm

#pragma once
// ExpressionAnalyser: facts about parsed expressions that the compiler needs
// besides their code.
//
//   getRange        the interval of values an expression can take (clock
//                   bounds, non-zero clock updates, reachable array indices;
//                   the driver reads the bounds of query expressions too)
//   possible index  the storage an lvalue can denote: (symbol, absolute index
//                   of its first cell) pairs
//   reads / writes  the cells of the variable table an expression may read
//                   and the cells it certainly writes, after expanding
//                   records and arrays into their cells
//
// Names are looked up from the analyser's scope outwards; the compiler keeps
// that scope equal to its own. Only what a function's body reads is
// remembered (analyseFunctionReads); everything else is recomputed by every
// call.
//
// Ranges are computed in 64 bits and clamped to the 32-bit range, so a bound
// that would wrap shows up as the extreme value instead of a harmless-looking
// small one. No rule divides by zero.
//
// Failures: UndefinedRangeException (a logic error) for a type whose values
// have no interval (a clock, a channel); Bug for expressions that are not
// part of a compiled model (queries, observer kinds). Sets already filled keep what was added.

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Object.h"
#include "compiler/CellSet.h"
#include "compiler/Symbol.h"
#include "runtime/IndexSet.h"
#include "zynt/model/Expression.h"
#include "zynt/model/IntInterval.h"
#include "zynt/model/Type.h"

class Compiler;

// No interval can be given for the type or expression named in the message.
class UndefinedRangeException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A storage location an lvalue can denote: the compiler symbol of the
// variable, element or field and the absolute index of its first cell.
// Ordered by index, then symbol.
struct PossibleLocation {
  Symbol* symbol = nullptr;
  uint32_t index = 0;
  bool operator<(const PossibleLocation& other) const {
    return index != other.index ? index < other.index : symbol < other.symbol;
  }
  bool operator==(const PossibleLocation&) const = default;
};

using LocationSet = std::set<PossibleLocation>;

class ExpressionAnalyser : public base::Object {
 public:
  // Not owned: the compiler outlives its analyser. The scope starts null.
  explicit ExpressionAnalyser(Compiler* compiler) : compiler_(compiler) {}

  void setScope(Symbol* scope) { scope_ = scope; }
  Symbol* getScope() const { return scope_; }

  // The symbol an expression names: an array's element symbol for a[i], the
  // field's symbol for r.f (null when r is a call), references stepped
  // through; null for a name the scope does not know.
  Symbol* lookupSymbol(const ZYNT::expression_t& e) const;

  // The values of a type: bool and location [0, 1], a range type its
  // evaluated bounds, an unbounded int the full 32-bit range, wrappers the
  // range of what they wrap. UndefinedRangeException for any other type.
  ZYNT::IntInterval getRange(const ZYNT::type_t& type) const;
  // The values the expression can take; empty (upper < lower) when none.
  ZYNT::IntInterval getRange(const ZYNT::expression_t& e) const;
  // The range an lvalue was declared with: a bound parameter's argument, a
  // constant's values, else the declared type's range.
  ZYNT::IntInterval getDeclaredRange(const ZYNT::expression_t& e) const;
  ZYNT::IntInterval rangeOfBinary(const ZYNT::expression_t& a, ZYNT::NodeKind kind, const ZYNT::expression_t& b) const;

  // Adds the locations the lvalue can denote (nothing for a non-lvalue).
  void collectPossibleIndex(const ZYNT::expression_t& e, LocationSet& locations) const;
  // The one location of the expression; {null, 0} for none or several.
  PossibleLocation singleLocation(const ZYNT::expression_t& e) const;
  // Adds the cells evaluating the expression may read; the expression's own
  // top-level locations are not included (a bare variable reads nothing).
  void collectReads(const ZYNT::expression_t& e, CellSet& reads) const;
  // Adds the cells evaluating the expression certainly writes: assignments
  // and increments of a single location, on every path.
  void collectWrites(const ZYNT::expression_t& e, CellSet& writes) const;
  // Adds what the body of the function symbol reads. The body is analysed
  // once per function (the answer depends only on the body and the layout,
  // which are fixed once the function is compiled) and remembered.
  void analyseFunctionReads(Symbol* function, CellSet& reads) const;

  // Adds the cells of the locations.
  static void addCells(const LocationSet& locations, CellSet& cells);

 private:
  // Locations in the order found, repeats possible: the working form of
  // collectPossibleIndex, which costs no tree node per location.
  using LocationList = std::vector<PossibleLocation>;

  ZYNT::IntInterval sumRange(const ZYNT::expression_t& e) const;
  // Appends the locations the lvalue can denote (what collectPossibleIndex
  // adds, in any order and possibly repeated).
  void listPossibleIndex(const ZYNT::expression_t& e, LocationList& locations) const;

  Compiler* compiler_;
  Symbol* scope_ = nullptr;
  // What each function's body reads, shared with the analysers made for
  // function bodies, so that a call costs a copy of the function's reads
  // and not a walk of its body.
  std::shared_ptr<std::unordered_map<const Symbol*, IndexSet>> functionReads_ =
      std::make_shared<std::unordered_map<const Symbol*, IndexSet>>();
};

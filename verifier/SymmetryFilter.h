#pragma once
// SymmetryFilter: the stage "symmetry-filter" of the symbolic reachability
// search, between the canonize and the extrapolation stages. The elements
// of a scalar set are interchangeable, so every permutation of them maps the
// behaviour of the model onto itself; the stage replaces each successor's
// state by a representative in which the elements of every scalar set stand
// in a fixed order, so that states differing only by such a permutation tend
// to be stored once.
//
// The order sorts the elements of one scalar set by a key read from the
// state: the template indices of the current locations of the element's
// processes, then its variables (compareByVariables), then its clocks
// (clockBelow); elements whose keys tie keep their relative order. The sort
// is a bidirectional bubble sort on a small array of element ids that only
// reads the state; the state is then rearranged by exchanging whole
// elements, at most size - 1 exchanges per scalar set. Scalar sets are
// handled in the order the compiler announced them, each seeing the state
// as rearranged for the sets before it.
//
// What exchanging two elements A and B of one scalar set changes: the values
// of the state and meta variables whose type is the scalar set (A's id
// becomes B's and the other way round), the locations of corresponding
// processes (A's i-th and B's i-th), the values of corresponding variables
// and meta variables, and corresponding clocks in every zone.
//
// The clock comparison needs a single zone, so the stage forwards one
// successor per zone of the incoming federation (Successor conventions,
// storage/Successor.h: every item owns its state).
//
// The driver registers the stage only for models with scalar sets when
// symmetry is not disabled and no trace is asked for (a representative is
// not the state the trace's steps lead to); the default stage table has no
// entry for it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/Object.h"
#include "dbm/fed.h"
#include "pipeline/stage.h"
#include "runtime/System.h"
#include "storage/Successor.h"

class FilterConfiguration;
class SymbolicState;
class Variable;

class SymmetryFilter : public pipeline::AbstractFilter<Successor, Successor> {
 public:
  /**
   * verifier:SCALARSET_INFO: the scalar sets are replaced by a copy of the
   * builder's records (null: no scalar sets) and the permutations by
   * identities; Bug when a record is inconsistent (element lists of
   * different lengths, or element ids out of order), which the compiler
   * never produces. verifier:SYSTEM: the system (counted), which keeps the
   * records' variables and processes alive. Every other key is ignored.
   */
  void set(const char* key, void* value) override;

  /** One identity permutation per scalar set. */
  void prepare() override;

  /**
   * For a federation of zones z1 .. zn: for each zk with k >= 2 in list
   * order, a new state with the item's discrete part and exactly zk,
   * canonicalised, goes on in a new successor with the same transition and
   * no priority guard; then the item's own state is cut to exactly z1,
   * canonicalised, and the item itself goes on (so the item comes last).
   * Answers the logical or of the output's answers. An empty federation
   * goes on as one item with its discrete part canonicalised. A null item
   * is not forwarded (true). Should anything raise before the item itself
   * is put (the output taking a piece included), the item's state goes back
   * to its pool before the exception passes; states already put are the
   * output's, and so is the item's state once the item is put.
   */
  bool put(Successor* item) override;

  /**
   * Rearranges the state into its representative: for every scalar set in
   * order, sorts its permutation by the element order and applies it. The
   * state's federation holds at most one zone (the clock comparisons need
   * it; debug builds assert it). The permutations are the identity on entry
   * and on return.
   */
  void canonicalise(SymbolicState& state);

  /**
   * Moves element permutation(record)[i] to position i for every i by
   * exchanges of whole elements (swapElements), leaving the permutation the
   * identity. The permutation must be one of the set's elements.
   */
  void applyPermutation(SymbolicState& state, std::size_t record);

  /** Exchanges the elements a and b of the scalar set `record` in the state (see the map above). */
  void swapElements(SymbolicState& state, std::size_t record, int32_t a, int32_t b);

  /**
   * The variable part of the element order between elements a and b of the
   * scalar set `record`, walking by increasing variable number the set's
   * state variables D and a's variables V (b's correspond position by
   * position): a variable of D alone decides when it holds a's id (1) or
   * b's id (-1); one of V alone decides by the smaller value (a's smaller:
   * 1, b's smaller: -1); one in both is compared with b's value read with
   * the two ids exchanged. 1: a comes first; -1: b comes first; 0: tie.
   */
  int compareByVariables(SymbolicState& state, std::size_t record, int32_t a, int32_t b) const;

  /** The current permutation of the scalar set `record` (the identity between puts). */
  std::span<const int32_t> permutation(std::size_t record) const { return permutations[record]; }
  std::size_t scalarsetCount() const { return records.size(); }

 private:
  // A variable resolved once: state and meta variables are read and written
  // in the state's vectors directly; other kinds (packed bits) through the
  // variable.
  struct Cell {
    enum Kind : uint8_t { State, Meta, Other };
    Kind kind;
    int32_t offset;
    int32_t number;  // position in the system's variable table
    Variable* variable;
  };
  struct Element {
    std::vector<int32_t> processes;
    std::vector<Cell> variables;
    std::vector<Cell> metaVariables;
    std::vector<uint32_t> clocks;
  };
  struct Record {
    int32_t size = 0;
    std::vector<Cell> data;
    std::vector<Cell> metadata;
    std::vector<Element> elements;
  };

  static Cell resolve(Variable* variable);
  static int32_t read(SymbolicState& state, const Cell& cell);
  static void write(SymbolicState& state, const Cell& cell, int32_t value);
  // Element `later`, standing behind `earlier`, comes before it.
  bool comesBefore(SymbolicState& state, std::size_t record, int32_t later, int32_t earlier) const;
  void sortPermutation(SymbolicState& state, std::size_t record);
  void resetPermutations();

  std::vector<Record> records;
  // One per record, of the record's size.
  std::vector<std::vector<int32_t>> permutations;
  ObjectRef<System> system;
};

/**
 * Clock i lies below clock j throughout the federation's single zone:
 * x_i - x_j < 0, or x_i - x_j <= 0 unless also x_j - x_i <= 0 (the clocks
 * equal throughout). False for an empty federation. The federation holds at
 * most one zone (asserted in debug builds).
 */
bool clockBelow(const dbm::fed_t& zone, uint32_t i, uint32_t j);

/** A new SymmetryFilter without scalar sets or system, owned by the caller; the arguments are not used. */
pipeline::Connectable* createSymmetryFilter(FilterConfiguration& configuration, const char* name);

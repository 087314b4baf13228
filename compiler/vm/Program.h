#pragma once
// Program: the byte-code program of one compiled model, and the map of the
// byte-code machine.
//
//   compiler ── emit / label / patch / reserve ──> Program (code + spans)
//                     │ every emit: optimise (compiler/vm/Optimiser.cpp)
//   ProgramExpression ── execute(state, entry) ──> interpreter
//                     (compiler/vm/Interpreter.cpp)   └─ reads/writes the
//                                                       variable table
//   listing: print / printInstruction
//
// Code is a growing array of 32-bit words with one source span per word. An
// instruction (compiler/vm/Opcode.h) starts with its handler word: the 32-bit
// offset of the opcode's handler inside the interpreter from a base point,
// which the interpreter jumps through directly; nothing else marks where an
// instruction starts. Opcode numbers appear only where code is appended,
// rewritten or printed, through the opcode map (the inverse of the handler
// table). Jump operands are absolute code addresses (word indices).
//
// Variable i of the code is entry i of the variable table given at
// construction: the compiled system's list of Variable expressions, which
// keeps growing while the model is compiled. The program reads the table
// afresh at every run and never changes it.
//
// The peephole optimiser rewrites the tail of the code after every appended
// instruction, looking only at the window: the start addresses of the
// instructions appended since the window was last cleared. label, reserve,
// save, and every halt or return clear it, so code is never combined across
// a jump target, an entry address or an exit point. The optimiser runs unless
// the environment variable ZORVEL_DISABLE_OPTIMISER is present (with any
// value, the empty one included) when the process starts.
//
// The evaluation stack belongs to the thread that runs the code: each thread
// has one stack for every program it runs, grown to the largest need of the
// programs it ran. A program states its need while code is appended: 1024
// words, and twice the depth estimate once the estimate (a count of the words
// pushed by all instructions ever appended, never lowered) exceeds that. A
// run grows the thread's stack when the program needs more (once), then
// allocates nothing and tests no bound per push; debug builds assert the
// bound. The stack is freed when the thread ends.
//
// Threads: once compiled, a program is read-only, so any number of threads
// may run it at once, each on its own stack. Runs on one thread do not nest
// (a run starts at the bottom of the thread's stack). Appending, rewriting
// and making expressions belong to the one thread that compiles the model,
// while no run is active.
//
// Failures: misuse of the interface raises Bug; a failing instruction raises
// CannotEvaluateExpression with the span of that instruction's first word.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "base/Object.h"
#include "compiler/vm/Opcode.h"
#include "compiler/vm/detail/FlatArray.h"
#include "runtime/IndexSet.h"
#include "runtime/Variable.h"
#include "zynt/model/SourceSpan.h"

class Expression;
class PublicState;

class Program : public base::Object {
 public:
  // The variable list of a compiled system.
  using VariableTable = std::vector<ObjectRef<Variable>>;

  // Words of the stack at construction.
  static constexpr std::size_t INITIAL_STACK_CAPACITY = 1024;

  // An empty program over `variables`, which must outlive the program; the
  // program keeps a count on `owner` (the compiled system that holds the
  // table; may be null when the caller keeps the table alive itself). Fills
  // the handler table and the opcode map through execute(-1).
  Program(ObjectRef<base::Object> owner, const VariableTable& variables);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() override;

  // Whether emit runs the optimiser: false when ZORVEL_DISABLE_OPTIMISER was
  // present in the environment at start-up. Fixed for the process.
  static bool optimiserEnabled();

  // ---- Appending and rewriting code.

  // Appends one instruction: its handler word and the first
  // operandCount(opcode) of a, b, c (opDoublePush: a the low and b the high
  // half of the double, see splitDouble), each word with `span`. Raises the
  // depth estimate and the stack need with it. A halt or return clears the window;
  // any other instruction is added to the window and, with the optimiser on,
  // the tail of the code is optimised, which may rewrite or remove it (or
  // raise CannotEvaluateExpression for a rational constant with divisor 0).
  void emit(ZYNT::SourceSpan span, Opcode opcode, int32_t a = 0, int32_t b = 0, int32_t c = 0);
  // Clears the window and answers the address the next instruction gets.
  // Take every jump target and entry address with it.
  int32_t label();
  // Overwrites the code word at `address` (< codeSize()).
  void patch(int32_t address, int32_t word);
  // Overwrites the code word at `address` (< codeSize()) with the handler
  // word of `opcode`.
  void setOpcode(int32_t address, Opcode opcode);
  // Clears the window, appends n nops with `span` and answers the address of
  // the first; the caller later rewrites the n words with setOpcode/patch.
  int32_t reserve(ZYNT::SourceSpan span, int32_t n);
  // Cuts code and spans back to n words (0 <= n <= codeSize(); Bug
  // otherwise) and drops the window entries at n and beyond. The depth
  // estimate and the stack need stay.
  void truncate(int32_t n);
  // Pushes a copy of the window, clears it and answers the code size: the
  // mark to roll back to after code that runs once at compile time.
  int32_t save();
  // truncate(n), then makes the window pushed by the matching save current
  // again. Bug without a saved window.
  void rollback(int32_t n);
  // Gives back the room that the code and its spans hold for growth (they
  // grow by a quarter at a time), so that they take no more than they use.
  // Call when the code has stopped growing for a while, as at the end of a
  // compilation; code appended later grows them again. Changes no address,
  // word or span.
  void shrinkToFit() noexcept;
  // Applies the first peephole rule that matches the end of the window (see
  // compiler/vm/Optimiser.cpp). Called by emit.
  void optimise();

  // ---- Reading the code.

  // The operand words of an opcode: 0 to 3. Bug "Unsupported operation" for
  // a number outside 0..52.
  static int32_t operandCount(int32_t opcode);
  // The opcode of the instruction that starts at `address`. Bug "Unsupported
  // operation" when the word there is no handler word.
  // Inline: the optimiser asks it up to ten times for every word emitted.
  Opcode opcodeAt(int32_t address) const {
    const int64_t slot = static_cast<int64_t>(code_.at(static_cast<std::size_t>(address))) - handlerBase_;
    if (static_cast<uint64_t>(slot) >= opcodes_.size() || opcodes_[static_cast<std::size_t>(slot)] < 0) {
      unsupportedOperation();
    }
    return static_cast<Opcode>(opcodes_[static_cast<std::size_t>(slot)]);
  }
  // The handler word of an opcode.
  int32_t handlerWord(Opcode opcode) const { return handlers_[opcode]; }
  int32_t codeSize() const { return static_cast<int32_t>(code_.size()); }
  int32_t word(int32_t address) const { return code_.at(address); }
  // The span of the word at `address`; std::out_of_range for an address
  // outside the code.
  ZYNT::SourceSpan spanAt(int32_t address) const;
  // The start addresses of the instructions in the window, increasing.
  const std::vector<int32_t>& window() const { return window_; }
  // Makes `handlers` (OPCODE_COUNT words, in opcode order) the handler table
  // and rebuilds the opcode map from it. Bug when two opcodes share a word.
  void buildOpcodeMap(const int32_t* handlers);

  // One line of the listing: "address: opcode operand... " (operand words
  // raw, each followed by a blank), then tabs up to column 24 with tab stops
  // every 8 (a prefix longer than 23 characters is followed by a line break
  // and three tabs instead), then the instruction text and a line end.
  void printInstruction(std::ostream& out, int32_t address) const;
  // The listing of the whole code, instruction by instruction from address 0.
  void print(std::ostream& out) const;

  // ---- Running.

  // With entry >= 0: runs the code from `entry` on `state` until a halt and
  // answers the stack index where the halt left the top: 0 when the code
  // pushed nothing, 1 for one value (read it with stackWord). A null state
  // stands for "no state" (compile-time evaluation): an instruction that
  // reads or writes a state variable, a clock or a location then fails with
  // "$Must_be_computable_at_compile_time". Failures raise
  // CannotEvaluateExpression with the failing instruction's span; changes
  // made to the state before stay, and the program can run again.
  // With a negative entry: fills the handler table and the opcode map and
  // answers 0. Bug for an entry at or beyond the code's end.
  int32_t execute(PublicState* state, int32_t entry);
  // execute(state, entry) for entry >= 0, answering the word the halt left on
  // top: the value of an expression's code, 0 when it pushed nothing.
  int32_t evaluate(PublicState* state, int32_t entry);
  // The word at `index` of the calling thread's stack, as the thread's last
  // run left it.
  int32_t stackWord(int32_t index) const;
  // The words of stack a run of the program needs.
  std::size_t stackCapacity() const { return stackCapacity_; }
  std::size_t depthEstimate() const { return depthEstimate_; }

  // The expression for the code at `entry` (which ends with halt): the shared
  // Constant for "push k; halt", the table's variable i itself for
  // "lid i; halt", else a new ProgramExpression with the read and write
  // sets (equal sets of the program's expressions share one array). No
  // count is taken for the caller: hold it through an ObjectRef.
  Expression* makeExpression(int32_t entry, const IndexSet& reads, const IndexSet& writes);

 private:
  int32_t operand(int32_t address, int32_t k) const { return code_[address + 1 + k]; }
  // The value of variable i with no state, for folding constant variables.
  int32_t constantValue(int32_t i) const;
  void raiseDepthEstimate(std::size_t words);
  [[noreturn]] void fail(const char* message, const int32_t* pc) const;
  // Bug "Unsupported operation": a word that is no handler, or an opcode
  // number out of range.
  [[noreturn]] static void unsupportedOperation();

  // The interpreter's handler words, indexed by opcode, and their inverse:
  // the opcode of handler word h is opcodes_[h - handlerBase_], -1 for a
  // word that is no handler (a table over the span of the handler words,
  // as the optimiser asks for the opcodes of the last few instructions at
  // every emit).
  std::array<int32_t, OPCODE_COUNT> handlers_{};
  std::vector<int8_t> opcodes_;
  int32_t handlerBase_ = 0;
  ObjectRef<base::Object> owner_;
  const VariableTable* variables_;
  vmdetail::FlatArray<int32_t> code_;
  // The span of every code word, kept as runs: a run is a stretch of
  // consecutive words appended with one span, from its start address up to
  // the next run's start (the last run up to codeSize()). An instruction's
  // words share a span, but neighbouring instructions mostly do not (an
  // operand, then the operator over it): a large model's code has about one
  // run per two words, so the runs are packed, to about two bytes a run.
  //
  // recentRuns_ holds the newest runs as they are, fewer than
  // 2 * SPAN_BLOCK_RUNS of them. When it fills, its older half is packed
  // into runBytes_ as one block of SPAN_BLOCK_RUNS runs, so that the
  // optimiser finds the spans of its last instructions among the
  // SPAN_BLOCK_RUNS left, without decoding (unless a cut-back has just
  // emptied recentRuns_).
  //
  // The code of one expression visits the spans of its subexpressions
  // again and again (operand, operand, operator over them, ...), so a block
  // holds few distinct spans (about 11 in 32 runs) and names each run's
  // span by its number among them, in the order of first use. A block is
  // one byte per run: the low three bits the distance from the previous
  // run's start, 1 to 7 (0: the distance follows as a LEB128 number, wrapped
  // to 32 bits; for the block's first run, whose start is in spanBlocks_,
  // the bits are 1 and mean nothing), the high five bits the span's number. A
  // number one past the spans named so far brings in a new span, which
  // follows (after the distance, if any): its start as a distance from the
  // previous new span's start (from 0 for the block's first), and its end
  // as a distance from its start, each wrapped to 32 bits, then zigzag- and
  // LEB128-coded. The packer finds the spans it has named through a small
  // hash table and names a span again when its slot was taken; the reader
  // does not care. spanBlocks_ gives every block's first address and byte
  // offset; a lookup in a block decodes it from the front.
  // Truncation pops runs from recentRuns_ and, once that is empty, drops
  // whole blocks, then unpacks the last one left into recentRuns_.
  struct SpanRun {
    int32_t start;
    ZYNT::SourceSpan span;
  };
  struct SpanBlock {
    int32_t start;
    uint32_t offset;
  };
  static constexpr std::size_t SPAN_BLOCK_RUNS = 32;
  std::vector<SpanRun> recentRuns_;
  vmdetail::FlatArray<uint8_t> runBytes_;
  vmdetail::FlatArray<SpanBlock> spanBlocks_;
  // Gives the words appended from codeSize() on `span` (before they are).
  void appendSpan(ZYNT::SourceSpan span) {
    if (recentRuns_.empty() || !(recentRuns_.back().span == span)) {
      recentRuns_.push_back({codeSize(), span});
      if (recentRuns_.size() == 2 * SPAN_BLOCK_RUNS) {
        packSpanBlock();
      }
    }
  }
  void packSpanBlock();
  // Decodes block `block` into `runs` (room for SPAN_BLOCK_RUNS entries),
  // up to the last run that starts at or before `last`, and answers the
  // number of runs decoded (at least 1).
  std::size_t unpackSpanBlock(std::size_t block, SpanRun* runs, int32_t last = INT32_MAX) const;
  // Drops the spans of the words at n and beyond.
  void cutSpans(int32_t n);
  // The span of the word at `address` (< codeSize()).
  ZYNT::SourceSpan spanOf(int32_t address) const {
    if (!recentRuns_.empty() && address >= recentRuns_.front().start) {
      std::size_t k = recentRuns_.size() - 1;
      while (recentRuns_[k].start > address) {
        --k;
      }
      return recentRuns_[k].span;
    }
    return packedSpanOf(address);
  }
  ZYNT::SourceSpan packedSpanOf(int32_t address) const;
  std::size_t stackCapacity_ = INITIAL_STACK_CAPACITY;
  std::size_t depthEstimate_ = 1;
  std::vector<int32_t> window_;
  std::vector<std::vector<int32_t>> savedWindows_;
  // The read and write sets of the expressions made so far.
  IndexSetPool sets_;
};

/*
 * Builds, edits and lists byte code, and keeps the source spans that failures are reported at.
 * Construction has execute hand over its handler offsets, which emit and setOpcode then write as
 * the first word of an instruction. Each emit notes the instruction's address in window_, the list
 * the optimiser may rewrite; label, reserve and save empty it where code must not merge. Spans
 * gather as runs in recentRuns_, are packed 32 at a time into runBytes_, and are unpacked again
 * when a cut reaches them. The depth estimate raised by emit sets the stack room that execute asks
 * for.
 */
#include "compiler/vm/Program.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/Exceptions.h"
#include "runtime/RuntimeErrors.h"

namespace {

// Indexed by opcode number, ten to a row: cexpri is 33, so row four, column four, 3 operands. Each
// count must agree with the step the interpreter takes after the instruction (4 words for cexpri),
// or the code falls out of step.
constexpr int32_t OPERAND_COUNTS[OPCODE_COUNT] = {
    1, 0, 1, 1, 0, 0, 0, 0, 0, 0,  // push .. bor
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // bxor .. store
    1, 2, 2, 1, 0, 1, 0, 0, 0, 0,  // storeN .. pop
    0, 0, 1, 3, 2, 1, 1, 0, 0, 0,  // swap .. return
    0, 2, 0, 0, 0, 0, 0, 0, 0, 0,  // assert .. opInt2Double
    0, 0, 0, 1,                    // opDoubleRet .. clockcopyN
};

// The listing texts; "call " keeps its trailing blank.
const char* const MNEMONICS[OPCODE_COUNT] = {
    "push",
    "load",
    "loadN",
    "lid",
    "plus",
    "mult",
    "div",
    "mod",
    "band",
    "bor",
    "bxor",
    "blsh",
    "brsh",
    "and",
    "lt",
    "le",
    "eq",
    "min",
    "max",
    "store",
    "storeN",
    "storeI",
    "storeIPop",
    "assignN",
    "increment",
    "compareN",
    "uminus",
    "not",
    "copy",
    "pop",
    "swap",
    "clockcopy",
    "cexpr",
    "cexpri",
    "array",
    "jmp",
    "jmpz",
    "halt",
    "call ",
    "return",
    "assert",
    "opDoublePush",
    "opDoubleStore",
    "opDoublePlus",
    "opDoubleMinus",
    "opDoubleMul",
    "opDoubleDiv",
    "opDoubleNeg",
    "opDoubleLoad",
    "opInt2Double",
    "opDoubleRet",
    "opRational2Double",
    "nop",
    "clockcopyN",
};

// The words an instruction adds to the stack at most, for the depth estimate.
std::size_t pushedWords(Opcode opcode, int32_t firstOperand) {
  switch (opcode) {
    case OP_PUSH:
    case OP_LID:
    case OP_STOREI:
    case OP_COPY:
    case OP_CEXPRI:
    // A call consumes the reference but leaves a return address and the saved frame, a net gain of
    // one.
    case OP_CALL:
    case OP_DOUBLE_LOAD:
    case OP_INT2DOUBLE:
      return 1;
    // The n values replace the reference, so n is one more than the real growth; a negative n
    // counts as 0.
    case OP_LOADN:
      return static_cast<std::size_t>(std::max(firstOperand, 0));
    case OP_DOUBLE_PUSH:
      return 2;
    default:
      return 0;
  }
}

// Writes `value` LEB128-coded at `out` and answers the end.
uint8_t* putVarint(uint8_t* out, uint32_t value) {
  // Seven bits a byte, lowest first, with the high bit set on all but the last: 300 gives 0xAC
  // 0x02. A 32-bit value takes at most five bytes.
  while (value >= 0x80) {
    *out++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<uint8_t>(value);
  return out;
}

// Reads one number written by putVarint and leaves `in` just past it. The first byte below 0x80 is
// the sole end mark, so `in` must stand at the start of a number.
uint32_t getVarint(const uint8_t*& in) {
  uint32_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = *in++;
    value |= static_cast<uint32_t>(byte & 0x7f) << shift;
    if (byte < 0x80) {
      return value;
    }
  }
}

// The distance from `from` to `to`, wrapped to 32 bits and zigzag-coded, so
// that small distances either way take one byte.
uint32_t zigzagDistance(int32_t from, int32_t to) {
  const uint32_t d = static_cast<uint32_t>(to) - static_cast<uint32_t>(from);
  // The sign moves to the lowest bit: 3 becomes 6 and -3 becomes 5.
  return (d << 1) ^ (0u - (d >> 31));
}

// The inverse of zigzagDistance: 5 halves to 2, and its odd bit inverts that to -3. Unsigned
// arithmetic keeps the wrap-around defined.
int32_t addZigzag(int32_t from, uint32_t coded) {
  const uint32_t d = (coded >> 1) ^ (0u - (coded & 1));
  return static_cast<int32_t>(static_cast<uint32_t>(from) + d);
}

}  // namespace

// The negative entry makes execute fill the handler tables instead of running code. This must
// precede the first emit, which copies its handler word from them.
Program::Program(ObjectRef<base::Object> owner, const VariableTable& variables)
    : owner_(std::move(owner)), variables_(&variables) {
  execute(nullptr, -1);
}

Program::~Program() = default;

int32_t Program::operandCount(int32_t opcode) {
  if (opcode < 0 || opcode >= OPCODE_COUNT) {
    unsupportedOperation();
  }
  return OPERAND_COUNTS[opcode];
}

void Program::unsupportedOperation() { throw Bug("Unsupported operation"); }

// Inverts the handler table so that a code word leads back to its opcode. Offsets can be negative,
// so slots count from the lowest: offsets -40, 0 and 24 need 65 slots and use 0, 40 and 64, the
// rest staying -1. Two opcodes with one offset could not be told apart, hence the Bug.
void Program::buildOpcodeMap(const int32_t* handlers) {
  const auto [lowest, highest] = std::minmax_element(handlers, handlers + OPCODE_COUNT);
  handlerBase_ = *lowest;
  opcodes_.assign(static_cast<std::size_t>(static_cast<int64_t>(*highest) - *lowest + 1), -1);
  for (int32_t opcode = 0; opcode < OPCODE_COUNT; ++opcode) {
    handlers_[opcode] = handlers[opcode];
    int8_t& slot = opcodes_[static_cast<std::size_t>(static_cast<int64_t>(handlers[opcode]) - handlerBase_)];
    if (slot >= 0) {
      throw Bug("Two opcodes share one handler");
    }
    slot = static_cast<int8_t>(opcode);
  }
}

void Program::emit(ZYNT::SourceSpan span, Opcode opcode, int32_t a, int32_t b, int32_t c) {
  const int32_t operands = operandCount(opcode);
  const int32_t words[4] = {handlers_[opcode], a, b, c};
  // Taken before the words are appended, so the entry is the address of the handler word.
  window_.push_back(codeSize());
  appendSpan(span);
  code_.appendFirst(words, static_cast<std::size_t>(1 + operands));
  raiseDepthEstimate(pushedWords(opcode, a));
  // Control does not fall through these two, so the code after them must not be merged with the
  // code before.
  if (opcode == OP_HALT || opcode == OP_RETURN) {
    window_.clear();
  } else if (optimiserEnabled()) {
    optimise();
  }
}

void Program::packSpanBlock() {
  static_assert(SPAN_BLOCK_RUNS == 32, "a span's number takes five bits, its hash slot six");
  // A byte a run, and for each run at most a distance and a new span of
  // five bytes per number.
  uint8_t bytes[SPAN_BLOCK_RUNS * 16];
  uint8_t* out = bytes;
  // The block's spans so far, each as one 64-bit key, found through a
  // small hash table of their numbers + 1 (0: free). A span whose slot
  // another span took is named anew: the block gets a little longer and
  // stays correct.
  uint64_t named[SPAN_BLOCK_RUNS];
  std::size_t namedCount = 0;
  uint8_t slots[2 * SPAN_BLOCK_RUNS] = {};
  int32_t start = recentRuns_.front().start;
  int32_t spanStart = 0;
  for (std::size_t k = 0; k < SPAN_BLOCK_RUNS; ++k) {
    const SpanRun& run = recentRuns_[k];
    const uint64_t key = uint64_t{static_cast<uint32_t>(run.span.start)} << 32 | static_cast<uint32_t>(run.span.end);
    // The top six bits of the product pick one of the 64 slots.
    uint8_t& slot = slots[(key * 0x9e3779b97f4a7c15u) >> 58];
    const std::size_t number = slot != 0 && named[slot - 1] == key ? slot - 1u : namedCount;
    // The first run's start is kept in the block's header; its distance of 1 is a filler that the
    // unpacker ignores.
    const uint32_t distance = k == 0 ? 1u : static_cast<uint32_t>(run.start) - static_cast<uint32_t>(start);
    // The low three bits of the head byte hold a distance of 1 to 7, and 0 says that a varint
    // follows. Span number 2 at distance 4 is the single byte 20; at distance 12 it is 16, then
    // 12.
    const bool shortDistance = distance >= 1 && distance <= 7;
    *out++ = static_cast<uint8_t>(number << 3 | (shortDistance ? distance : 0u));
    if (!shortDistance) {
      out = putVarint(out, distance);
    }
    // A number equal to the count so far announces a new span, whose two coded numbers follow. The
    // unpacker counts the same way, so both must change together.
    if (number == namedCount) {
      named[namedCount++] = key;
      slot = static_cast<uint8_t>(namedCount);
      out = putVarint(out, zigzagDistance(spanStart, run.span.start));
      out = putVarint(out, zigzagDistance(run.span.start, run.span.end));
      spanStart = run.span.start;
    }
    start = run.start;
  }
  // The offset is read before the bytes are appended, so that it points at the block's first byte.
  spanBlocks_.push_back({recentRuns_.front().start, static_cast<uint32_t>(runBytes_.size())});
  runBytes_.append(bytes, static_cast<std::size_t>(out - bytes));
  recentRuns_.erase(recentRuns_.begin(), recentRuns_.begin() + SPAN_BLOCK_RUNS);
}

// Decodes the runs that start at or before `last` and answers how many there are. The first run is
// not tested against `last`, so the answer is at least 1. `runs` needs room for a whole block.
std::size_t Program::unpackSpanBlock(std::size_t block, SpanRun* runs, int32_t last) const {
  const uint8_t* in = runBytes_.data() + spanBlocks_[block].offset;
  ZYNT::SourceSpan named[SPAN_BLOCK_RUNS];
  std::size_t namedCount = 0;
  int32_t start = spanBlocks_[block].start;
  int32_t spanStart = 0;
  for (std::size_t k = 0; k < SPAN_BLOCK_RUNS; ++k) {
    const uint8_t head = *in++;
    uint32_t distance = head & 7u;
    if (distance == 0) {
      distance = getVarint(in);
    }
    if (k > 0) {
      start = static_cast<int32_t>(static_cast<uint32_t>(start) + distance);
      if (start > last) {
        return k;
      }
    }
    const std::size_t number = head >> 3;
    if (number == namedCount) {
      spanStart = addZigzag(spanStart, getVarint(in));
      named[namedCount++] = ZYNT::SourceSpan(spanStart, addZigzag(spanStart, getVarint(in)));
    }
    runs[k] = {start, named[number]};
  }
  return SPAN_BLOCK_RUNS;
}

ZYNT::SourceSpan Program::packedSpanOf(int32_t address) const {
  const SpanBlock* const first = spanBlocks_.data();
  // The block wanted is the one before the first that starts after the address: with starts 0, 90
  // and 200, address 120 falls in the second. The address must not lie before the first block.
  const SpanBlock* const after = std::upper_bound(first, first + spanBlocks_.size(), address,
                                                  [](int32_t a, const SpanBlock& block) { return a < block.start; });
  SpanRun runs[SPAN_BLOCK_RUNS];
  return runs[unpackSpanBlock(static_cast<std::size_t>(after - first) - 1, runs, address) - 1].span;
}

ZYNT::SourceSpan Program::spanAt(int32_t address) const {
  if (address < 0 || address >= codeSize()) {
    throw std::out_of_range("Program::spanAt");
  }
  return spanOf(address);
}

// Drops the runs that start at n or later; a run that began earlier stays, even if it reached past
// n.
void Program::cutSpans(int32_t n) {
  while (!recentRuns_.empty() && recentRuns_.back().start >= n) {
    recentRuns_.pop_back();
  }
  // Packed blocks lie before the recent runs, so while one of those remains no block is touched.
  if (!recentRuns_.empty()) {
    return;
  }
  while (!spanBlocks_.empty() && spanBlocks_.back().start >= n) {
    runBytes_.truncate(spanBlocks_.back().offset);
    spanBlocks_.pop_back();
  }
  if (spanBlocks_.empty()) {
    return;
  }
  // The last block left starts before n but may hold later runs, so it becomes the recent runs
  // again. Its bytes can go only after unpacking, and its first run ends the loop below.
  recentRuns_.resize(SPAN_BLOCK_RUNS);
  unpackSpanBlock(spanBlocks_.size() - 1, recentRuns_.data());
  runBytes_.truncate(spanBlocks_.back().offset);
  spanBlocks_.pop_back();
  while (recentRuns_.back().start >= n) {
    recentRuns_.pop_back();
  }
}

void Program::shrinkToFit() noexcept {
  code_.shrinkToFit();
  runBytes_.shrinkToFit();
  spanBlocks_.shrinkToFit();
}

// The estimate sums pushes and is not lowered by pops or truncate, so it errs on the high side.
// Capacity doubles past it to grow rarely: at capacity 2, an estimate of 3 raises it to 6.
void Program::raiseDepthEstimate(std::size_t words) {
  depthEstimate_ += words;
  if (depthEstimate_ > stackCapacity_) {
    stackCapacity_ = 2 * depthEstimate_;
  }
}

// A jump may land here, so the optimiser must not join instructions across this address: a push
// before it and a uminus after it have to stay two instructions.
int32_t Program::label() {
  window_.clear();
  return codeSize();
}

// Stores the word as it is, without optimising. For a jump it is an absolute code index, found one
// word after the handler.
void Program::patch(int32_t address, int32_t word) { code_.at(address) = word; }

void Program::setOpcode(int32_t address, Opcode opcode) {
  // Called for its range check alone, which throws before handlers_ is indexed. The operand words
  // are left to the caller.
  operandCount(opcode);
  code_.at(address) = handlers_[opcode];
}

int32_t Program::reserve(ZYNT::SourceSpan span, int32_t n) {
  window_.clear();
  const int32_t start = codeSize();
  for (int32_t k = 0; k < n; ++k) {
    emit(span, OP_NOP);
  }
  // The nops are placeholders for code written later; nothing may merge
  // with them.
  window_.clear();
  return start;
}

void Program::truncate(int32_t n) {
  if (n < 0 || n > codeSize()) {
    throw Bug("Program::truncate() beyond the code");
  }
  code_.truncate(static_cast<std::size_t>(n));
  cutSpans(n);
  // Entries ascend, so the cut ones form the tail. A cut at e1 + 1 removes only operands and keeps
  // the entry of e1.
  window_.erase(std::lower_bound(window_.begin(), window_.end(), n), window_.end());
}

// Pairs with rollback, last saved first restored. The emptied window keeps later rewrites away
// from code before the mark, which rollback could not bring back.
int32_t Program::save() {
  savedWindows_.push_back(window_);
  window_.clear();
  return codeSize();
}

void Program::rollback(int32_t n) {
  if (savedWindows_.empty()) {
    throw Bug("Program::rollback() without a saved window");
  }
  truncate(n);
  window_ = std::move(savedWindows_.back());
  savedWindows_.pop_back();
}

void Program::printInstruction(std::ostream& out, int32_t address) const {
  const Opcode opcode = opcodeAt(address);
  const int32_t operands = operandCount(opcode);
  std::string prefix = std::to_string(address) + ": " + std::to_string(opcode) + " ";
  for (int32_t k = 0; k < operands; ++k) {
    prefix += std::to_string(operand(address, k)) + " ";
  }
  out << prefix;
  if (prefix.size() > 23) {
    out << "\n\t\t\t";
  } else {
    // Tabs lead to column 24: a prefix of 7 characters gets three, one of 23 gets one.
    out << std::string((23 - prefix.size()) / 8 + 1, '\t');
  }
  out << MNEMONICS[opcode];
  if (opcode == OP_DOUBLE_PUSH) {
    // The default floating-point format, whatever the caller's stream uses.
    std::ostringstream value;
    value << joinDouble(operand(address, 0), operand(address, 1));
    out << ' ' << value.str();
  } else {
    for (int32_t k = 0; k < operands; ++k) {
      out << ' ' << operand(address, k);
    }
  }
  out << '\n';
}

void Program::print(std::ostream& out) const {
  for (int32_t address = 0; address < codeSize(); address += 1 + operandCount(opcodeAt(address))) {
    printInstruction(out, address);
  }
}

// Meant for constants, as the value is asked for without a state; the optimiser tests isConstant()
// first.
int32_t Program::constantValue(int32_t i) const { return variables_->at(i)->getValue(nullptr); }

// Always throws, and the interpreter's checks rely on that. `pc` must point into code_, since its
// distance from the start is the address looked up.
void Program::fail(const char* message, const int32_t* pc) const {
  throw CannotEvaluateExpression(message, spanOf(static_cast<int32_t>(pc - code_.data())));
}

#include "compiler/vm/ProgramExpression.h"

#include <map>
#include <new>
#include <utility>
#include <vector>

#include "base/Exceptions.h"
#include "base/Sanitizer.h"

namespace {

// One Constant per value, shared by every program of the process. Never
// destroyed: expressions of any model may still hold its constants while the
// process ends.
std::map<int32_t, ObjectRef<Constant>>& constantCache() {
  static auto* cache = new std::map<int32_t, ObjectRef<Constant>>();
  return *cache;
}

// Slots of sizeof(ProgramExpression) bytes, carved in order from blocks of
// BLOCK_SLOTS slots; a released slot heads a list of free slots through its
// first word.
class ExpressionSlots {
 public:
  static constexpr std::size_t SLOT_BYTES = sizeof(ProgramExpression);
  static constexpr std::size_t BLOCK_SLOTS = 1024;

  void* take() {
    if (free_ != nullptr) {
      FreeSlot* slot = free_;
      free_ = slot->next;
      return slot;
    }
    if (next_ == end_) {
      blocks_.reserve(blocks_.size() + 1);  // may throw: nothing has changed yet
      auto* block = static_cast<char*>(::operator new(SLOT_BYTES* BLOCK_SLOTS));
      blocks_.push_back(block);
      next_ = block;
      end_ = block + SLOT_BYTES * BLOCK_SLOTS;
    }
    void* slot = next_;
    next_ += SLOT_BYTES;
    return slot;
  }

  void give(void* slot) noexcept { free_ = new (slot) FreeSlot{free_}; }

 private:
  struct FreeSlot {
    FreeSlot* next;
  };
  static_assert(SLOT_BYTES % alignof(ProgramExpression) == 0 && SLOT_BYTES >= sizeof(FreeSlot));

  FreeSlot* free_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  // Kept so that the blocks stay reachable for the leak checker.
  std::vector<char*> blocks_;
};

// Never destroyed: expressions may be released while the process ends.
ExpressionSlots& expressionSlots() {
  static auto* slots = new ExpressionSlots();
  return *slots;
}

}  // namespace

void* ProgramExpression::operator new(std::size_t size) {
  if (base::ADDRESS_SANITIZER || size != ExpressionSlots::SLOT_BYTES) {
    return ::operator new(size);
  }
  return expressionSlots().take();
}

void ProgramExpression::operator delete(void* slot, std::size_t size) noexcept {
  if (base::ADDRESS_SANITIZER || size != ExpressionSlots::SLOT_BYTES) {
    ::operator delete(slot);
    return;
  }
  expressionSlots().give(slot);
}

ProgramExpression::ProgramExpression(ObjectRef<Program> program, int32_t entry, const IndexSet& reads,
                                     const IndexSet& writes)
    : program(std::move(program)), entry(entry) {
  this->reads = reads;
  this->writes = writes;
}

int32_t ProgramExpression::evaluate(PublicState* state) { return program->evaluate(state, entry); }

Expression* Program::makeExpression(int32_t entry, const IndexSet& reads, const IndexSet& writes) {
  if (entry < 0 || entry >= codeSize()) {
    throw Bug("Program::makeExpression() beyond the code");
  }
  // Both shapes are one two-word instruction followed by halt.
  const Opcode first = opcodeAt(entry);
  if ((first == OP_PUSH || first == OP_LID) && entry + 2 < codeSize() && opcodeAt(entry + 2) == OP_HALT) {
    const int32_t k = operand(entry, 0);
    if (first == OP_LID) {
      return variables_->at(k).get();
    }
    ObjectRef<Constant>& constant = constantCache()[k];
    if (constant == nullptr) {
      constant = new Constant(k);
    }
    return constant.get();
  }
  return new ProgramExpression(ObjectRef<Program>(this), entry, sets_.share(reads), sets_.share(writes));
}

#include "compiler/vm/ProgramExpression.h"

#include <map>
#include <utility>

#include "base/Exceptions.h"

namespace {

// One Constant per value, shared by every program of the process. Never
// destroyed: expressions of any model may still hold its constants while the
// process ends.
std::map<int32_t, ObjectRef<Constant>>& constantCache() {
  static auto* cache = new std::map<int32_t, ObjectRef<Constant>>();
  return *cache;
}

}  // namespace

ProgramExpression::ProgramExpression(ObjectRef<Program> program, int32_t entry, const IndexSet& reads,
                                     const IndexSet& writes)
    : program(std::move(program)), entry(entry) {
  this->reads = reads;
  this->writes = writes;
}

int32_t ProgramExpression::evaluate(PublicState* state) {
  const int32_t index = program->execute(state, entry);
  return index == 0 ? 0 : program->stackWord(index);
}

Expression* Program::makeExpression(int32_t entry, const std::set<int>& reads, const std::set<int>& writes) {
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
  return new ProgramExpression(ObjectRef<Program>(this), entry, sets_.share(IndexSet(reads)),
                               sets_.share(IndexSet(writes)));
}

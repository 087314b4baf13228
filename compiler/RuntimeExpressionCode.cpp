// Runtime expressions: code blocks ending in halt, wrapped with their read
// and write sets (see Compiler::compileToExpression).

#include <cstring>
#include <sstream>

#include "compiler/Compiler.h"
#include "runtime/ClockConstraints.h"
#include "runtime/Variable.h"

using ZYNT::expression_t;

namespace {

void appendCells(std::ostringstream& out, const CellSet& cells) {
  const char* separator = "";
  for (int cell : cells) {
    out << separator << cell;
    separator = ",";
  }
}

}  // namespace

// With dumpRecording_ set, each recorded block adds one line of the form entry:reads:writes:text.
// Entry 12 reading cells 3 and 4 and writing none gives "12:3,4::" followed by the expression
// text; an empty set leaves its field empty.
void Compiler::recordExpression(int32_t entry, const CellSet& reads, const CellSet& writes,
                                const expression_t& expression) {
  if (!dumpRecording_) {
    return;
  }
  std::ostringstream line;
  line << entry << ':';
  appendCells(line, reads);
  line << ':';
  appendCells(line, writes);
  line << ':' << expression.text() << '\n';
  dumpExpressions_ += line.str();
}

ExpressionRef Compiler::compileToExpression(const expression_t& e, bool isDouble) {
  // The label is taken before anything is emitted, so it is the entry address of the block that
  // OP_HALT ends.
  const int32_t start = program_->label();
  const ZYNT::SourceSpan span = e.sourceSpan();
  if (!isDouble) {
    emitValue(e);
  } else if (e.nodeKind() == ZYNT::RATIO) {
    emitValue(e.operand(0));
    emitValue(e.operand(1));
    program_->emit(span, OP_RATIONAL2DOUBLE);
    program_->emit(span, OP_DOUBLE_RET);
  } else if (e.valueType().denotesReal() && e.nodeKind() == ZYNT::REAL_LITERAL) {
    const double value = e.realValue();
    uint64_t bits = 0;
    // The instruction carries 32-bit operands, so the double's bit pattern is copied unchanged and
    // split, low word first. For 1.0 the pattern is 0x3FF0000000000000, giving operands 0 and
    // 0x3FF00000.
    std::memcpy(&bits, &value, sizeof bits);
    program_->emit(span, OP_DOUBLE_PUSH, static_cast<int32_t>(static_cast<uint32_t>(bits)),
                   static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
    program_->emit(span, OP_DOUBLE_RET);
    markRealValued(e);
  } else {
    emitValue(e);
    // Integer results are converted first because OP_DOUBLE_RET ends every double branch; a value
    // of another type goes to it as emitted.
    if (e.valueType().denotesInteger()) {
      program_->emit(span, OP_INT2DOUBLE);
    }
    program_->emit(span, OP_DOUBLE_RET);
  }
  program_->emit(span, OP_HALT);

  CellSet reads;
  CellSet writes;
  analyser_->collectReads(e, reads);
  // Cells the expression may designate count as read too, on top of what collectReads finds, so
  // the stored read set covers both.
  LocationSet designated;
  analyser_->collectPossibleIndex(e, designated);
  ExpressionAnalyser::addCells(designated, reads);
  analyser_->collectWrites(e, writes);
  recordExpression(start, reads, writes, e);
  return ExpressionRef(program_->makeExpression(start, reads.toIndexSet(), writes.toIndexSet()));
}

// Unlike compileToExpression, this emits through emitExpression, has no double result, and leaves
// designated cells out of the read set.
ExpressionRef Compiler::compileExpressionEntry(const expression_t& e) {
  const int32_t start = program_->label();
  emitExpression(e);
  program_->emit(e.sourceSpan(), OP_HALT);
  CellSet reads;
  CellSet writes;
  analyser_->collectReads(e, reads);
  analyser_->collectWrites(e, writes);
  recordExpression(start, reads, writes, e);
  return ExpressionRef(program_->makeExpression(start, reads.toIndexSet(), writes.toIndexSet()));
}

std::set<int> Compiler::clocksRead(const CellSet& cells) const {
  std::set<int> clocks;
  const auto& variables = system_->variables();
  for (int cell : cells) {
    // Cells outside the variable list and cells holding other kinds of variable are skipped. Clock
    // numbers are fetched without a state, hence the nullptr, and the set merges duplicates.
    if (cell >= 0 && static_cast<std::size_t>(cell) < variables.size()) {
      if (auto* clock = dynamic_cast<ClockVariable*>(variables[static_cast<std::size_t>(cell)].get())) {
        clocks.insert(clock->getValue(nullptr));
      }
    }
  }
  return clocks;
}

// The clocks handed to ClockSupExpr come from the cells the expression may designate, not from its
// full read set; a clock that is merely read elsewhere in the expression is not added by this
// step.
ExpressionRef Compiler::compileSupExpr(const expression_t& e) {
  LocationSet locations;
  analyser_->collectPossibleIndex(e, locations);
  CellSet cells;
  ExpressionAnalyser::addCells(locations, cells);
  ExpressionRef inner = compileToExpression(e, false);
  return ExpressionRef(new ClockSupExpr(inner, clocksRead(cells)));
}

// Builds its clock set as compileSupExpr does, with the inner code compiled as a non-double value.
ExpressionRef Compiler::compileInfExpr(const expression_t& e) {
  LocationSet locations;
  analyser_->collectPossibleIndex(e, locations);
  CellSet cells;
  ExpressionAnalyser::addCells(locations, cells);
  ExpressionRef inner = compileToExpression(e, false);
  return ExpressionRef(new ClockInfExpr(inner, clocksRead(cells)));
}

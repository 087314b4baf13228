// The program as a container of code: stack sizing, reserve, truncate,
// save/rollback misuse, the span of every word, opcodes and the exact
// listing.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Exceptions.h"
#include "bench/support/SpanPattern.h"
#include "compiler/vm/Program.h"
#include "tests/compiler/vm/StateDouble.h"

namespace {

using namespace vmtest;

class ProgramFixture : public ::testing::Test {
 protected:
  Program::VariableTable variables = makeVariables();
  ObjectRef<Program> program = new Program(nullptr, variables);
  StateDouble state;

  // Appends one instruction on its own, so that the optimiser has nothing
  // to combine it with.
  void emitAlone(const Instr& instr, ZYNT::SourceSpan span = {}) {
    program->label();
    program->emit(span, instr.opcode, instr.a, instr.b, instr.c);
  }

  std::string listing(int32_t address) {
    std::ostringstream out;
    program->printInstruction(out, address);
    return out.str();
  }
};

using ProgramStack = ProgramFixture;

TEST_F(ProgramStack, GrowsToTwiceTheEstimatePastItsFirstSize) {
  EXPECT_EQ(program->stackCapacity(), 1024u);
  EXPECT_EQ(program->depthEstimate(), 1u);
  for (int k = 0; k < 1023; ++k) {
    program->emit({}, OP_PUSH, k);
  }
  EXPECT_EQ(program->depthEstimate(), 1024u);
  EXPECT_EQ(program->stackCapacity(), 1024u);
  program->emit({}, OP_PUSH, 1023);
  EXPECT_EQ(program->depthEstimate(), 1025u);
  EXPECT_EQ(program->stackCapacity(), 2050u);

  // Removing code lowers neither.
  program->truncate(0);
  EXPECT_EQ(program->depthEstimate(), 1025u);
  EXPECT_EQ(program->stackCapacity(), 2050u);
}

TEST_F(ProgramStack, EstimateCountsEveryPushEverAppended) {
  // Folded to one push, but both pushes count.
  emitAll(*program, {{OP_PUSH, 2}, {OP_PUSH, 3}, {OP_PLUS}});
  EXPECT_EQ(program->codeSize(), 2);
  EXPECT_EQ(program->depthEstimate(), 3u);
}

TEST_F(ProgramStack, EstimateByInstruction) {
  const struct {
    Instr instr;
    std::size_t words;
  } cases[] = {
      {{OP_PUSH, 1}, 1},         {{OP_LID, A0}, 1},   {{OP_STOREI, A0, 1}, 1},   {{OP_COPY}, 1},
      {{OP_CEXPRI, 1, 0, 1}, 1}, {{OP_CALL}, 1},      {{OP_DOUBLE_LOAD}, 1},     {{OP_INT2DOUBLE}, 1},
      {{OP_LOADN, 3}, 3},        {{OP_LOADN, -2}, 0}, {doublePush(1.5), 2},      {{OP_PLUS}, 0},
      {{OP_STOREN, 3}, 0},       {{OP_CEXPR, 1}, 0},  {{OP_RATIONAL2DOUBLE}, 0}, {{OP_HALT}, 0},
  };
  for (const auto& c : cases) {
    const std::size_t before = program->depthEstimate();
    emitAlone(c.instr);
    EXPECT_EQ(program->depthEstimate() - before, c.words) << c.instr;
  }
}

TEST_F(ProgramStack, DeepCodeRunsInTheGrownStack) {
  const int32_t entry = program->label();
  for (int k = 0; k < 1500; ++k) {
    program->emit({}, OP_PUSH, 1);
  }
  for (int k = 0; k < 1499; ++k) {
    program->emit({}, OP_LID, A0);
    program->emit({}, OP_MULT);
    program->emit({}, OP_PLUS);
  }
  program->emit({}, OP_HALT);
  ASSERT_EQ(program->execute(&state, entry), 1);
  EXPECT_EQ(program->stackWord(1), 1500);
}

// Runs of one program on two threads each use their own stack: what one
// thread's run leaves is not overwritten by the other's, and a fresh thread
// grows its own stack for deep code.
TEST_F(ProgramStack, EveryThreadRunsOnItsOwnStack) {
  const int32_t eleven = program->label();
  program->emit({}, OP_PUSH, 11);
  program->emit({}, OP_HALT);
  const int32_t deep = program->label();
  for (int k = 0; k < 1500; ++k) {
    program->emit({}, OP_PUSH, 1);
  }
  for (int k = 0; k < 1499; ++k) {
    program->emit({}, OP_PLUS);
  }
  program->emit({}, OP_HALT);
  ASSERT_EQ(program->execute(&state, eleven), 1);
  int32_t other = 0;
  std::thread([&] {
    StateDouble own;
    other = program->stackWord(program->execute(&own, deep));
  }).join();
  EXPECT_EQ(other, 1500);
  EXPECT_EQ(program->stackWord(1), 11) << "the other thread's run changed this thread's stack";
  EXPECT_EQ(program->stackWord(program->execute(&state, eleven)), 11);
}

using ProgramCode = ProgramFixture;

TEST_F(ProgramCode, ReserveAppendsNopsAndClearsTheWindow) {
  for (int k = 0; k < 20; ++k) {
    program->emit({}, OP_PUSH, k);
  }
  ASSERT_EQ(program->codeSize(), 40);
  const ZYNT::SourceSpan span(7, 9);
  EXPECT_EQ(program->reserve(span, 3), 40);
  EXPECT_EQ(program->codeSize(), 43);
  EXPECT_TRUE(program->window().empty());
  for (const int32_t address : {40, 41, 42}) {
    EXPECT_EQ(program->opcodeAt(address), OP_NOP);
    EXPECT_EQ(program->spanAt(address), span);
  }
}

TEST_F(ProgramCode, TruncateToTheCurrentLengthChangesNothing) {
  emitAll(*program, {{OP_LID, A0}, {OP_LID, A1}, {OP_PLUS}});
  const std::vector<Instr> code = decode(*program);
  const std::vector<int32_t> window = program->window();
  program->truncate(program->codeSize());
  EXPECT_EQ(decode(*program), code);
  EXPECT_EQ(program->window(), window);
  EXPECT_EQ(program->spanAt(4), spanOf(2));
}

TEST_F(ProgramCode, TruncateToTheLastInstructionRemovesOnlyIt) {
  emitAll(*program, {{OP_LID, A0}, {OP_LID, A1}, {OP_PLUS}});
  ASSERT_EQ(program->window(), (std::vector<int32_t>{0, 2, 4}));
  program->truncate(4);
  EXPECT_EQ(decode(*program), (std::vector<Instr>{{OP_LID, A0}, {OP_LID, A1}}));
  EXPECT_EQ(program->window(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(program->spanAt(3), spanOf(1));
}

TEST_F(ProgramCode, MisuseIsABug) {
  emitAll(*program, {{OP_LID, A0}});
  EXPECT_THROW(program->truncate(3), Bug);
  EXPECT_THROW(program->truncate(-1), Bug);
  EXPECT_THROW(program->rollback(0), Bug);
  EXPECT_THROW(Program::operandCount(OPCODE_COUNT), Bug);
  EXPECT_THROW(Program::operandCount(-1), Bug);
  EXPECT_THROW(program->makeExpression(program->codeSize(), {}, {}), Bug);
}

TEST_F(ProgramCode, PatchAndSetOpcodeRewriteWords) {
  const int32_t address = program->reserve({}, 2);
  program->setOpcode(address, OP_JMP);
  program->patch(address + 1, 17);
  EXPECT_EQ(decode(*program), (std::vector<Instr>{{OP_JMP, 17}}));
}

// The span of every word against a plain list of one span per word, over
// seeded random sequences of appended instructions (one to four words),
// reservations, cut-backs by a few words and far back, save and rollback,
// rewritten words (which keep their spans) and given-back growth room. The sequences grow the code
// to hundreds of runs of spans, so that runs are packed and unpacked, and
// the spans include the extremes of the 32-bit positions. A failure prints
// the seed, the step and the operation.
TEST_F(ProgramCode, SpanOfEveryWordFollowsAppendsReservesAndCuts) {
  const ZYNT::SourceSpan spans[] = {
      {},
      {0, 0},
      {5, 9},
      {7, 9},
      {5, 12},
      {-3, 2},
      {1000000, 1000400},
      {16000000, 16000003},
      {INT32_MIN, INT32_MAX},
      {INT32_MAX, INT32_MIN},  // ends before it starts
  };
  // Alone in the window, none of these is rewritten by the optimiser.
  const Instr instrs[] = {
      {OP_PUSH, 1}, {OP_PLUS}, {OP_STOREI, A0, 2}, {OP_CEXPRI, 1, 0, 3}, {OP_HALT}, {OP_LOADN, 2},
  };
  for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
    ObjectRef<Program> code = new Program(nullptr, variables);
    std::vector<ZYNT::SourceSpan> expected;
    std::vector<int32_t> marks;
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) { return static_cast<int32_t>(random() % n); };
    std::size_t mostRuns = 0;
    for (int step = 0; step < 8000; ++step) {
      const int32_t size = static_cast<int32_t>(expected.size());
      // A quarter of the spans repeat the last one, so that longer runs
      // form; a quarter come from the list; the rest lie at a random
      // distance from the last one, near or anywhere (coded in one to five
      // bytes).
      const ZYNT::SourceSpan last = expected.empty() ? ZYNT::SourceSpan() : expected.back();
      ZYNT::SourceSpan span = last;
      switch (pick(4)) {
        case 0:
          break;
        case 1:
          span = spans[pick(std::size(spans))];
          break;
        default: {
          const uint32_t distance =
              pick(2) == 0 ? static_cast<uint32_t>(pick(2001)) - 1000u : static_cast<uint32_t>(random());
          const uint32_t start = static_cast<uint32_t>(last.start) + distance;
          span = ZYNT::SourceSpan(static_cast<int32_t>(start),
                                  static_cast<int32_t>(start + static_cast<uint32_t>(random() % 300)));
        }
      }
      std::ostringstream op;
      const int32_t choice = pick(1000);
      if (choice < 600) {
        const Instr& instr = instrs[pick(std::size(instrs))];
        op << "emit " << instr;
        code->label();
        code->emit(span, instr.opcode, instr.a, instr.b, instr.c);
        expected.insert(expected.end(), 1 + Program::operandCount(instr.opcode), span);
      } else if (choice < 680) {
        const int32_t n = pick(5);
        op << "reserve " << n;
        code->reserve(span, n);
        expected.insert(expected.end(), n, span);
      } else if (choice < 830) {
        const int32_t n = size - pick(std::min(size, 6) + 1);
        op << "truncate " << n;
        code->truncate(n);
        expected.resize(n);
      } else if (choice < 832) {
        const int32_t n = pick(size + 1);
        op << "truncate " << n;
        code->truncate(n);
        expected.resize(n);
      } else if (choice < 875) {
        op << "save";
        marks.push_back(code->save());
      } else if (choice < 900) {
        if (marks.empty()) {
          continue;
        }
        const int32_t n = std::min(marks.back(), size);
        marks.pop_back();
        op << "rollback " << n;
        code->rollback(n);
        expected.resize(n);
      } else if (choice < 910) {
        op << "shrinkToFit";
        code->shrinkToFit();
      } else {
        if (size == 0) {
          continue;
        }
        const int32_t address = pick(size);
        op << "patch " << address;
        code->patch(address, pick(1000));
      }
      if (op.str().rfind("emit", 0) == 0 || op.str().rfind("reserve", 0) == 0) {
        op << " with " << span.start << ".." << span.end;
      }
      ASSERT_EQ(code->codeSize(), static_cast<int32_t>(expected.size()))
          << "seed " << seed << " step " << step << ": " << op.str();
      std::size_t runs = 0;
      for (int32_t address = 0; address < code->codeSize(); ++address) {
        runs += address == 0 || !(expected[address] == expected[address - 1]) ? 1 : 0;
        const ZYNT::SourceSpan got = code->spanAt(address);
        ASSERT_EQ(got, expected[address])
            << "seed " << seed << " step " << step << ": " << op.str() << ", word " << address << " has " << got.start
            << ".." << got.end << ", not " << expected[address].start << ".." << expected[address].end;
      }
      mostRuns = std::max(mostRuns, runs);
    }
    EXPECT_GT(mostRuns, 250u) << "seed " << seed << ": too few runs of spans to pack many blocks";
    EXPECT_THROW(code->spanAt(code->codeSize()), std::out_of_range) << "seed " << seed;
    EXPECT_THROW(code->spanAt(-1), std::out_of_range) << "seed " << seed;
  }
}

// A code of thousands of packed blocks, written the way expressions are
// compiled: each expression's code moves among the spans of its
// subexpressions and back (few distinct spans in a stretch of runs, at
// small distances from each other), with now and then a span that is far
// away or the no-position span, instructions of one to four words and runs
// of several instructions. Every word's span is checked against a plain
// list after appending, after giving back the growth room, after cutting
// back into the middle of a block, onto a block's first word and to
// nothing, and after appending again. A failure prints the seed, the stage
// and the word.
TEST_F(ProgramCode, SpanOfEveryWordOfALargeCode) {
  const Instr instrs[] = {{OP_PUSH, 1}, {OP_PLUS}, {OP_STOREI, A0, 2}, {OP_CEXPRI, 1, 0, 3}};
  for (const uint32_t seed : {7u, 8u}) {
    ObjectRef<Program> code = new Program(nullptr, variables);
    std::vector<ZYNT::SourceSpan> expected;
    benchmodels::SpanPattern spans(seed);
    const auto pick = [&](uint32_t n) { return spans.pick(n); };
    const auto append = [&](int32_t instructions) {
      for (int32_t k = 0; k < instructions; ++k) {
        const ZYNT::SourceSpan span = spans.next();
        const Instr& instr = instrs[pick(std::size(instrs))];
        code->label();
        const int32_t repeats = pick(10) == 0 ? 1 + pick(4) : 1;
        for (int32_t r = 0; r < repeats; ++r) {
          code->emit(span, instr.opcode, instr.a, instr.b, instr.c);
          expected.insert(expected.end(), 1 + Program::operandCount(instr.opcode), span);
        }
      }
    };
    const auto check = [&](const char* stage) {
      ASSERT_EQ(code->codeSize(), static_cast<int32_t>(expected.size())) << "seed " << seed << " " << stage;
      for (int32_t address = 0; address < code->codeSize(); ++address) {
        const ZYNT::SourceSpan got = code->spanAt(address);
        ASSERT_EQ(got, expected[address])
            << "seed " << seed << " " << stage << ": word " << address << " has " << got.start << ".." << got.end
            << ", not " << expected[address].start << ".." << expected[address].end;
      }
    };
    append(200000);
    check("appended");
    code->shrinkToFit();
    check("growth room given back");
    // Cut-backs into the middle of the code, onto the first word of a run
    // (a run that may begin a block) and to nothing, each followed by more
    // code.
    for (int round = 0; round < 6; ++round) {
      int32_t n = pick(static_cast<uint32_t>(expected.size()));
      if (round % 2 == 1) {
        while (n > 0 && expected[n - 1] == expected[n]) {
          --n;
        }
      }
      if (round == 5) {
        n = 0;
      }
      code->truncate(n);
      expected.resize(n);
      check("cut back");
      append(20000);
      check("appended after the cut");
    }
  }
}

TEST_F(ProgramCode, KeepsItsOwnerAlive) {
  ObjectRef<Constant> owner = new Constant(1);
  {
    ObjectRef<Program> counted = new Program(owner, variables);
    EXPECT_EQ(owner->referenceCount(), 2);
  }
  EXPECT_EQ(owner->referenceCount(), 1);
}

using ProgramListing = ProgramFixture;

TEST_F(ProgramListing, OneLinePerInstruction) {
  emitAlone({OP_PUSH, 5});
  emitAlone({OP_CALL});
  emitAlone({OP_STOREI, 3, 7});
  emitAlone({OP_CEXPRI, 1, 2, 11});
  emitAlone(doublePush(1.0 / 3));
  emitAlone({OP_JMPZ, 0});
  emitAlone({OP_HALT});
  std::ostringstream out;
  // The caller's number format does not reach the double.
  out.precision(12);
  out << std::fixed;
  program->print(out);
  EXPECT_EQ(out.str(),
            "0: 0 5 \t\t\tpush 5\n"
            "2: 38 \t\t\tcall \n"
            "3: 21 3 7 \t\tstoreI 3 7\n"
            "6: 33 1 2 11 \t\tcexpri 1 2 11\n"
            "10: 41 1431655765 1070945621 \n\t\t\topDoublePush 0.333333\n"
            "13: 36 0 \t\tjmpz 0\n"
            "15: 37 \t\t\thalt\n");
}

TEST_F(ProgramListing, PrefixOf23CharactersTakesOneTab) {
  emitAlone({OP_CEXPRI, 1111, 22222, 33333});
  EXPECT_EQ(listing(0), "0: 33 1111 22222 33333 \tcexpri 1111 22222 33333\n");
}

TEST_F(ProgramListing, PrefixOf24CharactersBreaksTheLine) {
  emitAlone({OP_CEXPRI, 11111, 22222, 33333});
  EXPECT_EQ(listing(0), "0: 33 11111 22222 33333 \n\t\t\tcexpri 11111 22222 33333\n");
}

TEST_F(ProgramListing, WordThatIsNoHandlerIsABug) {
  emitAlone({OP_PUSH, 5});
  program->patch(0, 0x12345678);
  try {
    listing(0);
    FAIL() << "no failure";
  } catch (const Bug& e) {
    EXPECT_STREQ(e.what(), "Unsupported operation");
  }
}

}  // namespace

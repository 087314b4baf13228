/*
 * Runs small text scripts against a parser builder and turns the resulting system into text that
 * tests can compare line by line. A script line names a callback and its arguments: it is split
 * into words, looked up in a table and called with an argument reader. Problems are collected as
 * text and do not stop the script. Afterwards the whole model is dumped in a fixed order, the
 * collected lines are appended, and a case passes when its expected lines all occur and no
 * unexpected failure does.
 */
#include "BuilderHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "zynt/model/Exceptions.h"
#include "zynt/model/Statement.h"

namespace builder_test {

using namespace ZYNT;

namespace {

// A node kind written by its name (as nodeKindName gives it) or its number.
NodeKind kindNamed(const std::string& word) {
  // Names are tried first and the first match wins. A word that is no name must be a number; for
  // other text std::stoi throws std::invalid_argument, which runScript reports as a script
  // failure.
  for (int32_t kind = 0; kind < nodeKindCount; ++kind) {
    if (word == nodeKindName(static_cast<NodeKind>(kind))) {
      return static_cast<NodeKind>(kind);
    }
  }
  return static_cast<NodeKind>(std::stoi(word));
}

// The arguments of one script line.
class Args {
 public:
  // Reads the words strictly from left to right. Each accessor consumes exactly one word, so the
  // order of the calls in a table entry defines the argument order in the script.
  explicit Args(std::vector<std::string> words) : words_(std::move(words)) {}

  std::string str() { return next(); }
  // The returned pointer must stay valid while further arguments are read. A std::list never moves
  // its elements when it grows, whereas a vector could relocate short strings together with their
  // characters.
  const char* cstr() {
    texts_.push_back(next());
    return texts_.back().c_str();
  }
  int num() { return std::stoi(next()); }
  double real() { return std::stod(next()); }
  // Only the two exact words are accepted, so a misplaced number or name is reported instead of
  // being read as false.
  bool flag() {
    const std::string word = next();
    if (word != "true" && word != "false") {
      throw std::invalid_argument("expected true or false, got " + word);
    }
    return word == "true";
  }
  NodeKind kind() { return kindNamed(next()); }
  // Takes one word such as [a,b] and gives "a" and "b". The brackets are required, and [] gives an
  // empty list. Since words end at blanks, a list with spaces in it has to be quoted.
  std::vector<std::string> list() {
    std::string word = next();
    if (word.size() < 2 || word.front() != '[' || word.back() != ']') {
      throw std::invalid_argument("expected [a,b], got " + word);
    }
    std::vector<std::string> items;
    // Cuts off the two brackets. The size check above guarantees that the length, size minus 2,
    // does not wrap around.
    std::stringstream in(word.substr(1, word.size() - 2));
    std::string item;
    while (std::getline(in, item, ',')) {
      items.push_back(item);
    }
    return items;
  }
  // Reports words that the callback did not use, so a script with a wrong argument count cannot
  // pass silently.
  void done() const {
    if (position_ != words_.size()) {
      throw std::invalid_argument("too many arguments");
    }
  }

 private:
  // The only place that advances the position. Running out of words throws, which ends the current
  // script line but not the script.
  std::string next() {
    if (position_ >= words_.size()) {
      throw std::invalid_argument("too few arguments");
    }
    return words_[position_++];
  }

  std::vector<std::string> words_;
  std::size_t position_ = 0;
  std::list<std::string> texts_;  // keeps the C strings alive for the call
};

// Splits a line into words; "..." is one word (quotes removed).
std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
    } else if (line[i] == '"') {
      // A quote is special only at the start of a word, and there is no escape character. For "ab"
      // at index 0 the closing quote is at 3, so 3 - 0 - 1 = 2 characters are taken. An empty pair
      // of quotes gives an empty word, which is how a script passes an empty string.
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string::npos) {
        throw std::invalid_argument("unterminated string");
      }
      words.push_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      // An unquoted word runs up to the next blank or the end of the line, and a quote inside it
      // stays part of the word.
      std::size_t end = line.find_first_of(" \t", i);
      if (end == std::string::npos) {
        end = line.size();
      }
      words.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

using Call = std::function<void(ParserBuilder&, Args&)>;

// Maps script names to callbacks. C++ does not fix the order in which function arguments are
// evaluated, so an entry with several arguments reads the earlier ones into locals and leaves at
// most the last read inside the call. Reading two arguments directly in one call could swap them.
// The table is built on the first use and then shared.
const std::map<std::string, Call>& callTable() {
  static const std::map<std::string, Call> table = {
        {"markSpan", [](ParserBuilder& b, Args& a) { const int s = a.num(); b.markSpan(s, a.num()); }},
        {"recordSourcePosition",
         [](ParserBuilder& b, Args& a) {
             // Declarators separated by commas are initialised from left to right, so this reads
             // the three numbers in script order.
             const int p = a.num(), o = a.num(), l = a.num();
             b.recordSourcePosition(p, o, l, a.cstr());
         }},
        {"typeDuplicate", [](ParserBuilder& b, Args&) { b.typeDuplicate(); }},
        {"typePop", [](ParserBuilder& b, Args&) { b.typePop(); }},
        {"typeBool", [](ParserBuilder& b, Args& a) { b.typeBool(a.num()); }},
        {"typeInt", [](ParserBuilder& b, Args& a) { b.typeInt(a.num()); }},
        {"typeBoundedInt", [](ParserBuilder& b, Args& a) { b.typeBoundedInt(a.num()); }},
        {"typeChannel", [](ParserBuilder& b, Args& a) { b.typeChannel(a.num()); }},
        {"typeClock", [](ParserBuilder& b, Args&) { b.typeClock(); }},
        {"typeVoid", [](ParserBuilder& b, Args&) { b.typeVoid(); }},
        {"typeArrayOfSize", [](ParserBuilder& b, Args& a) { b.typeArrayOfSize(a.num()); }},
        {"typeArrayOfType", [](ParserBuilder& b, Args& a) { b.typeArrayOfType(a.num()); }},
        {"typeScalar", [](ParserBuilder& b, Args& a) { b.typeScalar(a.num()); }},
        {"typeName", [](ParserBuilder& b, Args& a) { const int p = a.num(); b.typeName(p, a.cstr()); }},
        {"typeStruct", [](ParserBuilder& b, Args& a) { const int p = a.num(); b.typeStruct(p, a.num()); }},
        {"structField", [](ParserBuilder& b, Args& a) { b.structField(a.cstr()); }},
        {"declTypeDef", [](ParserBuilder& b, Args& a) { b.declTypeDef(a.cstr()); }},
        {"declVar", [](ParserBuilder& b, Args& a) { const char* n = a.cstr(); b.declVar(n, a.flag()); }},
        {"declInitialieserList", [](ParserBuilder& b, Args& a) { b.declInitialieserList(a.num()); }},
        {"declFieldInit", [](ParserBuilder& b, Args& a) { b.declFieldInit(a.cstr()); }},
        {"declProgress", [](ParserBuilder& b, Args& a) { b.declProgress(a.flag()); }},
        {"ganttDeclStart", [](ParserBuilder& b, Args& a) { b.ganttDeclStart(a.cstr()); }},
        {"ganttDeclSelect", [](ParserBuilder& b, Args& a) { b.ganttDeclSelect(a.cstr()); }},
        {"ganttDeclEnd", [](ParserBuilder& b, Args&) { b.ganttDeclEnd(); }},
        {"ganttStart", [](ParserBuilder& b, Args&) { b.ganttStart(); }},
        {"ganttEntrySelect", [](ParserBuilder& b, Args& a) { b.ganttEntrySelect(a.cstr()); }},
        {"ganttEntryEnd", [](ParserBuilder& b, Args&) { b.ganttEntryEnd(); }},
        {"declParameter", [](ParserBuilder& b, Args& a) { const char* n = a.cstr(); b.declParameter(n, a.flag()); }},
        {"declFuncBegin", [](ParserBuilder& b, Args& a) { b.declFuncBegin(a.cstr()); }},
        {"declFuncEnd", [](ParserBuilder& b, Args&) { b.declFuncEnd(); }},
        {"procBegin",
         [](ParserBuilder& b, Args& a) {
             // Several C strings are alive at once here, which works because the argument reader
             // keeps each text until the script line is done.
             const char* n = a.cstr();
             const bool ta = a.flag();
             const char* t = a.cstr();
             b.procBegin(n, ta, t, a.cstr());
         }},
        {"procEnd", [](ParserBuilder& b, Args&) { b.procEnd(); }},
        {"procState",
         [](ParserBuilder& b, Args& a) {
             const char* n = a.cstr();
             const bool inv = a.flag();
             b.procState(n, inv, a.flag());
         }},
        {"procStateCommit", [](ParserBuilder& b, Args& a) { b.procStateCommit(a.cstr()); }},
        {"procStateUrgent", [](ParserBuilder& b, Args& a) { b.procStateUrgent(a.cstr()); }},
        {"procStateInit", [](ParserBuilder& b, Args& a) { b.procStateInit(a.cstr()); }},
        {"procEdgeBegin",
         [](ParserBuilder& b, Args& a) {
             // The script order is source, target, flag, then the last text, the same as the order
             // of the parameters.
             const char* s = a.cstr();
             const char* t = a.cstr();
             const bool c = a.flag();
             b.procEdgeBegin(s, t, c, a.cstr());
         }},
        {"procEdgeEnd", [](ParserBuilder& b, Args& a) { const char* s = a.cstr(); b.procEdgeEnd(s, a.cstr()); }},
        {"procSelect", [](ParserBuilder& b, Args& a) { b.procSelect(a.cstr()); }},
        {"procGuard", [](ParserBuilder& b, Args&) { b.procGuard(); }},
        {"procSync", [](ParserBuilder& b, Args& a) { b.procSync(a.num()); }},
        {"procUpdate", [](ParserBuilder& b, Args&) { b.procUpdate(); }},
        {"procProb", [](ParserBuilder& b, Args&) { b.procProb(); }},
        {"procBranchpoint", [](ParserBuilder& b, Args& a) { b.procBranchpoint(a.cstr()); }},
        {"procInstanceLine", [](ParserBuilder& b, Args&) { b.procInstanceLine(); }},
        {"instanceName", [](ParserBuilder& b, Args& a) { const char* n = a.cstr(); b.instanceName(n, a.flag()); }},
        {"instanceNameBegin", [](ParserBuilder& b, Args& a) { b.instanceNameBegin(a.cstr()); }},
        {"instancNameEnd", [](ParserBuilder& b, Args& a) { const char* n = a.cstr(); b.instancNameEnd(n, a.num()); }},
        {"procMessage",
         [](ParserBuilder& b, Args& a) {
             const char* s = a.cstr();
             // The callback has two overloads under one name. A first word that starts with a
             // digit selects the one taking a single number, as in "procMessage 0"; anything else
             // is read as the first of four arguments. The cast is needed because std::isdigit is
             // undefined for negative char values.
             if (std::isdigit(static_cast<unsigned char>(*s))) {
                 b.procMessage(std::stoi(s));
                 return;
             }
             const char* t = a.cstr();
             const int l = a.num();
             // The numeric overload can also be reached directly through procMessageLabel, which
             // does not depend on how the word looks.
             b.procMessage(s, t, l, a.flag());
         }},
        {"procMessageLabel", [](ParserBuilder& b, Args& a) { b.procMessage(a.num()); }},
        {"procCondition",
         [](ParserBuilder& b, Args& a) {
             // The anchors are one bracketed word, followed by a number and two flags. The
             // overload without arguments has the separate script name procConditionLabel.
             const std::vector<std::string> anchors = a.list();
             const int l = a.num();
             const bool pre = a.flag();
             b.procCondition(anchors, l, pre, a.flag());
         }},
        {"procConditionLabel", [](ParserBuilder& b, Args&) { b.procCondition(); }},
        {"procLscUpdate",
         [](ParserBuilder& b, Args& a) {
             const char* n = a.cstr();
             const int l = a.num();
             // As with conditions, the overload without arguments goes by its own script name,
             // procLscUpdateLabel.
             b.procLscUpdate(n, l, a.flag());
         }},
        {"procLscUpdateLabel", [](ParserBuilder& b, Args&) { b.procLscUpdate(); }},
        {"hasPrechart", [](ParserBuilder& b, Args& a) { b.hasPrechart(a.flag()); }},
        {"compoundBegin", [](ParserBuilder& b, Args&) { b.compoundBegin(); }},
        {"compoundEnd", [](ParserBuilder& b, Args&) { b.compoundEnd(); }},
        {"emptyStatement", [](ParserBuilder& b, Args&) { b.emptyStatement(); }},
        {"forBegin", [](ParserBuilder& b, Args&) { b.forBegin(); }},
        {"forEnd", [](ParserBuilder& b, Args&) { b.forEnd(); }},
        {"iterationBegin", [](ParserBuilder& b, Args& a) { b.iterationBegin(a.cstr()); }},
        {"iterationEnd", [](ParserBuilder& b, Args& a) { b.iterationEnd(a.cstr()); }},
        {"whileBegin", [](ParserBuilder& b, Args&) { b.whileBegin(); }},
        {"whileEnd", [](ParserBuilder& b, Args&) { b.whileEnd(); }},
        {"doWhileBegin", [](ParserBuilder& b, Args&) { b.doWhileBegin(); }},
        {"doWhileEnd", [](ParserBuilder& b, Args&) { b.doWhileEnd(); }},
        {"ifBegin", [](ParserBuilder& b, Args&) { b.ifBegin(); }},
        {"ifElse", [](ParserBuilder& b, Args&) { b.ifElse(); }},
        {"ifEnd", [](ParserBuilder& b, Args& a) { b.ifEnd(a.flag()); }},
        {"breakStatement", [](ParserBuilder& b, Args&) { b.breakStatement(); }},
        {"switchStatement", [](ParserBuilder& b, Args&) { b.switchStatement(); }},
        {"exprStatement", [](ParserBuilder& b, Args&) { b.exprStatement(); }},
        {"returnStatement", [](ParserBuilder& b, Args& a) { b.returnStatement(a.flag()); }},
        {"assertStatement", [](ParserBuilder& b, Args&) { b.assertStatement(); }},
        {"exprFalse", [](ParserBuilder& b, Args&) { b.exprFalse(); }},
        {"exprTrue", [](ParserBuilder& b, Args&) { b.exprTrue(); }},
        {"exprDouble", [](ParserBuilder& b, Args& a) { b.exprDouble(a.real()); }},
        {"exprId", [](ParserBuilder& b, Args& a) { b.exprId(a.cstr()); }},
        {"exprNar", [](ParserBuilder& b, Args& a) { b.exprNar(a.num()); }},
        {"exprCallBegin", [](ParserBuilder& b, Args&) { b.exprCallBegin(); }},
        {"exprCallEnd", [](ParserBuilder& b, Args& a) { b.exprCallEnd(a.num()); }},
        {"exprArray", [](ParserBuilder& b, Args&) { b.exprArray(); }},
        {"exprPostIncrement", [](ParserBuilder& b, Args&) { b.exprPostIncrement(); }},
        {"exprPreIncrement", [](ParserBuilder& b, Args&) { b.exprPreIncrement(); }},
        {"exprPostDecrement", [](ParserBuilder& b, Args&) { b.exprPostDecrement(); }},
        {"exprPreDecrement", [](ParserBuilder& b, Args&) { b.exprPreDecrement(); }},
        {"exprAssignment", [](ParserBuilder& b, Args& a) { b.exprAssignment(a.kind()); }},
        {"exprUnary", [](ParserBuilder& b, Args& a) { b.exprUnary(a.kind()); }},
        {"exprBinary", [](ParserBuilder& b, Args& a) { b.exprBinary(a.kind()); }},
        {"exprNary", [](ParserBuilder& b, Args& a) { const NodeKind k = a.kind(); b.exprNary(k, a.num()); }},
        {"exprScenario", [](ParserBuilder& b, Args& a) { b.exprScenario(a.cstr()); }},
        {"exprTernary", [](ParserBuilder& b, Args& a) { const NodeKind k = a.kind(); b.exprTernary(k, a.flag()); }},
        {"exprInlineIf", [](ParserBuilder& b, Args&) { b.exprInlineIf(); }},
        {"exprComma", [](ParserBuilder& b, Args&) { b.exprComma(); }},
        {"exprDot", [](ParserBuilder& b, Args& a) { b.exprDot(a.cstr()); }},
        {"exprDeadlock", [](ParserBuilder& b, Args&) { b.exprDeadlock(); }},
        {"exprForAllBegin", [](ParserBuilder& b, Args& a) { b.exprForAllBegin(a.cstr()); }},
        {"exprForAllEnd", [](ParserBuilder& b, Args& a) { b.exprForAllEnd(a.cstr()); }},
        {"exprExistsBegin", [](ParserBuilder& b, Args& a) { b.exprExistsBegin(a.cstr()); }},
        {"exprExistsEnd", [](ParserBuilder& b, Args& a) { b.exprExistsEnd(a.cstr()); }},
        {"exprSumBegin", [](ParserBuilder& b, Args& a) { b.exprSumBegin(a.cstr()); }},
        {"exprSumEnd", [](ParserBuilder& b, Args& a) { b.exprSumEnd(a.cstr()); }},
        {"exprSync", [](ParserBuilder& b, Args& a) { b.exprSync(a.num()); }},
        {"declIO",
         [](ParserBuilder& b, Args& a) {
             const char* n = a.cstr();
             const int p = a.num();
             b.declIO(n, p, a.num());
         }},
        {"exprProbaQualitative",
         [](ParserBuilder& b, Args& a) {
             const int r = a.num(), p = a.num();
             // The kind may be written by name or by number, and the final value is read as a
             // floating-point number.
             const NodeKind k = a.kind();
             b.exprProbaQualitative(r, p, k, a.real());
         }},
        {"exprProbaQuantitative",
         [](ParserBuilder& b, Args& a) {
             const int r = a.num(), p = a.num();
             b.exprProbaQuantitative(r, p, a.flag());
         }},
        {"exprProbaCompare",
         [](ParserBuilder& b, Args& a) {
             const int r1 = a.num(), p1 = a.num(), r2 = a.num();
             b.exprProbaCompare(r1, p1, r2, a.num());
         }},
        {"exprProbaExpected", [](ParserBuilder& b, Args& a) { const int r = a.num(); b.exprProbaExpected(r, a.cstr()); }},
        {"exprMitlRoot", [](ParserBuilder& b, Args&) { b.exprMitlRoot(); }},
        {"exprMitlUntil", [](ParserBuilder& b, Args& a) { const int l = a.num(); b.exprMitlUntil(l, a.num()); }},
        {"exprMitlRelease", [](ParserBuilder& b, Args& a) { const int l = a.num(); b.exprMitlRelease(l, a.num()); }},
        {"exprMitlDisj", [](ParserBuilder& b, Args&) { b.exprMitlDisj(); }},
        {"exprMitlConj", [](ParserBuilder& b, Args&) { b.exprMitlConj(); }},
        {"exprMitlNext", [](ParserBuilder& b, Args&) { b.exprMitlNext(); }},
        {"exprMitlAtom", [](ParserBuilder& b, Args&) { b.exprMitlAtom(); }},
        {"exprSimulate",
         [](ParserBuilder& b, Args& a) {
             const int runs = a.num(), r = a.num();
             b.exprSimulate(runs, r, a.num());
         }},
        {"instantiationBegin",
         [](ParserBuilder& b, Args& a) {
             const char* n = a.cstr();
             const int p = a.num();
             b.instantiationBegin(n, p, a.cstr());
         }},
        {"instantiationEnd",
         [](ParserBuilder& b, Args& a) {
             const char* n = a.cstr();
             const int p = a.num();
             const char* t = a.cstr();
             // Needs four words, a text, a number, a text and a number, where the begin callback
             // takes only the first three.
             b.instantiationEnd(n, p, t, a.num());
         }},
        {"process", [](ParserBuilder& b, Args& a) { b.process(a.cstr()); }},
        {"documentEnd", [](ParserBuilder& b, Args&) { b.documentEnd(); }},
        {"property", [](ParserBuilder& b, Args&) { b.property(); }},
        {"beforeUpdate", [](ParserBuilder& b, Args&) { b.beforeUpdate(); }},
        {"afterUpdate", [](ParserBuilder& b, Args&) { b.afterUpdate(); }},
        {"beginChanPriority", [](ParserBuilder& b, Args&) { b.beginChanPriority(); }},
        {"addChanPriority", [](ParserBuilder& b, Args& a) { b.addChanPriority(a.str().at(0)); }},
        {"defaultChanPriority", [](ParserBuilder& b, Args&) { b.defaultChanPriority(); }},
        {"incProcPriority", [](ParserBuilder& b, Args&) { b.incProcPriority(); }},
        {"procPriority", [](ParserBuilder& b, Args& a) { b.procPriority(a.cstr()); }},
    };
  return table;
}

}  // namespace

// Gives three numbers in the order expressions, types, scopes. The "depth" script command compares
// against exactly this text.
std::string depths(const ExpressionBuilder& builder) {
  return std::to_string(builder.expressionStack.size()) + " " + std::to_string(builder.typeStack.size()) + " " +
         std::to_string(builder.scopeDepth());
}

// Executes the script line by line and returns everything worth reporting: failures of the script
// itself, bugs thrown by the builder, and the output of the show commands. An error in one line
// does not stop the next, so later lines run on whatever state the builder was left in.
std::vector<std::string> runScript(ExpressionBuilder& builder, const std::string& script) {
  std::vector<std::string> failures;
  std::stringstream lines(script);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank and comment lines are counted too, so the reported number matches the position in the
    // script text.
    ++number;
    const auto start = line.find_first_not_of(" \t");
    // A "#" starts a comment only as the first visible character of a line. Further along it is
    // part of a word.
    if (start == std::string::npos || line[start] == '#') {
      continue;
    }
    const std::string where = "line " + std::to_string(number) + " \"" + line.substr(start) + "\": ";
    try {
      std::vector<std::string> words = splitWords(line);
      // There is always a first word here, because lines without visible characters were skipped
      // above.
      const std::string name = words.front();
      words.erase(words.begin());
      if (name == "depth") {
        // With anything other than three words the expectation becomes "?", which can never equal
        // the depths, so a malformed command is reported as a failure too.
        const std::string expected = words.size() == 3 ? words[0] + " " + words[1] + " " + words[2] : "?";
        if (depths(builder) != expected) {
          failures.push_back("SCRIPT FAILURE " + where + "depths are " + depths(builder));
        }
        continue;
      }
      if (name == "show") {
        // The top expression: text, type, span and kind.
        const expression_t& top = builder.expressionStack.top();
        // A null expression gets the default span instead of being asked for its own, and the
        // output below shows "-" and "unknown" in the places of its text and type.
        const SourceSpan span = top.isNull() ? SourceSpan() : top.sourceSpan();
        // The result goes into the same list as the failures but without the failure prefix, so a
        // case can name it among its expected lines. The expression stays on the stack.
        failures.push_back("show " + (top.isNull() ? std::string("-") : top.text()) + " : " +
                           (top.isNull() ? std::string("unknown") : top.valueType().text()) + " @" +
                           std::to_string(span.start) + "-" + std::to_string(span.end) +
                           " kind=" + (top.isNull() ? std::string("-") : std::to_string(top.nodeKind())));
        continue;
      }
      if (name == "showkind") {
        const expression_t& top = builder.expressionStack.top();
        // Gives kind, span and value type but leaves out the expression text, for cases where only
        // the node itself matters.
        failures.push_back("kind " + std::to_string(top.nodeKind()) + " @" + std::to_string(top.sourceSpan().start) +
                           "-" + std::to_string(top.sourceSpan().end) + " : " + top.valueType().text());
        continue;
      }
      if (name == "showtype") {
        const type_t& top = builder.typeStack.top();
        // The same idea for the type stack: the structured text and the source span of the top
        // entry, which is not removed.
        failures.push_back("type " + top.text() + " @" + std::to_string(top.sourceSpan().start) + "-" +
                           std::to_string(top.sourceSpan().end));
        continue;
      }
      if (name == "blocks") {
        // Only a StatementBuilder has a block depth. For another builder the cast gives null,
        // which is reported as a failure with "-" as the depth.
        auto* statements = dynamic_cast<StatementBuilder*>(&builder);
        if (statements == nullptr || words.size() != 1 || std::to_string(statements->blockDepth()) != words[0]) {
          failures.push_back("SCRIPT FAILURE " + where + "blocks are " +
                             (statements ? std::to_string(statements->blockDepth()) : "-"));
        }
        continue;
      }
      const auto call = callTable().find(name);
      // Both calls return the same static table, so comparing the iterator with this end() is
      // valid. The harness commands above are tested first and so take precedence over table
      // entries.
      if (call == callTable().end()) {
        failures.push_back("SCRIPT FAILURE " + where + "unknown callback");
        continue;
      }
      // Lives until the end of this line's turn, which keeps the C strings handed to the callback
      // valid during the call.
      Args args(words);
      // What the parser does around every callback.
      try {
        call->second(builder, args);
      } catch (const TypeException& e) {
        // The exception becomes an ordinary error report of the builder, so it appears as an
        // "error" line in the dump and not as a script failure.
        builder.errorf("%s", e.what());
      } catch (const NotSupportedException& e) {
        builder.errorf("%s", e.what());
      }
      // Only the callback knows how many words it needs, so leftovers can be detected only after
      // it has run. By then the model has already changed, but the case fails through the reported
      // line.
      args.done();
    } catch (const std::invalid_argument& e) {
      // Covers an unterminated string, missing or surplus words, and words that are not numbers
      // where one is needed.
      failures.push_back("SCRIPT FAILURE " + where + e.what());
    } catch (const Bug& e) {
      // A Bug is recorded with its own prefix, because a case may expect one; expectCase looks for
      // that prefix.
      failures.push_back("bug " + std::string(e.what()));
    }
  }
  return failures;
}

namespace {

// A null expression prints as "-", so optional parts such as a missing guard keep their place in
// the output line.
std::string text(const expression_t& e) { return e.isNull() ? "-" : e.text(); }

std::string listText(const std::list<expression_t>& list) {
  std::string out = "[";
  for (const expression_t& e : list) {
    // The text starts with "[", so a size above 1 means that an item has already been written and
    // a separator is due.
    out += (out.size() > 1 ? ", " : "") + text(e);
  }
  return out + "]";
}

std::string frameText(const FrameRef& frame) {
  if (frame.isNull()) {
    return "-";
  }
  std::ostringstream out;
  out << frame;
  return out.str();
}

// Prints one scope, used both for the globals and for each template. The indent is put in front of
// every line, so expected lines for template contents must include the two leading spaces.
void dumpDeclarations(std::ostringstream& out, const declarations_t& declarations, const std::string& indent,
                      bool skipFirst) {
  bool first = true;
  for (const VariableRecord& variable : declarations.variables) {
    // Only the first variable can be dropped, because the flag is cleared after each turn whether
    // or not anything was printed.
    if (!(first && skipFirst)) {
      out << indent << "var " << variable.symbol.declaredType().text() << " " << variable.symbol.name();
      // The type of the initialiser is printed next to its text, since it can differ from the
      // declared type of the variable.
      if (!variable.initialiser.isNull()) {
        out << " = " << variable.initialiser.text() << " : " << variable.initialiser.valueType().text();
      }
      out << "\n";
    }
    first = false;
  }
  // Type definitions are found by scanning the frame for symbols of kind TYPE_DEF, so they are
  // printed after all the variables whatever their order in the source.
  for (int32_t i = 0; i < declarations.frame.symbolCount(); ++i) {
    const SymbolRef symbol = declarations.frame.symbolAt(i);
    if (symbol.declaredType().nodeKind() == TYPE_DEF) {
      out << indent << "typedef " << symbol.name() << " " << symbol.declaredType().text() << "\n";
    }
  }
  for (const FunctionRecord& function : declarations.functions) {
    out << indent << "function " << function.symbol.name() << " " << function.symbol.declaredType().text() << "\n";
    for (const VariableRecord& local : function.locals) {
      out << indent << "  local " << local.symbol.declaredType().text() << " " << local.symbol.name() << "\n";
    }
    // A function without a body still prints its header and its locals.
    if (function.body != nullptr) {
      // The body text spans several lines. It is split so that each one gets the indent and a "|"
      // and can be matched as a line of its own.
      std::istringstream body(function.body->text("  "));
      std::string line;
      while (std::getline(body, line)) {
        out << indent << "  |" << line << "\n";
      }
    }
  }
  for (const ProgressMeasureRecord& progress : declarations.progress) {
    out << indent << "progress " << text(progress.guard) << " : " << text(progress.measure) << "\n";
  }
  for (const IODeclRecord& io : declarations.ioDeclarations) {
    // Arguments are given only as a count, while the three channel lists are written out in full.
    out << indent << "io " << io.instanceName << " args=" << io.arguments.size()
        << " receive=" << listText(io.receiveChannels) << " send=" << listText(io.sendChannels)
        << " undirected=" << listText(io.undirectedChannels) << "\n";
  }
  for (const GanttChartRecord& chart : declarations.ganttCharts) {
    out << indent << "gantt " << chart.name << " " << frameText(chart.parameters) << "\n";
    for (const GanttMapRecord& entry : chart.mapping) {
      out << indent << "  entry " << frameText(entry.parameters) << " " << text(entry.predicate) << " -> "
          << text(entry.mapping) << "\n";
    }
  }
}

// An edge end is either a location or a branchpoint. The location is preferred, a branchpoint is
// marked with "(branch)", and "?" shows that neither is set.
std::string endName(const LocationRecord* location, const BranchpointRecord* branchpoint) {
  if (location != nullptr) {
    return location->symbol.name();
  }
  return branchpoint != nullptr ? branchpoint->symbol.name() + "(branch)" : "?";
}

// Describes the parameters of a template, instance or instance line. With p bound to 3, q unbound
// and N as the only compile-time symbol it gives " p=3 q free=1 sizes={N}" if the free count is 1.
// The leading space lets callers append it directly.
std::string bindingsText(const InstanceRecord& instance) {
  std::string out;
  // A null frame is treated as having no parameters, so the loop never asks it for a symbol.
  const int32_t parameters = instance.parameterFrame.isNull() ? 0 : instance.parameterFrame.symbolCount();
  for (int32_t i = 0; i < parameters; ++i) {
    const SymbolRef parameter = instance.parameterFrame.symbolAt(i);
    const auto bound = instance.argumentBindings.find(parameter);
    out += " " + parameter.name() + (bound != instance.argumentBindings.end() ? "=" + text(bound->second) : "");
  }
  // By name: the set itself is ordered by symbol identity.
  std::set<std::string> names;
  for (const SymbolRef& symbol : instance.compileTimeSymbols) {
    names.insert(symbol.name());
  }
  std::string symbols;
  for (const std::string& name : names) {
    // The set yields the names in alphabetical order, which makes the text the same from run to
    // run.
    symbols += (symbols.empty() ? "" : ",") + name;
  }
  return out + " free=" + std::to_string(instance.freeParameterCount) + " sizes={" + symbols + "}";
}

}  // namespace

// Writes the whole system as text: globals, templates, instances, processes, priorities, update
// expressions, then errors and warnings. Expected lines in the cases are compared as whole lines,
// so a change of wording or spacing here breaks each case that names such a line.
std::string dumpModel(TimedAutomataSystem& system) {
  std::ostringstream out;
  // The last argument leaves out the first global variable, so it never shows up in a dump.
  // Templates pass false and print all their variables.
  dumpDeclarations(out, system.globals(), "", true);
  for (TemplateRecord& tmpl : system.templateList()) {
    out << (tmpl.isTimedAutomaton ? "template " : "chart ") << tmpl.symbol.name() << " "
        << tmpl.symbol.declaredType().text() << bindingsText(tmpl);
    // Kind, mode and prechart are printed for charts only, on the same line as the name and the
    // bindings.
    if (!tmpl.isTimedAutomaton) {
      out << " kind=" << tmpl.chartKind << " mode=" << tmpl.chartMode
          << " prechart=" << (tmpl.prechartPresent ? "yes" : "no");
    }
    out << "\n";
    dumpDeclarations(out, tmpl.localDeclarations, "  ", false);
    for (const LocationRecord& location : tmpl.locationRecords) {
      out << "  location " << location.symbol.name() << " " << location.symbol.declaredType().text()
          << " inv=" << text(location.invariantExpr) << " rate=" << text(location.expRateExpr) << "\n";
    }
    for (const BranchpointRecord& branchpoint : tmpl.branchpointRecords) {
      out << "  branchpoint " << branchpoint.symbol.name() << "\n";
    }
    // A template without an initial location simply has no "init" line.
    if (!tmpl.initialLocationSymbol.isNull()) {
      out << "  init " << tmpl.initialLocationSymbol.name() << "\n";
    }
    for (const EdgeRecord& edge : tmpl.edgeRecords) {
      // The parts after the two ends appear only when they deviate from the plain case:
      // "uncontrollable" when the edge is not controllable, and an action only when its label is
      // not empty. The remaining fields are always present, with "-" for null.
      out << "  edge " << edge.serial << " " << endName(edge.fromLocation, edge.fromBranchpoint) << "->"
          << endName(edge.toLocation, edge.toBranchpoint) << (edge.isControllable ? "" : " uncontrollable")
          << (edge.actionLabel.empty() ? "" : " action=" + edge.actionLabel)
          << " select=" << frameText(edge.selectFrame) << " guard=" << text(edge.guardExpr)
          << " sync=" << text(edge.syncExpr) << " update=" << text(edge.updateExpr)
          << " prob=" << text(edge.probabilityExpr) << "\n";
    }
    for (const InstanceLineRecord& line : tmpl.instanceLineRecords) {
      // Lines are identified by their index, as an instance line may have no symbol, in which case
      // "-" stands for its name.
      out << "  line " << line.index << " " << (line.symbol.isNull() ? "-" : line.symbol.name()) << bindingsText(line)
          << "\n";
    }
    for (const LscMessageRecord& message : tmpl.messageRecords) {
      // Both ends of a message are read through their pointers, so a recorded message must have a
      // line at each end.
      out << "  message " << message.serial << " " << message.fromLine->index << "->" << message.toLine->index << " at "
          << message.chartLocation << (message.inPrechart ? " prechart" : "") << " label=" << text(message.labelExpr)
          << "\n";
    }
    for (const LscConditionRecord& condition : tmpl.conditionRecords) {
      out << "  condition " << condition.serial << " lines=";
      // Each anchor index is followed by a semicolon, including the last, so anchors 0 and 2 give
      // "lines=0;2;".
      for (const InstanceLineRecord* line : condition.anchorLines) {
        out << line->index << ";";
      }
      out << " at " << condition.chartLocation << (condition.inPrechart ? " prechart" : "")
          << (condition.isHot ? " hot" : " cold") << " label=" << text(condition.labelExpr) << "\n";
    }
    for (const LscUpdateRecord& update : tmpl.updateRecords) {
      out << "  update " << update.serial << " line=" << update.anchorLine->index << " at " << update.chartLocation
          << (update.inPrechart ? " prechart" : "") << " label=" << text(update.labelExpr) << "\n";
    }
  }
  for (const InstanceRecord& instance : system.instanceRecords) {
    // The template name is read through the record pointer, so each instance must refer to its
    // template by the time of the dump.
    out << "instance " << instance.symbol.name() << " of " << instance.templateRecord->symbol.name()
        << bindingsText(instance) << "\n";
  }
  for (const InstanceRecord& instance : system.lscInstanceRecords) {
    out << "chart instance " << instance.symbol.name() << " of " << instance.templateRecord->symbol.name()
        << bindingsText(instance) << "\n";
  }
  for (const InstanceRecord& process : system.processList()) {
    // The priority is looked up by process name, not taken from the process record.
    out << "process " << process.symbol.name() << " " << process.symbol.declaredType().text()
        << " priority=" << system.processPriority(process.symbol.name()) << "\n";
  }
  // The table is also printed by itself, so an entry whose name belongs to no process is still
  // visible.
  for (const auto& [name, level] : system.processPriorityTable) {
    out << "priority " << name << "=" << level << "\n";
  }
  for (const ChanPriorityRecord& group : system.channelPriorities()) {
    out << "chan priority head=" << text(group.headChannel);
    for (const ChanPriorityEntry& entry : group.entries) {
      // Each further channel is preceded by its separator: a head a followed by b with separator
      // "<" gives "head=a <b".
      out << " " << entry.separator << text(entry.channel);
    }
    out << "\n";
  }
  // The two update expressions get a line only when they are set, unlike null fields within a
  // line, which print as "-".
  if (!system.beforeUpdateExpression().isNull()) {
    out << "before " << system.beforeUpdateExpression().text() << "\n";
  }
  if (!system.afterUpdateExpression().isNull()) {
    out << "after " << system.afterUpdateExpression().text() << "\n";
  }
  for (const ErrorRecord& error : system.errorList()) {
    // Errors keep the order of the system's list and carry the start and end offsets, so a case
    // checks the position together with the message.
    out << "error " << error.startOffset << "-" << error.endOffset << " " << error.message << "\n";
  }
  for (const ErrorRecord& warning : system.warningList()) {
    out << "warning " << warning.startOffset << "-" << warning.endOffset << " " << warning.message << "\n";
  }
  return out.str();
}

// Runs the script on the fixture's builder and appends the collected lines to the dump of its
// system. A case can therefore expect a "show" or "bug" line in the same way as a line of the
// model. A second call continues with the state left by the first.
std::string Fixture::run(const std::string& script) {
  const std::vector<std::string> failures = runScript(builder, script);
  std::string result = dumpModel(system);
  for (const std::string& failure : failures) {
    result += failure + "\n";
  }
  return result;
}

// Returns the expected lines that do not occur, in the order in which they were given. Comparison
// is by whole line, including the indent. Order and number of occurrences in the dump do not
// matter, so one line satisfies an expectation that is listed twice.
std::vector<std::string> missingLines(const std::string& dump, const std::vector<std::string>& expected) {
  std::vector<std::string> lines;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  std::vector<std::string> missing;
  for (const std::string& wanted : expected) {
    if (std::find(lines.begin(), lines.end(), wanted) == lines.end()) {
      missing.push_back(wanted);
    }
  }
  return missing;
}

// Checks one case on a fresh fixture, so cases cannot influence each other. The script and the
// full dump are added to every failure, because a missing line alone rarely shows what the builder
// produced instead.
void expectCase(const Case& c) {
  Fixture fixture;
  const std::string dump = fixture.run(c.script);
  EXPECT_THAT(missingLines(dump, c.lines), ::testing::IsEmpty())
      << "case: " << c.name << "\nscript:" << c.script << "\ndump:\n"
      << dump;
  const bool bugExpected =
      std::any_of(c.lines.begin(), c.lines.end(), [](const std::string& line) { return line.rfind("bug ", 0) == 0; });
  if (!bugExpected) {
    // One expected bug line lifts this check for the whole dump. Without one, the prefix must not
    // occur anywhere in it.
    EXPECT_EQ(dump.find("bug "), std::string::npos) << "case: " << c.name << "\nscript:" << c.script << "\ndump:\n"
                                                    << dump;
  }
  // Unlike bugs, script failures cannot be expected: this check applies even if a case lists one
  // among its lines.
  EXPECT_EQ(dump.find("SCRIPT FAILURE"), std::string::npos)
      << "case: " << c.name << "\nscript:" << c.script << "\ndump:\n"
      << dump;
}

}  // namespace builder_test

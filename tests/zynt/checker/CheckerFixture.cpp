/*
 * Builds small models and expressions in memory for a type checker and turns the errors it records
 * back into short readable strings. Symbols are declared first, since parse() resolves names while
 * it reads a prefix text such as "(<= x 5)" and builds the tree from the leaves up. Nodes built
 * here get invented source spans and are filed in nodesBySpan under the span's start. An error
 * record carries just a start offset, so errors() and warnings() go through that map to print the
 * expression blamed. The declarations, the checker and the reports all share the one system
 * object.
 */
#include "CheckerFixture.h"

#include "zynt/model/Statement.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace ZYNT::test {

namespace {

// Pairs a word of the prefix notation with the node kind it builds. The whole word is compared, so
// "<" and "<=" cannot be confused, whatever their order in the table.
struct Operator {
  const char* name;
  NodeKind kind;
};

// Operators of the prefix notation; the operand count is whatever the list
// holds.
const Operator operators[] = {
    {"+", ADD},
    {"-", SUBTRACT},
    {"*", MULTIPLY},
    {"/", DIVIDE},
    {"%", REMAINDER},
    {"&", BITWISE_AND},
    {"|", BITWISE_OR},
    {"^", BITWISE_XOR},
    {"<<", SHIFT_LEFT},
    {">>", SHIFT_RIGHT},
    {"&&", LOGICAL_AND},
    {"||", LOGICAL_OR},
    {"<?", MINIMUM},
    {">?", MAXIMUM},
    {"'", CLOCK_RATE},
    {":", RATIO},
    {"<", LESS},
    {"<=", LESS_EQUAL},
    {"==", EQUAL},
    {"!=", NOT_EQUAL},
    {">=", GREATER_EQUAL},
    {">", GREATER},
    {"!", LOGICAL_NOT},
    {"forall", FOR_ALL},
    {"exists", EXISTS},
    {"sum", SUM_OVER},
    {"=", ASSIGN},
    {"+=", ASSIGN_ADD},
    {"-=", ASSIGN_SUBTRACT},
    {"/=", ASSIGN_DIVIDE},
    {"%=", ASSIGN_REMAINDER},
    {"*=", ASSIGN_MULTIPLY},
    {"&=", ASSIGN_BITWISE_AND},
    {"|=", ASSIGN_BITWISE_OR},
    {"^=", ASSIGN_BITWISE_XOR},
    {"<<=", ASSIGN_SHIFT_LEFT},
    {">>=", ASSIGN_SHIFT_RIGHT},
    {"E<>", EXISTS_EVENTUALLY},
    {"E[]", EXISTS_GLOBALLY},
    {"A<>", ALWAYS_EVENTUALLY},
    {"A[]", ALWAYS_GLOBALLY},
    {"-->", LEADS_TO},
    {"A[U]", ALWAYS_UNTIL},
    {"Pr[]>=", PROBABILITY_BOX_THRESHOLD},
    {"Pr<>>=", PROBABILITY_DIAMOND_THRESHOLD},
    {"Pr[]?", PROBABILITY_BOX_ESTIMATE},
    {"Pr<>?", PROBABILITY_DIAMOND_ESTIMATE},
    {"Pr-cmp", PROBABILITY_COMPARISON},
    {"E[]max", EXPECTED_VALUE},
    {"simulate", SIMULATION_RUNS},
    {"sup", SUPREMUM_QUERY},
    {"inf", INFIMUM_QUERY},
    {"scenario", SCENARIO_CHECK},
    {"mitl", MITL_FORMULA},
    {"[]", ARRAY_INDEXING},
    {"x++", INCREMENT_AFTER},
    {"++x", INCREMENT_BEFORE},
    {"x--", DECREMENT_AFTER},
    {"--x", DECREMENT_BEFORE},
    {"neg", NEGATE},
    {"list", EXPRESSION_LIST},
    {"?:", CONDITIONAL},
    {",", SEQUENCE},
    {"call", FUNCTION_CALL},
    {"sync?", SYNCHRONISATION},
    {"sync!", SYNCHRONISATION},
    {"sync", SYNCHRONISATION},
    {"spec", SPECIFICATION_QUERY},
};

// Parentheses are tokens of their own and whitespace separates the rest, so "(<= x 5)" gives "(",
// "<=", "x", "5", ")", while "x<=5" without spaces stays one word.
std::vector<std::string> tokenize(const std::string& text) {
  std::vector<std::string> tokens;
  std::string current;
  auto flush = [&]() {
    if (!current.empty()) {
      tokens.push_back(current);
      current.clear();
    }
  };
  for (char c : text) {
    if (c == '(' || c == ')') {
      flush();
      tokens.emplace_back(1, c);
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else {
      current += c;
    }
  }
  // A text may end in a bare word, as "x" does, with no delimiter after it to push that word out.
  flush();
  return tokens;
}

}  // namespace

CheckerFixture::CheckerFixture() { scope = system.globals().frame; }

// The bounds become integer literals made without a span, so they are not in nodesBySpan and
// blamed() cannot name them.
type_t CheckerFixture::range(int32_t lower, int32_t upper, NodeKind base) {
  return type_t::makeBounded(basic(base), expression_t::makeInteger(lower), expression_t::makeInteger(upper));
}

// The index type is a range from 0 to n - 1: for n = 3 it runs from 0 to 2.
type_t CheckerFixture::arrayOf(const type_t& element, int32_t n) {
  return type_t::makeArrayType(element, range(0, n - 1));
}

SymbolRef CheckerFixture::declare(const std::string& name, const type_t& type, const expression_t& init) {
  return system.declareVariable(system.globals(), type, name, init).symbol;
}

// Enters the name straight into the given frame instead of going through system.declareVariable as
// declare() does, so there is no initialiser to pass.
SymbolRef CheckerFixture::declareIn(FrameRef frame, const std::string& name, const type_t& type) {
  return frame.declare(name, type, nullptr);
}

// Searches from scope, which starts as the global frame. A misspelt name in a test expression ends
// in an exception that quotes it, not in a null symbol.
SymbolRef CheckerFixture::lookup(const std::string& name) const {
  SymbolRef symbol;
  if (!scope.lookup(name, symbol)) {
    throw std::invalid_argument("no symbol " + name);
  }
  return symbol;
}

// Spans are 5 long and start 10 apart: after s to s + 5 comes s + 10 to s + 15. They never
// overlap, so a start identifies one node; they say nothing about positions in the parsed text.
SourceSpan CheckerFixture::freshSpan() {
  const SourceSpan span(nextSpan, nextSpan + 5);
  nextSpan += 10;
  return span;
}

// Picks the factory by the number of operands. Parsed operands took their spans earlier, so in "(+
// x 1)" x starts at s, 1 at s + 10 and the sum at s + 20. Without operands the type argument is
// not used.
expression_t CheckerFixture::node(NodeKind kind, const std::vector<expression_t>& operands, const type_t& type) {
  const SourceSpan span = freshSpan();
  expression_t e;
  // These kinds take any number of operands. A list of one element would otherwise be built as a
  // unary node, so the switch is given 4 to send them to the default case.
  const bool variadic = kind == EXPRESSION_LIST || kind == FUNCTION_CALL || kind == SIMULATION_RUNS;
  switch (variadic ? 4 : operands.size()) {
    case 0:
      e = expression_t::makeNode(kind, span);
      break;
    case 1:
      e = expression_t::makeUnary(kind, operands[0], span, type);
      break;
    case 2:
      e = expression_t::makeBinary(kind, operands[0], operands[1], span, type);
      break;
    case 3:
      e = expression_t::makeTernary(kind, operands[0], operands[1], operands[2], span, type);
      break;
    default:
      e = expression_t::makeVariadic(kind, operands, span, type);
      break;
  }
  nodesBySpan[span.start] = e;
  return e;
}

// The text must hold exactly one expression: "x y" is refused for its trailing word, and an empty
// text fails in parseAt. A missing ")" surfaces as std::out_of_range from tokens.at, not as
// std::invalid_argument.
expression_t CheckerFixture::parse(const std::string& text) {
  const std::vector<std::string> tokens = tokenize(text);
  size_t at = 0;
  expression_t e = parseAt(tokens, at);
  if (at != tokens.size()) {
    throw std::invalid_argument("trailing text in " + text);
  }
  return e;
}

// Recursive descent over the tokens. The cursor is shared by all levels, and each call leaves it
// just past the expression it read, which is where the caller goes on.
expression_t CheckerFixture::parseAt(const std::vector<std::string>& tokens, size_t& at) {
  if (at >= tokens.size()) {
    throw std::invalid_argument("unexpected end");
  }
  const std::string token = tokens[at++];
  if (token != "(") {
    const SourceSpan span = freshSpan();
    expression_t e;
    // Just a leading digit makes a number, so "-5" would be looked up as a symbol; a negative
    // value is written "(neg 5)". A dot in the token makes it a real.
    if (std::isdigit(static_cast<unsigned char>(token[0]))) {
      if (token.find('.') != std::string::npos) {
        e = expression_t::makeReal(std::strtod(token.c_str(), nullptr), span);
      } else {
        e = expression_t::makeInteger(std::atoi(token.c_str()), span);
      }
    } else if (token == "true" || token == "false") {
      e = expression_t::makeInteger(token == "true" ? 1 : 0, span);
      // The literal is made as integer 1 or 0, and its type is then replaced so that it counts as
      // a boolean.
      e.setValueType(basic(TYPE_BOOL));
    } else if (token == "deadlock") {
      e = expression_t::makeDeadlockPredicate(span);
    } else {
      e = expression_t::makeIdentifier(lookup(token), span);
    }
    nodesBySpan[span.start] = e;
    return e;
  }
  const std::string name = tokens.at(at++);
  if (name == "field") {
    // (field label value): an element of an initialiser list named by
    // its field, labelled as the builder labels it.
    const std::string label = tokens.at(at++);
    expression_t value = parseAt(tokens, at);
    ++at;  // ")"
    // The label travels in the value's type up to the enclosing list, which turns it into a field
    // name and puts the bare type back.
    value.setValueType(type_t::makeLabelled(value.valueType(), label));
    return value;
  }
  std::vector<expression_t> operands;
  // Nested expressions consume their own closing parenthesis, so a ")" seen here ends this one.
  while (tokens.at(at) != ")") {
    operands.push_back(parseAt(tokens, at));
  }
  ++at;
  if (name == "sync?" || name == "sync!" || name == "sync") {
    // makeSynchronisation needs a direction, which node() has no way to pass, so the span and the
    // map entry are made by hand here.
    const SourceSpan span = freshSpan();
    const int32_t direction = name == "sync?" ? 0 : name == "sync!" ? 1 : 2;
    expression_t e = expression_t::makeSynchronisation(operands.at(0), direction, span);
    nodesBySpan[span.start] = e;
    return e;
  }
  if (name == "call") {
    // The builder gives a call its function's return type.
    const type_t function = operands.at(0).valueType();
    // The callee is operand 0 and its type's child 0 is the return type: "(call f 1)" gets the
    // type f returns. A callee type without children leaves the call with an empty type.
    return node(FUNCTION_CALL, operands, function.childCount() > 0 ? function[0] : type_t());
  }
  if (name == "list") {
    // As the builder makes initialiser lists: a record type of the
    // elements' types labelled with their field names (empty for a
    // positional element); the elements themselves carry no label.
    std::vector<type_t> fields;
    std::vector<std::string> names;
    // By reference, because a labelled element has its type replaced in operands before the list
    // is built. "(list (field a 1) 2)" yields the names "a" and "", and both elements end up
    // unlabelled.
    for (expression_t& element : operands) {
      const type_t t = element.valueType();
      if (t.nodeKind() == TYPE_LABEL) {
        fields.push_back(t[0]);
        names.push_back(t.childName(0));
        element.setValueType(t[0]);
      } else {
        fields.push_back(t);
        names.emplace_back();
      }
    }
    return node(EXPRESSION_LIST, operands, type_t::makeStructType(fields, names));
  }
  for (const Operator& op : operators) {
    if (name == op.name) {
      // No type is given, so typing the operator is left to the checker. A single operand does not
      // change the kind: "(- x)" is a unary SUBTRACT, and "neg" is the word for NEGATE.
      return node(op.kind, operands);
    }
  }
  throw std::invalid_argument("unknown operator " + name);
}

// The parameters go, in the same order, into the function's type and into a new child of the
// global frame. scope is not moved, so parse() does not find them until scope is set to that
// frame.
FunctionRecord& CheckerFixture::defineFunction(const std::string& name, const type_t& returnType,
                                               const std::vector<std::pair<std::string, type_t>>& parameters) {
  FrameRef frame = FrameRef::createChild(system.globals().frame);
  std::vector<type_t> types;
  std::vector<std::string> names;
  for (const auto& [parameter, type] : parameters) {
    frame.declare(parameter, type, nullptr);
    types.push_back(type);
    names.push_back(parameter);
  }
  FunctionRecord* function = nullptr;
  system.declareFunction(system.globals(), type_t::makeFunctionType(returnType, types, names), name, function);
  // The body uses the parameters' own frame, so locals added by declareLocal() land beside the
  // parameters.
  function->body = new BlockStatement(frame);
  return *function;
}

// The function needs a body already, as defineFunction() gives it, because the body's frame
// receives the variable.
VariableRecord& CheckerFixture::declareLocal(FunctionRecord& function, const std::string& name, const type_t& type,
                                             const expression_t& init) {
  return system.declareVariableIn(function, function.body->frame, type, name, init);
}

TemplateRecord& CheckerFixture::defineTemplate(const std::string& name,
                                               const std::vector<std::pair<std::string, type_t>>& parameters) {
  FrameRef frame = FrameRef::createChild(system.globals().frame);
  for (const auto& [parameter, type] : parameters) {
    frame.declare(parameter, type, nullptr);
  }
  return system.appendTemplate(name, frame, true);
}

// Gives raw start offsets, which also tells apart errors at nodes that print alike.
std::vector<std::string> CheckerFixture::errorPositions() const {
  std::vector<std::string> out;
  for (const ErrorRecord& record : system.errorRecords) {
    out.push_back(record.message + " @ " + std::to_string(record.startOffset));
  }
  return out;
}

// Made on the first call and kept, so later calls go on with the same checker and whatever state
// it holds.
TypeChecker& CheckerFixture::checker() {
  if (!current) {
    current = std::make_unique<TypeChecker>(system);
  }
  return *current;
}

// Only an exact start matches: an offset inside a span, or one that belongs to no node built here,
// gives "-".
std::string CheckerFixture::blamed(int32_t start) const {
  const auto found = nodesBySpan.find(start);
  if (found == nodesBySpan.end()) {
    return "-";
  }
  // Quantifiers and simulations are named by their kind: how their bound
  // type or run bound prints is the printer's business.
  switch (found->second.nodeKind()) {
    case FOR_ALL:
      return "<forall>";
    case EXISTS:
      return "<exists>";
    case SUM_OVER:
      return "<sum>";
    case SIMULATION_RUNS:
      return "<simulate>";
    default:
      break;
  }
  try {
    return found->second.text();
  } catch (const std::exception&) {
    // Printing a node may throw; the kind number then stands in, so a report still lists the
    // error.
    return "kind " + std::to_string(found->second.nodeKind());
  }
}

// Runs and clears nothing: it lists what system has recorded so far, in that order, so the checker
// must have run before.
std::vector<std::string> CheckerFixture::errors() const {
  std::vector<std::string> out;
  for (const ErrorRecord& record : system.errorRecords) {
    out.push_back(record.message + " @ " + blamed(record.startOffset));
  }
  return out;
}

std::vector<std::string> CheckerFixture::warnings() const {
  std::vector<std::string> out;
  for (const ErrorRecord& record : system.warningRecords) {
    out.push_back(record.message + " @ " + blamed(record.startOffset));
  }
  return out;
}

std::string CheckerFixture::typeName(const expression_t& e) {
  type_t t = e.isNull() ? type_t() : e.valueType();
  // Peels off constant, range, label, reference and prefix wrappers through child 0, so a constant
  // bounded integer is named "int". The child count is tested first, since a wrapper without
  // children has nothing to step into.
  while (!t.isNull() && t.childCount() > 0 &&
         (t.nodeKind() == CONSTANT_VALUE || t.nodeKind() == TYPE_RANGE || t.nodeKind() == TYPE_LABEL ||
          t.nodeKind() == TYPE_REF || t.nodeKind() == PREFIX_META || t.nodeKind() == PREFIX_URGENT ||
          t.nodeKind() == PREFIX_BROADCAST || t.nodeKind() == PREFIX_COMMITTED)) {
    t = t[0];
  }
  switch (t.nodeKind()) {
    case TYPE_UNKNOWN:
      return "untyped";
    case TYPE_INT:
      return "int";
    case TYPE_BOOL:
      return "bool";
    case TYPE_CLOCK:
      return "clock";
    case TYPE_DIFF:
      return "diff";
    case TYPE_REAL:
      return "real";
    // CLOCK_RATE and RATIO are operators in the table above and serve here as kinds of types too.
    case CLOCK_RATE:
      return "rate";
    case RATIO:
      return "fraction";
    case TYPE_INVARIANT:
      return "invariant";
    case TYPE_RATE_INVARIANT:
      return "rate-invariant";
    case TYPE_GUARD:
      return "guard";
    case TYPE_CONSTRAINT:
      return "constraint";
    case TYPE_FORMULA:
      return "formula";
    case TYPE_COST:
      return "cost";
    case TYPE_CHANNEL:
      return "channel";
    default:
      // Kinds without a name above print as their enum number, so a test that expects one depends
      // on the order of NodeKind.
      return "kind " + std::to_string(t.nodeKind());
  }
}

}  // namespace ZYNT::test

#include "zynt/load/ModelEntryPoints.h"

#include "zynt/checker/TypeChecker.h"
#include "zynt/model/Exceptions.h"
#include "zynt/reader/ExpressionBuilder.h"
#include "zynt/reader/ParserFrontEnd.h"
#include "zynt/reader/Scanner.h"
#include "zynt/reader/SystemBuilder.h"
#include "zynt/reader/XmlReader.h"

namespace ZYNT {

namespace {

// The whole model is checked once: constructing the checker evaluates the
// compile-time values and types the before and after updates, the walk does
// the rest.
void checkModel(TimedAutomataSystem& system) {
  TypeChecker checker(system);
  system.walk(checker);
}

// Runs a parse; a builder failure that ends it is reported as an error at
// the builder's current span instead of leaving the entry.
template <typename Parse>
void parseReportingFailures(AbstractBuilder& builder, Parse&& parse) {
  try {
    parse();
  } catch (const TypeException& e) {
    builder.errorf("%s", e.what());
  } catch (const NotSupportedException& e) {
    builder.errorf("%s", e.what());
  }
}

}  // namespace

// Document positions restart whenever a model is read, so the running
// position may lie below the texts this model already holds (another model
// was read since). A text read into the model must come after them: the
// model's position table only grows.
void continueAfterModelTexts(ParserBuilder& builder, const TimedAutomataSystem& system) {
  if (system.positionTable.empty()) {
    return;
  }
  const int64_t last = system.positionTable.lastPosition();
  const int64_t current = currentSourcePosition();
  if (current < last) {
    advancePosition(&builder, int32_t(last - current));
  }
}

int loadXmlModelBuffer(const char* document, TimedAutomataSystem& system, bool newSyntax) {
  SystemBuilder builder(system);
  const int result = readXmlDocumentBuffer(document, &builder, newSyntax);
  if (result == 0 && !system.anyErrors()) {
    checkModel(system);
  }
  return result;
}

int loadXmlModelFile(const char* path, TimedAutomataSystem& system, bool newSyntax) {
  SystemBuilder builder(system);
  const int result = readXmlDocumentFile(path, &builder, newSyntax);
  if (result == 0 && !system.anyErrors()) {
    checkModel(system);
  }
  return result;
}

bool loadTextModelBuffer(const char* text, TimedAutomataSystem& system, bool newSyntax) {
  SystemBuilder builder(system);
  parseReportingFailures(builder, [&] { parseDocumentText(text != nullptr ? text : "", &builder, newSyntax); });
  if (!system.anyErrors()) {
    checkModel(system);
  }
  return !system.anyErrors();
}

bool loadTextModelFile(std::FILE* stream, TimedAutomataSystem& system, bool newSyntax) {
  SystemBuilder builder(system);
  parseReportingFailures(builder, [&] { parseDocumentFile(stream, &builder, newSyntax); });
  if (!system.anyErrors()) {
    checkModel(system);
  }
  return !system.anyErrors();
}

expression_t checkExpressionText(const char* text, TimedAutomataSystem& system, bool newSyntax) {
  ExpressionBuilder builder(system);
  parseReportingFailures(builder, [&] {
    continueAfterModelTexts(builder, system);
    parseLabelText(text != nullptr ? text : "", &builder, newSyntax, SYNTAX_EXPRESSION, "");
  });
  expression_t result;
  if (!builder.expressionStack.empty()) {
    result = builder.expressionStack.top();
  }
  if (!system.anyErrors() && !result.isNull()) {
    TypeChecker checker(system);
    checker.typeExpression(result);
  }
  return result;
}

}  // namespace ZYNT

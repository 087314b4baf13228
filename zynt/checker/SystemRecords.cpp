// Processes, instances, channel priorities, IO declarations, progress
// measures, Gantt charts and scenario labels.

#include "zynt/checker/SymbolWalks.h"
#include "zynt/checker/TypeChecker.h"
#include "zynt/checker/TypeClasses.h"

namespace ZYNT {

namespace {

// The builders wrap a parameter's declared type in reference and constant
// nodes that carry no position; an error about the type is shown at the
// first node down the wrapping that the text placed. The walk takes each
// node's own first child: type_t::child looks through the wrappers to the
// children of the type inside (a range's base, which a plain `int` shares
// unplaced; none at all for `bool`).
SourceSpan spanOfParameterType(type_t type) {
  // Besides a placed node, the walk can end at an unplaced one without children, so the answer may
  // still be an unset span.
  while (!type.isNull() && type.sourceSpan().isUnset() && type.childCount() > 0) {
    type = type[0];
  }
  return type.isNull() ? SourceSpan() : type.sourceSpan();
}

}  // namespace

// Free parameters are the first freeParameterCount symbols of the frame; onInstance handles the
// bound ones that follow. The two tests below are independent, so one parameter can get both
// errors.
void TypeChecker::onProcess(InstanceRecord& process) {
  const FrameRef& parameters = process.parameterFrame;
  // The null test comes first because the loop condition is evaluated before each step, and
  // symbolCount is only asked of a frame that exists.
  for (int32_t i = 0; !parameters.isNull() && i < process.freeParameterCount && i < parameters.symbolCount(); ++i) {
    const SymbolRef parameter = parameters.symbolAt(i);
    const type_t type = parameter.declaredType();
    const SourceSpan span = spanOfParameterType(type);
    // A free parameter makes one process per value: it needs a finite,
    // value-passed domain.
    if ((!type.hasKind(TYPE_SCALAR) && !type.hasKind(TYPE_RANGE)) || type.hasKind(TYPE_REF)) {
      reportError(span, "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
    }
    if (process.compileTimeSymbols.count(parameter) != 0) {
      reportError(span,
                  "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                  "declaration_or_select_expression");
    }
  }
}

// Verifies the declared types under the instance's type, then takes each bound argument through
// typing, side effects and compatibility in that order. The first stage that fails ends the work
// on that argument, so a later message never piles up on an earlier one.
void TypeChecker::onInstance(InstanceRecord& instance) {
  const type_t type = instance.symbol.declaredType();
  for (int32_t i = 0; !type.isNull() && i < type.childCount(); ++i) {
    verifyTypeDeclaration(type[i], false);
  }
  const FrameRef& parameters = instance.parameterFrame;
  if (parameters.isNull()) {
    return;
  }
  // Bound parameters start right after the free ones. With 2 free parameters and 3 arguments the
  // loop visits frame positions 2, 3 and 4, and the symbolCount test cuts it short if the frame
  // has fewer.
  const int32_t first = instance.freeParameterCount;
  for (int32_t i = first; i < first + instance.argumentCount && i < parameters.symbolCount(); ++i) {
    const SymbolRef parameter = parameters.symbolAt(i);
    const auto binding = instance.argumentBindings.find(parameter);
    if (binding == instance.argumentBindings.end()) {
      continue;
    }
    expression_t argument = binding->second;
    // A failed typing has already recorded its error, and the argument's type cannot be relied on
    // after it.
    if (argument.isNull() || !typeExpression(argument)) {
      continue;
    }
    if (writesSomeSymbol(argument)) {
      reportError(argument, "$Argument_must_be_side-effect_free");
      continue;
    }
    // Parameters are bound before the model runs: to values known then,
    // or, for non-constant references, to single places with computable
    // indices.
    const type_t parameterType = parameter.declaredType();
    const bool isRef = parameterType.hasKind(TYPE_REF);
    // The type is tested for null before it is asked whether it is constant; a null type counts as
    // not constant.
    const bool isConst = !parameterType.isNull() && parameterType.denotesConstant();
    bool rejected;
    if (isRef && isConst) {
      rejected = !isConstantAtCompileTime(argument);
    } else if (isRef) {
      rejected = !isUniqueReference(argument);
    } else {
      rejected = !isConstantAtCompileTime(argument);
    }
    // Both causes share one message: the argument is not known early enough, or its type does not
    // fit the parameter. The type is only compared when the first test passed.
    if (rejected || !isParameterCompatible(parameterType, argument)) {
      reportError(argument, "$Incompatible_argument");
    }
  }
}

// A channel expression of a priority or IO declaration: a channel, or an
// array of channels, with indices known before the model runs.
void TypeChecker::checkChannelReference(const expression_t& e) {
  if (e.isNull() || !typeExpression(e)) {
    return;
  }
  // Strips one array layer per turn, so a reference to a whole two-dimensional channel array is
  // accepted just as a single channel is.
  type_t element = e.valueType();
  while (element.hasKind(ARRAY_INDEXING)) {
    element = element.elementOf();
  }
  if (!element.hasKind(TYPE_CHANNEL)) {
    reportError(e, "$Channel_expected");
  }
  // Goes from the last index to the first: for c[i][j] the outer node holds j as operand 1 and
  // c[i] as operand 0, so j is looked at before i. A plain name has no indexing node and skips the
  // loop.
  for (expression_t level = e; !level.isNull() && level.nodeKind() == ARRAY_INDEXING; level = level.operand(0)) {
    const expression_t& index = level.operand(1);
    if (!isConstantAtCompileTime(index)) {
      reportError(index, "$Must_be_computable_at_compile_time");
    } else if (writesSomeSymbol(e)) {
      reportError(index, "$Index_must_be_side-effect_free");
    }
  }
}

void TypeChecker::onSystemEnd(TimedAutomataSystem& checked) {
  for (ChanPriorityRecord& group : checked.channelPriorities()) {
    checkChannelReference(group.headChannel);  // null stands for default
    for (ChanPriorityEntry& entry : group.entries) {
      checkChannelReference(entry.channel);
    }
  }
}

// Checks the arguments as integers computable at compile time, folds the kinds of channel used
// into syncKind, and then checks the directed channels.
void TypeChecker::onIODeclaration(IODeclRecord& declaration) {
  for (expression_t& argument : declaration.arguments) {
    if (argument.isNull() || !typeExpression(argument)) {
      continue;
    }
    if (argument.valueType().hasKind(TYPE_INT)) {
      if (!isConstantAtCompileTime(argument)) {
        reportError(argument, "$Must_be_computable_at_compile_time");
      } else if (writesSomeSymbol(argument)) {
        reportError(argument, "$Index_must_be_side-effect_free");
      }
    } else {
      reportError(argument, "$Integer_expected");
    }
  }

  const bool directed = !declaration.receiveChannels.empty() || !declaration.sendChannels.empty();
  const bool undirected = !declaration.undirectedChannels.empty();
  bool mixed = false;
  // syncKind carries over between declarations. From 0, a declaration with only receive or send
  // channels gives 1 and one with only undirected channels gives 2; having both gives -1 at once.
  // If a later declaration brings undirected channels while the kind is 1, mixed is set and the
  // kind drops to -1, which this switch never leaves.
  switch (syncKind) {
    case 0:
      if (directed) {
        syncKind = undirected ? -1 : 1;
        mixed = undirected;
      } else if (undirected) {
        syncKind = 2;
      }
      break;
    case 1:
      mixed = undirected;
      break;
    case 2:
      mixed = directed;
      break;
    default:
      mixed = true;
      break;
  }
  if (mixed) {
    syncKind = -1;
    reportError(SourceSpan(), "$CSP_and_IO_synchronisations_cannot_be_mixed");
  }
  // Copied to the model after the switch and the mixed test, so the model sees the merged kind,
  // including -1.
  system->syncStyle = syncKind;

  for (const expression_t& channel : declaration.receiveChannels) {
    checkChannelReference(channel);
  }
  for (const expression_t& channel : declaration.sendChannels) {
    checkChannelReference(channel);
  }
}

void TypeChecker::onProgressMeasure(ProgressMeasureRecord& progress) {
  typeExpression(progress.guard);
  typeExpression(progress.measure);
  if (!progress.guard.isNull() && !hasIntegralType(progress.guard)) {
    reportError(progress.guard, "$Progress_guard_must_evaluate_to_a_boolean");
  }
  if (!progress.measure.isNull() && !hasIntegralType(progress.measure)) {
    reportError(progress.measure, "$Progress_measure_must_evaluate_to_a_value");
  }
}

void TypeChecker::onGanttChart(GanttChartRecord& chart) {
  // Shared by the chart's own parameters and those of each mapping entry. An entry's parameter
  // types are verified before its predicate and mapping are typed, which also fixes the order of
  // errors.
  auto verifyFrame = [this](const FrameRef& frame) {
    for (int32_t i = 0; !frame.isNull() && i < frame.symbolCount(); ++i) {
      verifyTypeDeclaration(frame.symbolAt(i).declaredType(), false);
    }
  };
  verifyFrame(chart.parameters);
  for (GanttMapRecord& entry : chart.mapping) {
    verifyFrame(entry.parameters);
    typeExpression(entry.predicate);
    if (!entry.predicate.isNull()) {
      const type_t type = entry.predicate.valueType();
      // A predicate may be integral or have a constraint, guard or invariant type, whereas the
      // mapping below must be integral.
      if (!hasIntegralType(entry.predicate) && !type.hasKind(TYPE_CONSTRAINT) && !type.hasKind(TYPE_GUARD) &&
          !type.hasKind(TYPE_INVARIANT)) {
        reportError(entry.predicate, "$Boolean_expected");
      }
    }
    typeExpression(entry.mapping);
    if (!entry.mapping.isNull() && !hasIntegralType(entry.mapping)) {
      reportError(entry.mapping, "$Integer_expected");
    }
  }
}

void TypeChecker::onInstanceLine(InstanceLineRecord&) {
  // Instance lines of scenario charts are not checked.
}

void TypeChecker::onLscMessage(LscMessageRecord& message) {
  const expression_t label = message.labelExpr;
  if (label.isNull() || !typeExpression(label)) {
    return;
  }
  // The channel is the label's first operand. A label without operands yields a null handle here,
  // and the error is then placed on the label itself.
  const expression_t channel = label.operandCount() > 0 ? label.operand(0) : expression_t();
  if (channel.isNull() || !channel.valueType().hasKind(TYPE_CHANNEL)) {
    reportError(channel.isNull() ? label : channel, "$Channel_expected");
  } else if (writesSomeSymbol(label)) {
    reportError(label, "$Message_must_be_side-effect_free");
  }
}

void TypeChecker::onLscCondition(LscConditionRecord& condition) {
  const expression_t label = condition.labelExpr;
  if (label.isNull() || !typeExpression(label)) {
    return;
  }
  const type_t type = label.valueType();
  // Only these four kinds are accepted; side effects are looked for only once the type has passed,
  // so a label gets at most one of the two errors.
  if (!type.hasKind(TYPE_GUARD) && !type.hasKind(TYPE_INVARIANT) && !type.hasKind(TYPE_INT) &&
      !type.hasKind(TYPE_BOOL)) {
    reportError(label, "$Expression_of_type " + type.text() + " $cannot_be_used_as_a_condition");
  } else if (writesSomeSymbol(label)) {
    reportError(label, "$Condition_must_be_side-effect_free");
  }
}

void TypeChecker::onLscUpdate(LscUpdateRecord& update) {
  // checkAssignmentExpression does the typing and records the errors itself, so its answer is not
  // needed.
  if (!update.labelExpr.isNull()) {
    checkAssignmentExpression(update.labelExpr);
  }
}

}  // namespace ZYNT

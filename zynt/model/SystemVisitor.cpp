/*
 * Walks a parsed model and hands its records to a visitor in a fixed order: global declarations,
 * templates with their contents, processes and instances, then IO, progress and chart records. The
 * global frame is read twice, so that processes and instances come after the templates. A symbol's
 * type kind decides which record its untyped user data is cast to, so the two must agree.
 */
#include "zynt/model/SystemVisitor.h"

namespace ZYNT {

void visitDeclarationsFrame(SystemVisitor& visitor, const FrameRef& frame) {
  for (int32_t i = 0; i < frame.symbolCount(); ++i) {
    SymbolRef symbol = frame.symbolAt(i);
    type_t declared = symbol.declaredType();
    // Tested before the data check, so a type name is reported even when its symbol has no record.
    if (declared.nodeKind() == TYPE_DEF) {
      visitor.onTypedef(symbol);
      continue;
    }
    // Qualifiers and array levels are stripped: a const int[3][2] ends at int and is reported as
    // one variable.
    type_t t = declared.elementType();
    void* data = symbol.userData();
    if (data != nullptr && (t.hasKind(TYPE_INT) || t.hasKind(TYPE_BOOL) || t.hasKind(TYPE_CLOCK) ||
                            t.hasKind(TYPE_CHANNEL) || t.hasKind(TYPE_SCALAR) || t.nodeKind() == TYPE_STRUCT)) {
      visitor.onVariable(*static_cast<VariableRecord*>(data));
      continue;
    }
    if (data == nullptr) {
      continue;
    }
    if (t.hasKind(TYPE_LOCATION)) {
      visitor.onLocation(*static_cast<LocationRecord*>(data));
    } else if (t.hasKind(TYPE_FUNCTION)) {
      visitor.onFunction(*static_cast<FunctionRecord*>(data));
    } else if (t.hasKind(TYPE_INSTANCE_LINE)) {
      // The pointer becomes the InstanceRecord base before the downcast, because a direct cast
      // from void* would skip any base offset.
      visitor.onInstanceLine(*static_cast<InstanceLineRecord*>(static_cast<InstanceRecord*>(data)));
    }
  }
}

void TimedAutomataSystem::walk(SystemVisitor& visitor) {
  visitor.onSystemStart(*this);
  visitDeclarationsFrame(visitor, globalDeclarations.frame);
  for (TemplateRecord& t : templateRecords) {
    // A false answer skips onTemplateEnd as well as the contents, so start and end calls need not
    // pair up.
    if (!visitor.onTemplateStart(t)) {
      continue;
    }
    visitDeclarationsFrame(visitor, t.localDeclarations.frame);
    for (EdgeRecord& e : t.edgeRecords) {
      visitor.onEdge(e);
    }
    for (LscMessageRecord& m : t.messageRecords) {
      visitor.onLscMessage(m);
    }
    for (LscUpdateRecord& u : t.updateRecords) {
      visitor.onLscUpdate(u);
    }
    for (LscConditionRecord& c : t.conditionRecords) {
      visitor.onLscCondition(c);
    }
    visitor.onTemplateEnd(t);
  }
  const FrameRef& globalFrame = globalDeclarations.frame;
  for (int32_t i = 0; i < globalFrame.symbolCount(); ++i) {
    SymbolRef symbol = globalFrame.symbolAt(i);
    type_t t = symbol.declaredType().elementType();
    void* data = symbol.userData();
    if (data == nullptr) {
      continue;
    }
    if (t.hasKind(TYPE_PROCESS) || t.hasKind(TYPE_PROCESS_COPY)) {
      visitor.onProcess(*static_cast<InstanceRecord*>(data));
    } else if (t.hasKind(TYPE_INSTANCE) || t.hasKind(TYPE_LSC_INSTANCE)) {
      visitor.onInstance(*static_cast<InstanceRecord*>(data));
    }
  }
  for (IODeclRecord& io : globalDeclarations.ioDeclarations) {
    visitor.onIODeclaration(io);
  }
  for (ProgressMeasureRecord& p : globalDeclarations.progress) {
    visitor.onProgressMeasure(p);
  }
  for (GanttChartRecord& g : globalDeclarations.ganttCharts) {
    visitor.onGanttChart(g);
  }
  visitor.onSystemEnd(*this);
}

}  // namespace ZYNT

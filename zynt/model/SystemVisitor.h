#pragma once

// The visitors of a whole parsed model and of one scope frame.

#include "zynt/model/Declarations.h"
#include "zynt/model/Symbols.h"
#include "zynt/model/System.h"

namespace ZYNT {

// The visitor of a whole parsed model (TimedAutomataSystem::walk). Every
// operation does nothing by default; onTemplateStart answers whether to visit
// the template's contents. Records are passed by reference into the model.
class SystemVisitor {
 public:
  virtual ~SystemVisitor() = default;
  virtual void onSystemStart(TimedAutomataSystem&) {}
  virtual void onSystemEnd(TimedAutomataSystem&) {}
  virtual void onVariable(VariableRecord&) {}
  virtual bool onTemplateStart(TemplateRecord&) { return true; }
  virtual void onTemplateEnd(TemplateRecord&) {}
  virtual void onLocation(LocationRecord&) {}
  virtual void onEdge(EdgeRecord&) {}
  virtual void onInstance(InstanceRecord&) {}
  virtual void onProcess(InstanceRecord&) {}
  virtual void onFunction(FunctionRecord&) {}
  virtual void onTypedef(SymbolRef) {}
  virtual void onIODeclaration(IODeclRecord&) {}
  virtual void onProgressMeasure(ProgressMeasureRecord&) {}
  virtual void onGanttChart(GanttChartRecord&) {}
  virtual void onInstanceLine(InstanceLineRecord&) {}
  virtual void onLscMessage(LscMessageRecord&) {}
  virtual void onLscCondition(LscConditionRecord&) {}
  virtual void onLscUpdate(LscUpdateRecord&) {}
};

// Visits the symbols of one scope frame: type names, variables (int, bool,
// clock, channel, scalar and record element types, with a record),
// locations, functions and instance lines, in frame order.
void visitDeclarationsFrame(SystemVisitor& visitor, const FrameRef& frame);

}  // namespace ZYNT

#pragma once
// Scenario translation: a scenario query over a live sequence chart is
// checked by adding an observer process, built from the chart's cuts, to a
// copy of the model and instrumenting the processes it watches.
//
// Map (each header states its contracts):
//   lsc/Translator.h   the translator, a model builder: model preparation
//                      (process mapping, explicit processes for families,
//                      private templates), the observer template and its
//                      locations and edges from the chart's cuts, and the
//                      expression helpers of its passes; Composer, the
//                      translator the verification driver creates
//   lsc/ObserverCompletion.cpp  self-loops, condition exits, prechart
//                      aborts, invariant restart, the error location
//   lsc/Instrumentation.cpp     channel copies, split send edges, flags,
//                      source and destination updates, translate
#include "lsc/Translator.h"

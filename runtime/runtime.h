#pragma once
// The runtime model: the compiled network of timed automata that every
// engine reads, and the states they explore. Its map, from the bottom up:
//
//   errors            (RuntimeErrors.h)     RuntimeError, the empty initial
//                                           state, failed evaluations and
//                                           compile errors with their spans
//   state interface   (PublicState.h)       how expressions read and write
//                                           any state or decorator
//   expressions       (Expression.h, ExpressionVisitor.h)
//                                           counted runtime expressions and
//                                           their post-order walk
//     variables       (Variable.h)          state, meta, bit, static, clock,
//                                           location and constant cells
//     clock constraints (ClockConstraints.h) conjunctions, disjunctions,
//                                           sums, suprema and infima of
//                                           clock differences
//     extrapolation   (ExtrapolationInfo.h) the clock constants of the
//                                           extrapolations
//     temporal formulas (MitlExpr.h)        immutable, shared trees of
//                                           MITL formulas and their visitor
//   model             (Location.h, Edge.h, Process.h, System.h,
//                      ModelVisitor.h)      locations in one store, edges,
//                                           processes with their set-up, the
//                                           system with its registration,
//                                           flags and state pool
//     channels        (ChannelTable.h)      the process-wide channel table
//     tuples          (EdgeTupleTable.h, ChainedHashTable.h)
//                                           interned transitions
//     priorities      (ChannelPriorities.h) the channel-priority relation
//   states            (IntArray.h, DiscreteState.h, ConcreteState.h,
//                      SymbolicState.h)     locations and variables, plus
//                                           clock readings or a federation;
//                                           symbolic states are pooled per
//                                           system; the urgency tests
//   decorators        (StateDecorators.h, StepBackRecorder.h)
//                                           states wrapped to buffer, hold
//                                           back or record what expressions
//                                           do; the predecessor zone of a
//                                           transition
//   text forms        (StateText.h)         the protocol form of a symbolic
//                                           state, diagnostic forms, clock
//                                           names for the zone printers
//
// The system and its states are used on one thread. The channel table, the
// edge-tuple table, the hidden clock and the state cost function are
// process-wide; the driver resets them when it drops a model.

#include "runtime/ChainedHashTable.h"
#include "runtime/ChannelPriorities.h"
#include "runtime/ChannelTable.h"
#include "runtime/ClockConstraints.h"
#include "runtime/ConcreteState.h"
#include "runtime/DiscreteState.h"
#include "runtime/Edge.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/Expression.h"
#include "runtime/ExpressionVisitor.h"
#include "runtime/ExtrapolationInfo.h"
#include "runtime/IntArray.h"
#include "runtime/Location.h"
#include "runtime/MitlExpr.h"
#include "runtime/ModelVisitor.h"
#include "runtime/Process.h"
#include "runtime/PublicState.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/StateDecorators.h"
#include "runtime/StateText.h"
#include "runtime/StepBackRecorder.h"
#include "runtime/SymbolicState.h"
#include "runtime/System.h"
#include "runtime/Variable.h"

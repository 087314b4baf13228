#pragma once
// The stage framework (namespace pipeline): the stages from which every
// exploration and simulation engine is assembled, and the setting keys they
// share. It builds on the foundation library (base/: counted objects). Its
// headers, each on the ones before it:
//
//   stage.h                  Connectable, Sink, Source, Generator, Filter,
//                            AbstractFilter: the interfaces and the order in
//                            which a pipeline is built, run and destroyed
//   keys.h                   the setting keys (verifier::, base::), each typed
//                            with its value, and take()/give() to read and
//                            give settings
//   ConnectableCollection.h  an owning group of stages that broadcasts
//                            prepare, finish and set
//   CompoundFilter.h         a filter that owns its inner stages
//   Buffer.h                 the waiting-list form: sink and source in one
//   While.h                  the fan-out stage
//   ObservableFilter.h       a pass-through stage with an observer
//   FunctionToSinkAdapter.h  sinks made from functions
//   AbstractJob.h            the running job of a query, as stages see it
//   JobProgressFilter.h      the progress stage, reporting to the job
//
// Including this header includes them all.

#include "pipeline/AbstractJob.h"
#include "pipeline/Buffer.h"
#include "pipeline/CompoundFilter.h"
#include "pipeline/ConnectableCollection.h"
#include "pipeline/FunctionToSinkAdapter.h"
#include "pipeline/JobProgressFilter.h"
#include "pipeline/ObservableFilter.h"
#include "pipeline/While.h"
#include "pipeline/keys.h"
#include "pipeline/stage.h"

#pragma once
// Statistical model checking: single concrete runs of the model drawn at
// random, and the checkers that decide a property from many of them.
//
// Map (each header states its contracts):
// - the random source of every draw -> RandomSource.h
// - sample statistics and the plot texts of the results -> SampleStatistics.h
// - one step of a run: delay (ConcreteDelay.h), discrete step (ConcreteTrans.h)
// - what the checkers share: the frame (settings, chain, run counts), run bounds,
//   the Zeno guard, the end sinks, the workers of several threads -> StatisticalFrame.h
// - the runs of one query spread over threads, taken in run order -> OrderedRuns.h
// - probability estimation and the sequential hypothesis test -> ProbaChecker.h
// - MITL formulas rewritten along a run, for time and for states -> MitlMonitors.h
// - the probability that a run satisfies an MITL formula -> ProbaMitl.h
// - recorded simulations and the curves they leave in the job -> ProbaSimulator.h
// - the expected maximum or minimum of a value -> ProbaEChecker.h
// - the comparison of two probabilities and its series -> ProbaCompareChecker.h

#include "smc/ConcreteDelay.h"
#include "smc/ConcreteTrans.h"
#include "smc/MitlMonitors.h"
#include "smc/OrderedRuns.h"
#include "smc/ProbaChecker.h"
#include "smc/ProbaCompareChecker.h"
#include "smc/ProbaEChecker.h"
#include "smc/ProbaMitl.h"
#include "smc/ProbaSimulator.h"
#include "smc/RandomSource.h"
#include "smc/SampleStatistics.h"
#include "smc/StatisticalFrame.h"

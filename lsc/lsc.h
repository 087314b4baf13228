#pragma once
// Scenario translation: a scenario query over a live sequence chart is
// checked by adding an observer process, built from the chart's cuts, to a
// copy of the model and instrumenting the processes it watches.
//
// Map (each header states its contracts): to come with the translator.

#pragma once
// SampleStatistics: the buckets of one sampled value over the runs of a
// statistical query, and the writers of every plot the client draws from them
// (histograms, distributions and their confidence bands). plotSimulations
// writes the trajectories of simulated runs in the same text format.
//
// Plot text: every line ends with a backslash and a newline.
//   header  P '<title>' '<x label>' '<y label>'
//   series  D '<name>' <style> 0x<RRGGBB> <point count> <x> <y> ... (then a blank)
//           an empty name continues the legend entry of the series before
//   comment C <text>
// Styles: b bars, l line, pl points joined by lines, k steps. Fixed colours are
// upper case, computed ones lower case. Counts are decimal; real values are
// written by the stream's own formatting, which for a fresh stream is general
// notation with six significant digits. Titles, labels and names are written
// as they are, between single quotes.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory_resource>
#include <span>
#include <string>
#include <utility>
#include <vector>

class SampleStatistics {
 public:
  // The most buckets a sample is split into; build refuses a requested width
  // or count that would need more.
  static constexpr uint32_t kMaxBucketCount = 1u << 24;

  explicit SampleStatistics(std::string name = {}) : name(std::move(name)) {}

  // Fills the record from `samples`, the values of the runs that produced
  // one, out of `totalRuns` runs. With no samples nothing changes.
  //
  // The width is `requestedWidth` when positive; otherwise the range over
  // `requestedCount` buckets (0: ceil(sqrt(sample count))), rounded half away
  // from zero and at least 1 for integer samples. A range below 2^-52 (every
  // run gave the same value) gives one bucket starting at the value, of the
  // requested width when positive, else of width 1; otherwise
  // ceil(range / width) buckets (at least one). Sample s goes to bucket
  // floor((s - min) / width), the maximum to the last bucket.
  //
  // Throws std::invalid_argument, leaving the record unchanged, when the
  // requested count or width is negative, the width is not finite, a sample
  // is not finite, totalRuns is below the sample count, or more than
  // kMaxBucketCount buckets would be needed.
  void build(bool realValued, int32_t requestedCount, double requestedWidth, const std::vector<double>& samples,
             uint32_t totalRuns, std::string name);

  // True once build has filled buckets of positive width: only then may the
  // plots below be written.
  bool hasBuckets() const { return !counts.empty() && bucketWidth > 0; }

  // sum / number of samples. Precondition: hasBuckets().
  double mean() const;

  // The two-sided Student-t confidence interval of the mean, confidence
  // 1 - alpha (alpha / 2 on each side), from the samples' standard
  // deviation. Answers false, leaving lower and upper alone, with fewer
  // than two samples (no deviation to bound the mean by). Throws
  // std::domain_error when alpha / 2 is not a probability. Precondition:
  // hasBuckets().
  bool meanInterval(double alpha, double& lower, double& upper) const;

  // Each writer writes one complete plot: header, series, the mean marker
  // "D 'average' pl 0x00DD00 2 <mean> 0 <mean> <top>" and the summary lines.
  // x values are the left bucket edges min + i * bucketWidth. Precondition:
  // hasBuckets().
  void printFrequencyHistogram(std::ostream& out) const;
  void printProbabilityDistribution(std::ostream& out) const;
  void printCumulativeDistribution(std::ostream& out) const;
  void printDensityDistribution(std::ostream& out) const;
  // The confidence plots bound each probability k / runs by the two-sided
  // Clopper-Pearson interval, alpha / 2 on each side. Throws
  // std::domain_error when alpha / 2 is not a probability. The cumulative one
  // draws the estimate and its bounds all as lines, so that the estimate
  // stays between its bounds between the points too.
  void printProbabilityConfidence(std::ostream& out, double alpha, double epsilon) const;
  void printCumulativeConfidence(std::ostream& out, double alpha, double epsilon) const;
  void printDensityConfidence(std::ostream& out, double alpha, double epsilon) const;

  // The comment lines closing every plot: the parameters (only when
  // alpha > 0), the runs displayed and remaining, the probability mass
  // displayed and remaining, and the mean. The plots without confidence
  // bands pass alpha = epsilon = -1.
  void printSummary(std::ostream& out, double alpha, double epsilon) const;

  // c_i for i from 0 to bucketCount: the samples in buckets 0 to i - 1.
  std::vector<uint32_t> cumulativeCounts() const;

  std::string name;               // the label of the sampled value, the plots' x axis
  bool realValued = false;        // false: the samples are integers
  std::vector<uint32_t> counts;   // one per bucket; empty until built
  uint32_t runs = 0;              // runs of the query
  uint32_t runsWithoutValue = 0;  // runs that produced no sample
  uint32_t maxCount = 0;          // the largest bucket count
  double min = 0;
  double max = 0;
  double bucketWidth = 0;
  double sum = 0;
  double squaredDeviations = 0;  // the sum of (sample - mean)^2
  uint32_t bucketCount = 0;
};

// The points (x, y) of one run of a simulation, where x is the time or the
// step number and y the observed value. Their memory comes from whichever
// resource the maker of the run gave (a simulator's pool), else the heap.
using TrajectoryPoints = std::pmr::vector<std::pair<double, double>>;

// One observed expression of a simulation query: the points of each run.
struct Trajectory {
  std::string name;  // the expression's text
  std::vector<TrajectoryPoints> runs;
};

// How the runs of a simulation were bounded, which names the plot's x axis.
enum class RunBound { Steps, Time, Clock };

// Writes the trajectory plot "Simulations (R)", R being the run count of the
// first series (0 without series). The x axis is "steps", "time" or, for runs
// bounded by a clock expression, `boundText`. Series k of S takes hue
// k * 360 / S; its run j of M is drawn in brightness 1 - j * 0.4 / M, the
// first run under the series name and the others under ''. No comment lines.
void plotSimulations(std::ostream& out, const std::vector<Trajectory>& series, RunBound bound,
                     const std::string& boundText);

// The text plotSimulations writes on a stream in its default format, made
// into one string sized before it is filled.
std::string simulationPlotText(const std::vector<Trajectory>& series, RunBound bound, const std::string& boundText);

// The header line of a trajectory plot of `runs` runs per series (the first
// line of simulationPlotText).
std::string simulationPlotHeader(std::size_t runs, RunBound bound, const std::string& boundText);

// Appends the start of run `run`'s line, "D '<name>' l 0x<rrggbb>", in a
// trajectory plot of `seriesCount` series of `runCount` runs each, for
// series `series`: the colour plotSimulations gives it, the name only on
// the first run.
void appendTrajectoryHead(std::string& text, const std::string& name, std::size_t series, std::size_t seriesCount,
                          std::size_t run, std::size_t runCount);

// Appends the rest of a run's line, from its point count on:
// " <count> <x> <y> ... ", a backslash and a newline, the numbers as a fresh
// stream writes them.
void appendTrajectoryPoints(std::string& text, std::span<const std::pair<double, double>> points);

// The HSV colour (hue in degrees, saturation 1, brightness) as 0xRRGGBB, in
// single precision with truncated channels; a hue outside [0, 360) gives grey.
// Brightness is clamped to [0, 1].
uint32_t simulationColour(float hue, float brightness);

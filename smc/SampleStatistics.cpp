#include "smc/SampleStatistics.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/students_t.hpp>

#include "base/sysinfo.h"

namespace {

// The smallest range split into buckets: a sample whose values all agree to
// within it is taken as constant.
constexpr double kMinRange = 0x1p-52;
// The width of the one bucket of a constant sample when none is requested:
// the width of an integer value's bucket, so that the density plot reads
// the fraction of runs rather than that fraction over a rounding step.
constexpr double kConstantWidth = 1;

constexpr const char* kEnd = "\\\n";  // every plot line ends with a backslash

// Clopper-Pearson bounds on the probability of k successes out of n trials,
// with probability alpha / 2 on each side, clamped to [0, 1].
double lowerBound(uint32_t k, uint32_t n, double alpha) {
  const double p = boost::math::binomial_distribution<double>::find_lower_bound_on_p(n, k, alpha / 2);
  return std::clamp(p, 0.0, 1.0);
}

double upperBound(uint32_t k, uint32_t n, double alpha) {
  const double p = boost::math::binomial_distribution<double>::find_upper_bound_on_p(n, k, alpha / 2);
  return std::clamp(p, 0.0, 1.0);
}

void writeHeader(std::ostream& out, const char* title, const std::string& xLabel, const char* yLabel) {
  out << "P '" << title << "' '" << xLabel << "' '" << yLabel << "'" << kEnd;
}

// "D '<name>' <style> <colour> <count>" with the points given by f(i) for i
// in [0, count), then the closing blank.
template <typename PointAt>
void writeSeries(std::ostream& out, const char* head, uint32_t count, PointAt pointAt) {
  out << head << count;
  for (uint32_t i = 0; i < count; ++i) {
    const auto [x, y] = pointAt(i);
    out << ' ' << x << ' ' << y;
  }
  out << ' ' << kEnd;
}

// The top is written as given: a count in decimal, a real value as a real.
template <typename Top>
void writeMeanMarker(std::ostream& out, double mean, Top top) {
  out << "D 'average' pl 0x00DD00 2 " << mean << " 0 " << mean << ' ' << top << ' ' << kEnd;
}

}  // namespace

void SampleStatistics::build(bool realValued, int32_t requestedCount, double requestedWidth,
                             const std::vector<double>& samples, uint32_t totalRuns, std::string name) {
  if (requestedCount < 0)
    throw std::invalid_argument("The histogram bucket count must not be negative");
  if (!(requestedWidth >= 0) || !std::isfinite(requestedWidth)) {
    throw std::invalid_argument("The histogram bucket width must be a finite number not below 0");
  }
  if (samples.empty())
    return;
  if (samples.size() > totalRuns)
    throw std::invalid_argument("More samples than runs");

  double lo = samples.front();
  double hi = samples.front();
  double total = 0;
  for (double s : samples) {
    // Infinite or undefined values have no bucket.
    if (!std::isfinite(s))
      throw std::invalid_argument("A sampled value is not a finite number");
    lo = std::min(lo, s);
    hi = std::max(hi, s);
    total += s;
  }
  const double range = hi - lo;

  double width = requestedWidth;
  if (width <= 0) {
    double n = requestedCount;
    if (n == 0)
      n = std::max(1.0, std::ceil(std::sqrt(double(samples.size()))));
    if (realValued) {
      width = range / n;
    } else {
      width = std::round(range / n);
      if (width < 1)
        width = 1;
    }
  }

  double newCount = 1;
  if (range < kMinRange) {
    width = requestedWidth > 0 ? requestedWidth : kConstantWidth;
  } else {
    // A width far above the range can make the quotient vanish.
    newCount = std::max(1.0, std::ceil(range / width));
  }
  if (!(newCount <= kMaxBucketCount))
    throw std::invalid_argument("Too many histogram buckets");

  runs = totalRuns;
  runsWithoutValue = totalRuns - static_cast<uint32_t>(samples.size());
  min = lo;
  max = hi;
  sum = total;
  // From the mean, in a second pass: a sum of squares less the squared sum
  // would cancel away the spread of large values.
  const double average = total / static_cast<double>(samples.size());
  squaredDeviations = 0;
  for (double s : samples) {
    squaredDeviations += (s - average) * (s - average);
  }
  this->realValued = realValued;
  this->name = std::move(name);
  bucketWidth = width;
  bucketCount = static_cast<uint32_t>(newCount);
  counts.assign(bucketCount, 0);
  for (double s : samples) {
    const double k = std::floor((s - min) / bucketWidth);
    const uint32_t bucket = k < bucketCount ? static_cast<uint32_t>(k) : bucketCount - 1;
    ++counts[bucket];
  }
  maxCount = *std::max_element(counts.begin(), counts.end());
}

std::vector<uint32_t> SampleStatistics::cumulativeCounts() const {
  std::vector<uint32_t> cumulative(bucketCount + 1, 0);
  for (uint32_t i = 0; i < bucketCount; ++i)
    cumulative[i + 1] = cumulative[i] + counts[i];
  return cumulative;
}

double SampleStatistics::mean() const { return sum / (runs - runsWithoutValue); }

bool SampleStatistics::meanInterval(double alpha, double& lower, double& upper) const {
  const uint32_t n = runs - runsWithoutValue;
  if (n < 2) {
    return false;
  }
  if (!(alpha / 2 > 0 && alpha / 2 < 1)) {
    throw std::domain_error("The confidence level is not a probability");
  }
  const boost::math::students_t distribution(static_cast<double>(n - 1));
  const double t = boost::math::quantile(boost::math::complement(distribution, alpha / 2));
  const double deviation = std::sqrt(squaredDeviations / (n - 1));
  const double half = t * deviation / std::sqrt(static_cast<double>(n));
  lower = mean() - half;
  upper = mean() + half;
  return true;
}

void SampleStatistics::printSummary(std::ostream& out, double alpha, double epsilon) const {
  if (alpha > 0) {
    out << "C Parameters: \u03b1=" << alpha << ", \u03b5=" << epsilon << ", bucket width=" << bucketWidth
        << ", bucket count=" << bucketCount << "." << kEnd;
  }
  out << "C Runs: " << runs << " in total, " << runs - runsWithoutValue << " displayed, " << runsWithoutValue
      << " remaining." << kEnd;
  const double q = double(runsWithoutValue) / runs;
  out << "C Probability sums: " << 1 - q << " displayed, " << q << " remaining." << kEnd;
  out << "C Average: " << mean() << "." << kEnd;
}

void SampleStatistics::printFrequencyHistogram(std::ostream& out) const {
  assert(hasBuckets());
  writeHeader(out, "Frequency Histogram", name, "count");
  writeSeries(out, "D 'count' b 0x0000FF ", bucketCount, [&](uint32_t i) {
    return std::pair{min + i * bucketWidth, counts[i]};
  });
  writeMeanMarker(out, mean(), maxCount);
  printSummary(out, -1, -1);
}

void SampleStatistics::printProbabilityDistribution(std::ostream& out) const {
  assert(hasBuckets());
  writeHeader(out, "Probability Distribution", name, "probability");
  writeSeries(out, "D 'probability' b 0x0000FF ", bucketCount, [&](uint32_t i) {
    return std::pair{min + i * bucketWidth, std::clamp(double(counts[i]) / runs, 0.0, 1.0)};
  });
  writeMeanMarker(out, mean(), double(maxCount) / runs);
  printSummary(out, -1, -1);
}

void SampleStatistics::printCumulativeDistribution(std::ostream& out) const {
  assert(hasBuckets());
  writeHeader(out, "Cumulative Probability Distribution", name, "probability");
  uint32_t cumulative = 0;
  writeSeries(out, "D 'cumulative' l 0x000000 ", bucketCount + 1, [&](uint32_t i) {
    if (i > 0)
      cumulative += counts[i - 1];
    return std::pair{min + i * bucketWidth, double(cumulative) / runs};
  });
  writeMeanMarker(out, mean(), 1 - double(runsWithoutValue) / runs);
  printSummary(out, -1, -1);
}

void SampleStatistics::printDensityDistribution(std::ostream& out) const {
  assert(hasBuckets());
  writeHeader(out, "Probability Density Distribution", name, "probability density");
  writeSeries(out, "D 'density' b 0x0000FF ", bucketCount, [&](uint32_t i) {
    return std::pair{min + i * bucketWidth, std::max(0.0, counts[i] / (bucketWidth * runs))};
  });
  writeMeanMarker(out, mean(), (double(maxCount) / runs) / bucketWidth);
  printSummary(out, -1, -1);
}

void SampleStatistics::printProbabilityConfidence(std::ostream& out, double alpha, double epsilon) const {
  assert(hasBuckets());
  writeHeader(out, "Probability Confidence Intervals", name, "probability");
  writeSeries(out, "D 'upper limit' b 0xA0A0FF ", bucketCount, [&](uint32_t i) {
    return std::pair{min + i * bucketWidth, upperBound(counts[i], runs, alpha)};
  });
  writeSeries(out, "D 'lower limit' b 0x0000FF ", bucketCount, [&](uint32_t i) {
    return std::pair{min + i * bucketWidth, lowerBound(counts[i], runs, alpha)};
  });
  writeMeanMarker(out, mean(), upperBound(maxCount, runs, alpha));
  printSummary(out, alpha, epsilon);
}

void SampleStatistics::printCumulativeConfidence(std::ostream& out, double alpha, double epsilon) const {
  assert(hasBuckets());
  writeHeader(out, "Cumulative Probability Confidence Intervals", name, "probability");
  // c_i, the samples in buckets 0 to i - 1, for i from 0 to bucketCount.
  std::vector<uint32_t> cumulative(bucketCount + 1, 0);
  for (uint32_t i = 0; i < bucketCount; ++i)
    cumulative[i + 1] = cumulative[i] + counts[i];
  const auto x = [&](uint32_t i) { return min + i * bucketWidth; };
  // The estimate and its bounds are joined the same way, by lines, as in
  // the cumulative distribution: the bound of each c_i lies on its side of
  // c_i / runs, so the lines keep the estimate between its bounds at every
  // x.
  writeSeries(out, "D 'upper limit' l 0x0000DD ", bucketCount + 1, [&](uint32_t i) {
    return std::pair{x(i), upperBound(cumulative[i], runs, alpha)};
  });
  writeSeries(out, "D 'cumulative probability' l 0x000000 ", bucketCount + 1, [&](uint32_t i) {
    return std::pair{x(i), double(cumulative[i]) / runs};
  });
  writeSeries(out, "D 'lower limit' l 0xDD0000 ", bucketCount + 1, [&](uint32_t i) {
    return std::pair{x(i), lowerBound(cumulative[i], runs, alpha)};
  });
  writeMeanMarker(out, mean(), 1 - double(runsWithoutValue) / runs);
  printSummary(out, alpha, epsilon);
}

void SampleStatistics::printDensityConfidence(std::ostream& out, double alpha, double epsilon) const {
  assert(hasBuckets());
  writeHeader(out, "Probability Density Confidence Intervals", name, "probability density");
  writeSeries(out, "D 'upper limit' b 0xA0A0FF ", bucketCount, [&](uint32_t i) {
    return std::pair{min + i * bucketWidth, upperBound(counts[i], runs, alpha) / bucketWidth};
  });
  writeSeries(out, "D 'lower limit' b 0x0000FF ", bucketCount, [&](uint32_t i) {
    return std::pair{min + i * bucketWidth, lowerBound(counts[i], runs, alpha) / bucketWidth};
  });
  writeMeanMarker(out, mean(), upperBound(maxCount, runs, alpha) / bucketWidth);
  printSummary(out, alpha, epsilon);
}

uint32_t simulationColour(float hue, float brightness) {
  const uint32_t v = brightness > 1 ? 255u : brightness > 0 ? static_cast<uint32_t>(brightness * 255) : 0u;
  if (!(hue >= 0 && hue < 360))
    return v << 16 | v << 8 | v;
  const int sector = static_cast<int>(std::floor(hue / 60));
  const float f = hue / 60 - sector;
  const float fraction = sector % 2 == 1 ? f : 1 - f;
  const uint32_t t = static_cast<uint32_t>(v * (1 - fraction));
  uint32_t r = 0, g = 0, b = 0;
  switch (sector) {
    case 0:
      r = v, g = t;
      break;
    case 1:
      r = t, g = v;
      break;
    case 2:
      g = v, b = t;
      break;
    case 3:
      g = t, b = v;
      break;
    case 4:
      r = t, b = v;
      break;
    default:
      r = v, b = t;
      break;
  }
  return r << 16 | g << 8 | b;
}

namespace {
// The most characters to_chars writes for a double in general notation at
// six significant digits ("-1.23457e-308"), or for a point count.
constexpr std::size_t kNumberChars = 24;

void appendNumber(std::string& text, double v) {
  char number[kNumberChars];
  const std::to_chars_result written = std::to_chars(number, number + sizeof number, v, std::chars_format::general, 6);
  text.append(number, written.ptr);
}

// True when the stream writes doubles as "%g" at six significant digits,
// which is what to_chars in general notation at that precision writes.
bool defaultFormat(const std::ostream& out) {
  return (out.flags() & (std::ios::floatfield | std::ios::showpoint | std::ios::uppercase | std::ios::showpos)) ==
             std::ios::fmtflags{} &&
         out.precision() == 6;
}

std::string simulationHeader(const std::vector<Trajectory>& series, RunBound bound, const std::string& boundText) {
  return simulationPlotHeader(series.empty() ? 0 : series.front().runs.size(), bound, boundText);
}
}  // namespace

std::string simulationPlotHeader(std::size_t runs, RunBound bound, const std::string& boundText) {
  const char* xLabel = bound == RunBound::Steps ? "steps" : bound == RunBound::Time ? "time" : boundText.c_str();
  return "P 'Simulations (" + std::to_string(runs) + ")' '" + xLabel + "' 'value'" + kEnd;
}

void appendTrajectoryHead(std::string& text, const std::string& name, std::size_t series, std::size_t seriesCount,
                          std::size_t run, std::size_t runCount) {
  static constexpr char kHex[] = "0123456789abcdef";
  const float hueStep = 360.0f / seriesCount;
  const float hue = series * hueStep;
  const float darkening = 0.4f / runCount;
  text += "D '";
  if (run == 0) {
    text += name;
  }
  text += "' l 0x";
  const uint32_t colour = simulationColour(hue, 1 - run * darkening);
  for (int shift = 20; shift >= 0; shift -= 4) {
    text += kHex[(colour >> shift) & 0xF];
  }
}

void appendTrajectoryPoints(std::string& text, std::span<const std::pair<double, double>> points) {
  char number[kNumberChars];
  text += ' ';
  text.append(number, std::to_chars(number, number + sizeof number, points.size()).ptr);
  for (const auto& [x, y] : points) {
    text += ' ';
    appendNumber(text, x);
    text += ' ';
    appendNumber(text, y);
  }
  text += ' ';
  text += kEnd;
}

std::string simulationPlotText(const std::vector<Trajectory>& series, RunBound bound, const std::string& boundText) {
  std::string text = simulationHeader(series, bound, boundText);
  // The size, first: millions of points are appended without a reallocation.
  std::size_t size = text.size();
  for (const Trajectory& trajectory : series) {
    size += trajectory.name.size();
    for (const auto& points : trajectory.runs) {
      size += 16 + (2 * points.size() + 1) * kNumberChars + 4;
    }
  }
  text.reserve(size);
  base::adviseHugePages(text.data(), text.capacity());
  for (std::size_t k = 0; k < series.size(); ++k) {
    const Trajectory& trajectory = series[k];
    for (std::size_t j = 0; j < trajectory.runs.size(); ++j) {
      appendTrajectoryHead(text, trajectory.name, k, series.size(), j, trajectory.runs.size());
      appendTrajectoryPoints(text, trajectory.runs[j]);
    }
  }
  return text;
}

void plotSimulations(std::ostream& out, const std::vector<Trajectory>& series, RunBound bound,
                     const std::string& boundText) {
  if (defaultFormat(out)) {
    const std::string text = simulationPlotText(series, bound, boundText);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return;
  }
  // A stream set to another format writes every number itself.
  out << simulationHeader(series, bound, boundText);
  for (std::size_t k = 0; k < series.size(); ++k) {
    const Trajectory& trajectory = series[k];
    for (std::size_t j = 0; j < trajectory.runs.size(); ++j) {
      const auto& points = trajectory.runs[j];
      std::string head;
      appendTrajectoryHead(head, trajectory.name, k, series.size(), j, trajectory.runs.size());
      out << head << ' ' << points.size();
      for (const auto& [x, y] : points) {
        out << ' ' << x << ' ' << y;
      }
      out << ' ' << kEnd;
    }
  }
}

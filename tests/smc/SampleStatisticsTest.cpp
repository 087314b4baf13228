/*
 * Checks how values sampled from simulation runs become buckets, summary figures and plot text,
 * and how whole trajectories become coloured curves. The statistics tests fill a SampleStatistics
 * with build, then read its fields or print to a string stream and compare the text. build has to
 * come first, since the print methods and meanInterval work on what it stored. The fixture gives
 * the plot tests one small known record, and the bounds test parses plot text back into points to
 * compare curves between them. The simulation tests need no record and hand trajectories straight
 * to plotSimulations.
 */
#include "smc/SampleStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Serves as a sample, not as a width: 2^-52 / 1e308 is about 2.2e-324, under half the smallest
// positive double (about 4.9e-324), so the quotient is exactly 0. Rounding that up would give no
// bucket at all, where one is expected.
constexpr double kMinWidth = 0x1p-52;

TEST(SampleStatisticsTest, BuildsBuckets) {
  struct Case {
    const char* name;
    bool realValued;
    // For the requested count and width, 0 leaves the choice to build, which then aims at sqrt(n)
    // buckets.
    int32_t requestedCount;
    double requestedWidth;
    std::vector<double> samples;
    uint32_t runs;
    double width;
    // Samples per bucket, from the minimum upwards. A sample on an inner edge belongs to the
    // bucket above it: with 0, 1, 2, 3, 4, 7, 8 and width 2, the 2 counts in the second bucket and
    // the 4 in the third.
    std::vector<uint32_t> counts;
  };
  // A requested count is a wish, not a promise: three integers 0..2 asked into 10 buckets get
  // ceil(2 / 1) = 2, and equal integers asked into 5 get one.
  const std::vector<Case> cases = {
      // sqrt(11) -> 4 buckets wanted; 10 / 4 = 2.5 rounds up to 3; ceil(10 / 3) = 4.
      {"integers 0..10", false, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 11, 3, {3, 3, 3, 2}},
      // A constant sample gets one bucket of width 1, or of the width asked for.
      {"equal reals", true, 0, 0, {2.5, 2.5, 2.5}, 3, 1, {3}},
      {"equal integers", false, 5, 0, {4, 4}, 6, 1, {2}},
      {"reals equal to within rounding", true, 0, 0, {0.1, 0.1 + 0x1p-56}, 2, 1, {2}},
      {"equal reals, width asked for", true, 0, 0.25, {2.5, 2.5}, 2, 0.25, {2}},
      // The maximum 3.0 lands in the last bucket, not in a fifth one.
      {"requested width 0.5", true, 0, 0.5, {3.0, 1.0, 1.2, 2.0, 2.9}, 5, 0.5, {2, 0, 1, 2}},
      {"reals over sqrt(n) buckets", true, 0, 0, {0, 1, 2, 3}, 4, 1.5, {2, 2}},
      {"requested count", true, 4, 0, {0, 1, 2, 3, 4, 7, 8}, 10, 2, {2, 2, 1, 2}},
      // 2 / 10 rounds to 0, which becomes 1 for integers.
      {"integer width at least 1", false, 10, 0, {0, 1, 2}, 3, 1, {1, 2}},
      // The range over a huge width vanishes in floating point: still one bucket.
      {"width far above the range", true, 0, 1e308, {0, kMinWidth}, 2, 1e308, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleStatistics s;
    s.build(c.realValued, c.requestedCount, c.requestedWidth, c.samples, c.runs, "v");
    EXPECT_TRUE(s.hasBuckets());
    EXPECT_EQ(s.bucketWidth, c.width);
    EXPECT_EQ(s.bucketCount, c.counts.size());
    EXPECT_EQ(s.counts, c.counts);
    EXPECT_EQ(s.realValued, c.realValued);
    EXPECT_EQ(s.runs, c.runs);
    // Runs that gave no sample are counted apart: 7 samples out of 10 runs leave 3.
    EXPECT_EQ(s.runsWithoutValue, c.runs - c.samples.size());
  }
}

TEST(SampleStatisticsTest, KeepsExtremesSumAndMean) {
  SampleStatistics s("values");
  s.build(true, 0, 0, {2.0, -1.5, 4.0, 0.5}, 10, "run duration in time");
  EXPECT_EQ(s.name, "run duration in time");
  // The samples are whole numbers and halves, which doubles hold exactly, so the sum and the mean
  // need no tolerance.
  EXPECT_EQ(s.min, -1.5);
  EXPECT_EQ(s.max, 4.0);
  EXPECT_EQ(s.sum, 5.0);
  EXPECT_EQ(s.mean(), 1.25);  // over the 4 samples, not the 10 runs
  EXPECT_EQ(s.runsWithoutValue, 6u);
  // Two buckets of width 5.5 / 2 = 2.75 start at -1.5: -1.5 and 0.5 fall below the edge at 1.25, 2
  // and 4 above it.
  EXPECT_EQ(s.maxCount, 2u);
}

// Student-t intervals of the mean, worked out by hand: the half width is
// t(1 - alpha/2, n - 1) * s / sqrt(n), s the deviation over n - 1.
TEST(SampleStatisticsTest, MeanIntervalFromTheSpreadOfTheSamples) {
  struct Case {
    const char* name;
    std::vector<double> samples;
    double alpha;
    double lower;
    double upper;
  };
  // For the large values the squares are near 1e18, where neighbouring doubles lie 128 apart,
  // while the squared deviations add up to just 2. Summing deviations from the mean keeps s = 1.
  // Without spread the interval shrinks to the mean itself.
  const std::vector<Case> cases = {
      // s = sqrt(2.5), t(0.975, 4) = 2.776445.
      {"one to five", {1, 2, 3, 4, 5}, 0.05, 1.0367568, 4.9632432},
      // t(0.95, 4) = 2.131847.
      {"one to five, 90%", {1, 2, 3, 4, 5}, 0.1, 1.4925567, 4.5074433},
      {"no spread", {4, 4, 4}, 0.05, 4, 4},
      // s = 1 around a large mean, t(0.975, 2) = 4.302653: a sum of squares
      // less the squared sum loses the spread here.
      {"large values", {1e9 + 1, 1e9 + 2, 1e9 + 3}, 0.05, 1e9 + 2 - 2.4841377, 1e9 + 2 + 2.4841377},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleStatistics s;
    s.build(true, 0, 0, c.samples, static_cast<uint32_t>(c.samples.size()), "v");
    double lower = 0;
    double upper = 0;
    // Stops the test here, as the bounds say nothing once meanInterval has returned false.
    ASSERT_TRUE(s.meanInterval(c.alpha, lower, upper));
    EXPECT_NEAR(lower, c.lower, 1e-6);
    EXPECT_NEAR(upper, c.upper, 1e-6);
  }
  // One sample has no deviation: no interval, the bounds untouched.
  SampleStatistics one;
  // Three runs but one sample: n counts samples, so n - 1 is 0 and there is no t quantile to take.
  one.build(false, 0, 0, {7}, 3, "v");
  double lower = -1;
  double upper = -1;
  EXPECT_FALSE(one.meanInterval(0.05, lower, upper));
  EXPECT_EQ(lower, -1);
  EXPECT_EQ(upper, -1);
}

TEST(SampleStatisticsTest, NoSamplesLeaveTheRecordEmpty) {
  SampleStatistics s("values");
  // An empty sample is no error, but build stores nothing from the call: neither the name "x" nor
  // the 20 runs arrive, and the record stays as constructed.
  s.build(true, 0, 0, {}, 20, "x");
  EXPECT_FALSE(s.hasBuckets());
  EXPECT_EQ(s.name, "values");
  EXPECT_EQ(s.runs, 0u);
}

TEST(SampleStatisticsTest, RefusesInputWithoutBuckets) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    int32_t requestedCount;
    double requestedWidth;
    std::vector<double> samples;
    uint32_t runs;
  };
  // NaN makes every ordered comparison false, so a test such as x < 0 lets it pass, and a running
  // minimum that starts from it never moves. Hence it is tried as the width, as the first sample
  // and as a later one. A width of 1e-9 over a range of 100 would need 1e11 buckets.
  const std::vector<Case> cases = {
      {"negative width", 0, -1, {1, 2}, 2},
      {"infinite width", 0, inf, {1, 2}, 2},
      {"undefined width", 0, std::nan(""), {1, 2}, 2},
      {"negative count", -3, 0, {1, 2}, 2},
      {"undefined sample", 0, 0, {1, std::nan(""), 2}, 3},
      {"infinite sample", 0, 0, {1, inf}, 2},
      {"first sample undefined", 0, 0, {std::nan(""), 1}, 2},
      {"more samples than runs", 0, 0, {1, 2, 3}, 2},
      {"too many buckets from the width", 0, 1e-9, {0, 100}, 2},
      {"too many buckets from the count", 2147483647, 0, {0, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleStatistics s;
    // A valid record comes first, to show that a refused build leaves it whole: the old name and
    // minimum, and counts still as long as bucketCount says.
    s.build(true, 0, 0, {5, 6}, 2, "kept");
    EXPECT_THROW(s.build(true, c.requestedCount, c.requestedWidth, c.samples, c.runs, "v"), std::invalid_argument);
    EXPECT_EQ(s.name, "kept");
    EXPECT_EQ(s.min, 5);
    EXPECT_EQ(s.counts.size(), s.bucketCount);
  }
}

// Integer samples 1, 2, 2, 7 out of 5 runs in 3 buckets of width 2 starting
// at 1: counts 3, 0, 1; mean 3; one run without a value. The confidence
// bounds are the exact Clopper-Pearson bounds for n = 5 at 95%.
class SmallSamplePlots : public ::testing::Test {
 protected:
  SmallSamplePlots() { stats.build(false, 3, 0, {1, 2, 2, 7}, 5, "max: x"); }

  // Hands a fresh stream with default formatting to one print call, so no expectation depends on
  // what an earlier call wrote or set.
  template <typename Write>
  std::string text(Write write) const {
    std::ostringstream out;
    write(out);
    return out.str();
  }

  // Closes each plot of this record. 0.8 is 4 / 5 over the runs, while the average is 12 / 4 over
  // the samples alone. The backslash before each newline is part of the expected text.
  static constexpr const char* kSummary =
      "C Runs: 5 in total, 4 displayed, 1 remaining.\\\n"
      "C Probability sums: 0.8 displayed, 0.2 remaining.\\\n"
      "C Average: 3.\\\n";
  // The escapes are UTF-8 for the Greek letters alpha and epsilon. A hex escape runs on while hex
  // digits follow, so the = sign also ends it.
  static constexpr const char* kParameters =
      "C Parameters: \xCE\xB1=0.05, \xCE\xB5=0.01, bucket width=2, bucket count=3.\\\n";

  SampleStatistics stats;
};

// A data line holds name, style and colour, then the number of points and that many x y pairs.
// Bars stand at the lower edge of their bucket. The average is an upright line at x = 3 from 0 up
// to the tallest bar, here the count 3.
TEST_F(SmallSamplePlots, Distributions) {
  EXPECT_EQ(text([&](std::ostream& o) { stats.printFrequencyHistogram(o); }),
            std::string("P 'Frequency Histogram' 'max: x' 'count'\\\n"
                        "D 'count' b 0x0000FF 3 1 3 3 0 5 1 \\\n"
                        "D 'average' pl 0x00DD00 2 3 0 3 3 \\\n") +
                kSummary);
  // Counts are divided by all 5 runs, not by the 4 samples: 3 / 5 = 0.6 and 1 / 5 = 0.2.
  EXPECT_EQ(text([&](std::ostream& o) { stats.printProbabilityDistribution(o); }),
            std::string("P 'Probability Distribution' 'max: x' 'probability'\\\n"
                        "D 'probability' b 0x0000FF 3 1 0.6 3 0 5 0.2 \\\n"
                        "D 'average' pl 0x00DD00 2 3 0 3 0.6 \\\n") +
                kSummary);
  // The cumulative curve ends at 0.8: the run without a value is missing mass.
  EXPECT_EQ(text([&](std::ostream& o) { stats.printCumulativeDistribution(o); }),
            std::string("P 'Cumulative Probability Distribution' 'max: x' 'probability'\\\n"
                        "D 'cumulative' l 0x000000 4 1 0 3 0.6 5 0.6 7 0.8 \\\n"
                        "D 'average' pl 0x00DD00 2 3 0 3 0.8 \\\n") +
                kSummary);
  // Density is probability over bucket width, 0.6 / 2 = 0.3 and 0.2 / 2 = 0.1, so the bar areas
  // add up to 0.8 again.
  EXPECT_EQ(text([&](std::ostream& o) { stats.printDensityDistribution(o); }),
            std::string("P 'Probability Density Distribution' 'max: x' 'probability density'\\\n"
                        "D 'density' b 0x0000FF 3 1 0.3 3 0 5 0.1 \\\n"
                        "D 'average' pl 0x00DD00 2 3 0 3 0.3 \\\n") +
                kSummary);
}

// The bounds follow from alpha = 0.05; epsilon = 0.01 shows up just in the parameter line. In the
// two bar plots the average line rises to the highest upper limit.
TEST_F(SmallSamplePlots, ConfidenceIntervals) {
  // Empty buckets: upper bound 1 - 0.025^(1/5) = 0.521824, lower bound 0.
  EXPECT_EQ(text([&](std::ostream& o) { stats.printProbabilityConfidence(o, 0.05, 0.01); }),
            std::string("P 'Probability Confidence Intervals' 'max: x' 'probability'\\\n"
                        "D 'upper limit' b 0xA0A0FF 3 1 0.947255 3 0.521824 5 0.716418 \\\n"
                        "D 'lower limit' b 0x0000FF 3 1 0.146633 3 0 5 0.00505076 \\\n"
                        "D 'average' pl 0x00DD00 2 3 0 3 0.947255 \\\n") +
                kParameters + kSummary);
  // The bounds at each edge belong to the runs counted up to it: 0, 3, 3 and 4 of 5. The last
  // pair, 0.283582 and 0.994949, therefore brackets 0.8. Here the average line ends at the top of
  // the estimate, not of the upper limit.
  EXPECT_EQ(text([&](std::ostream& o) { stats.printCumulativeConfidence(o, 0.05, 0.01); }),
            std::string("P 'Cumulative Probability Confidence Intervals' 'max: x' 'probability'\\\n"
                        "D 'upper limit' l 0x0000DD 4 1 0.521824 3 0.947255 5 0.947255 7 0.994949 \\\n"
                        "D 'cumulative probability' l 0x000000 4 1 0 3 0.6 5 0.6 7 0.8 \\\n"
                        "D 'lower limit' l 0xDD0000 4 1 0 3 0.146633 5 0.146633 7 0.283582 \\\n"
                        "D 'average' pl 0x00DD00 2 3 0 3 0.8 \\\n") +
                kParameters + kSummary);
  // These are the probability bounds over the bucket width: 0.947255 / 2 = 0.473628 and 0.146633 /
  // 2 = 0.0733164.
  EXPECT_EQ(text([&](std::ostream& o) { stats.printDensityConfidence(o, 0.05, 0.01); }),
            std::string("P 'Probability Density Confidence Intervals' 'max: x' 'probability density'\\\n"
                        "D 'upper limit' b 0xA0A0FF 3 1 0.473628 3 0.260912 5 0.358209 \\\n"
                        "D 'lower limit' b 0x0000FF 3 1 0.0733164 3 0 5 0.00252538 \\\n"
                        "D 'average' pl 0x00DD00 2 3 0 3 0.473628 \\\n") +
                kParameters + kSummary);
}

TEST_F(SmallSamplePlots, SummaryWritesParametersOnlyForPositiveAlpha) {
  EXPECT_EQ(text([&](std::ostream& o) { stats.printSummary(o, -1, -1); }), kSummary);
  // Alpha alone decides: at 0 the parameter line is left out although epsilon is positive.
  EXPECT_EQ(text([&](std::ostream& o) { stats.printSummary(o, 0, 0.01); }), kSummary);
  EXPECT_EQ(text([&](std::ostream& o) { stats.printSummary(o, 0.05, 0.01); }), std::string(kParameters) + kSummary);
}

TEST(SampleStatisticsTest, ConfidenceBoundsAtTheEndsOfTheRange) {
  // Every run in one bucket: upper bound 1, lower bound 0.025^(1/4).
  SampleStatistics s;
  // With as many hits as runs, the beta quantile behind the upper bound would have a parameter n -
  // k = 0, so the bound has to be set to 1 directly.
  s.build(true, 0, 0, {1, 1, 1, 1}, 4, "t");
  std::ostringstream out;
  s.printProbabilityConfidence(out, 0.05, 0.05);
  EXPECT_NE(out.str().find("D 'upper limit' b 0xA0A0FF 1 1 1 \\\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("D 'lower limit' b 0x0000FF 1 1 0.397635 \\\n"), std::string::npos) << out.str();
  // An alpha of 3 would ask for the quantile at 1 - 3 / 2 = -0.5, which is no probability.
  EXPECT_THROW(s.printProbabilityConfidence(out, 3, 0.05), std::domain_error);
}

// One series of a plot text as the client draws it.
struct DrawnSeries {
  std::string name;
  std::string style;
  // Has to be in ascending x and hold at least one point before at is called.
  std::vector<std::pair<double, double>> points;

  // The height of the drawn curve at x within the points' span: a line
  // joins the points, steps hold each point's y up to the next point.
  double at(double x) const {
    // Takes the first segment that ends beyond x. On a line from (1, 0) to (3, 0.6), x = 2 gives
    // 0.6 * 1 / 2 = 0.3. For x within the span, x < x1 also means x0 < x1, so the division is
    // never by zero.
    for (std::size_t i = 1; i < points.size(); ++i) {
      const auto [x0, y0] = points[i - 1];
      const auto [x1, y1] = points[i];
      if (x < x1) {
        return style == "k" ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
      }
    }
    // Reached at the last point itself, which no segment claims because the comparison is strict.
    return points.back().second;
  }
};

// The series of a plot text, by name.
std::map<std::string, DrawnSeries> drawnSeries(const std::string& text) {
  std::map<std::string, DrawnSeries> series;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind limited to position 0 is a prefix test; title and summary lines fail it and are
    // skipped.
    if (line.rfind("D '", 0) != 0)
      continue;
    // The name begins after three characters. For 'lower limit' the closing quote is at 14, so 14
    // - 3 = 11 characters are taken.
    const std::size_t close = line.find('\'', 3);
    DrawnSeries s;
    s.name = line.substr(3, close - 3);
    std::istringstream fields(line.substr(close + 1));
    std::string colour;
    std::size_t count = 0;
    fields >> s.style >> colour >> count;
    // Reading just the announced number of pairs leaves the closing backslash untouched.
    for (std::size_t i = 0; i < count; ++i) {
      double x = 0, y = 0;
      fields >> x >> y;
      s.points.emplace_back(x, y);
    }
    // A later series of the same name replaces the earlier one, so this suits plots whose names
    // differ.
    series[s.name] = s;
  }
  return series;
}

TEST(SampleStatisticsTest, CumulativeEstimateStaysWithinItsDrawnBounds) {
  struct Case {
    const char* name;
    bool realValued;
    std::vector<double> samples;
    uint32_t runs;
  };
  // Large jumps of the estimate within one bucket are where a line can
  // leave bounds drawn as steps.
  const std::vector<Case> cases = {
      {"few integers", false, {1, 2, 2, 7}, 5},
      {"all but one in the first bucket", true, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 10}, 8},
      {"constant", true, {3, 3, 3}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleStatistics s;
    // In the second case 7 of the 8 samples share the first bucket, and the estimate climbs from 0
    // to 0.875 across it.
    s.build(c.realValued, 0, 0, c.samples, c.runs, "v");
    std::ostringstream out;
    s.printCumulativeConfidence(out, 0.05, 0.01);
    const auto series = drawnSeries(out.str());
    // The map's at throws for a missing name, so a renamed series fails the test rather than
    // passing as an empty curve.
    const DrawnSeries& upper = series.at("upper limit");
    const DrawnSeries& estimate = series.at("cumulative probability");
    const DrawnSeries& lower = series.at("lower limit");
    // One point per bucket edge, hence one more than there are buckets.
    ASSERT_EQ(estimate.points.size(), s.bucketCount + 1u) << out.str();
    // At the points and at ten places between each two of them.
    for (std::size_t i = 0; i + 1 < estimate.points.size(); ++i) {
      const double x0 = estimate.points[i].first;
      const double x1 = estimate.points[i + 1].first;
      for (int k = 0; k <= 10; ++k) {
        const double x = x0 + (x1 - x0) * k / 10;
        EXPECT_LE(lower.at(x), estimate.at(x)) << "x = " << x << "\n" << out.str();
        EXPECT_LE(estimate.at(x), upper.at(x)) << "x = " << x << "\n" << out.str();
      }
    }
  }
}

TEST(SampleStatisticsTest, ConstantSamplesPlotOneBucketOfWidthOne) {
  struct Case {
    const char* name;
    bool realValued;
    std::vector<double> samples;
    uint32_t runs;
    std::string density;     // the density series
    std::string cumulative;  // the estimate of the cumulative confidence plot
  };
  // Half the runs give 2.5 (or 4): density 0.5 over [value, value + 1).
  const std::vector<Case> cases = {
      {"reals", true, {2.5, 2.5}, 4, "D 'density' b 0x0000FF 1 2.5 0.5 \\\n",
       "D 'cumulative probability' l 0x000000 2 2.5 0 3.5 0.5 \\\n"},
      {"integers", false, {4, 4}, 4, "D 'density' b 0x0000FF 1 4 0.5 \\\n",
       "D 'cumulative probability' l 0x000000 2 4 0 5 0.5 \\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleStatistics s;
    // The cumulative line needs two distinct edges, the value and the value plus 1; a width of 0
    // would put both points at one x and leave the density without a divisor.
    s.build(c.realValued, 0, 0, c.samples, c.runs, "v");
    std::ostringstream density;
    s.printDensityDistribution(density);
    EXPECT_NE(density.str().find(c.density), std::string::npos) << density.str();
    std::ostringstream cumulative;
    s.printCumulativeConfidence(cumulative, 0.05, 0.01);
    EXPECT_NE(cumulative.str().find(c.cumulative), std::string::npos) << cumulative.str();
  }
}

TEST(SampleStatisticsTest, LargeCountsStayDecimal) {
  SampleStatistics s;
  // Seven digits are one more than a default stream shows for a double, which would print
  // 1.23457e+06.
  s.build(false, 0, 0, std::vector<double>(1234567, 8.0), 1234567, "steps");
  std::ostringstream out;
  s.printFrequencyHistogram(out);
  EXPECT_EQ(out.str().substr(0, out.str().find("C ")),
            "P 'Frequency Histogram' 'steps' 'count'\\\n"
            "D 'count' b 0x0000FF 1 8 1234567 \\\n"
            "D 'average' pl 0x00DD00 2 8 0 8 1234567 \\\n");
}

TEST(PlotSimulationsTest, RunsOfOneSeriesDarken) {
  // One series with three runs, each a list of x y points; the first run alone carries the name.
  // In these tests a channel at 255 drops by 102 / n per run: 34 for three runs (ff, dd, bb), 51
  // for the two runs of "q" further down (ff, cc).
  const std::vector<Trajectory> series = {
      {"x + 1", {{{0, 1}, {2.5, 3}}, {{0, 1}}, {{0, 0.5}, {1, 1e-05}, {7, 1234567}}}}};
  std::ostringstream out;
  // The last argument labels the x axis for a clock bound; with a time or step bound the label is
  // fixed.
  plotSimulations(out, series, RunBound::Time, "ignored");
  EXPECT_EQ(out.str(),
            "P 'Simulations (3)' 'time' 'value'\\\n"
            "D 'x + 1' l 0xff0000 2 0 1 2.5 3 \\\n"
            "D '' l 0xdd0000 1 0 1 \\\n"
            "D '' l 0xbb0000 3 0 0.5 1 1e-05 7 1.23457e+06 \\\n");
}

// The points of a stream set to another format are written in that
// format, not in the default one the plot text is otherwise made in.
TEST(PlotSimulationsTest, AStreamSetToAnotherFormatWritesThePointsItsWay) {
  const std::vector<Trajectory> series = {{"v", {{{0, 1.0 / 3}, {2.5, 1234567}}}}};
  struct Case {
    const char* name;
    std::ios::fmtflags flags;
    std::streamsize precision;
    const char* points;
  };
  // The leading 2 is the integer point count, which looks the same in each row. With empty flags
  // the precision counts significant digits, so 1234567 at three becomes 1.23e+06; fixed and
  // scientific count digits after the point instead.
  const Case cases[] = {
      {"default", std::ios::fmtflags{}, 6, "2 0 0.333333 2.5 1.23457e+06"},
      {"fixed", std::ios::fixed, 2, "2 0.00 0.33 2.50 1234567.00"},
      {"three digits", std::ios::fmtflags{}, 3, "2 0 0.333 2.5 1.23e+06"},
      {"scientific, upper case", std::ios::scientific | std::ios::uppercase, 1, "2 0.0E+00 3.3E-01 2.5E+00 1.2E+06"},
      {"shown point", std::ios::showpoint, 6, "2 0.00000 0.333333 2.50000 1.23457e+06"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    out.flags(c.flags);
    out.precision(c.precision);
    plotSimulations(out, series, RunBound::Steps, "");
    EXPECT_EQ(out.str(), std::string("P 'Simulations (1)' 'steps' 'value'\\\nD 'v' l 0xff0000 ") + c.points +
                             " \\\n")
        << c.name;
  }
}

TEST(PlotSimulationsTest, SeriesSpreadOverTheHues) {
  std::vector<Trajectory> series;
  // Hues lie 360 / n degrees apart: 60 for these six series, 180 for the two further down, which
  // come out red and cyan.
  for (const char* name : {"a", "b", "c", "d", "e", "f"})
    series.push_back({name, {{{0, 0}}}});
  std::ostringstream out;
  plotSimulations(out, series, RunBound::Steps, "");
  EXPECT_EQ(out.str(),
            "P 'Simulations (1)' 'steps' 'value'\\\n"
            "D 'a' l 0xff0000 1 0 0 \\\n"
            "D 'b' l 0xffff00 1 0 0 \\\n"
            "D 'c' l 0x00ff00 1 0 0 \\\n"
            "D 'd' l 0x00ffff 1 0 0 \\\n"
            "D 'e' l 0x0000ff 1 0 0 \\\n"
            "D 'f' l 0xff00ff 1 0 0 \\\n");

  std::ostringstream two;
  // A run without points still gets its line, with count 0. The title counts the runs of the first
  // series: "p" has one and "q" two, and it reads 1.
  plotSimulations(two, {{"p", {{}}}, {"q", {{}, {}}}}, RunBound::Clock, "y - x");
  EXPECT_EQ(two.str(),
            "P 'Simulations (1)' 'y - x' 'value'\\\n"
            "D 'p' l 0xff0000 0 \\\n"
            "D 'q' l 0x00ffff 0 \\\n"
            "D '' l 0x00cccc 0 \\\n");

  std::ostringstream none;
  plotSimulations(none, {}, RunBound::Steps, "");
  EXPECT_EQ(none.str(), "P 'Simulations (0)' 'steps' 'value'\\\n");
}

TEST(PlotSimulationsTest, ColoursBetweenSectorsAndOutsideTheCircle) {
  struct Case {
    float hue, brightness;
    uint32_t colour;
  };
  // Channels are cut off, not rounded: 127.5 becomes 0x7f, and hue 210 at half brightness has
  // green 63.75, which becomes 0x3f. Brightness is held to the range 0 to 1. A hue of 360 or below
  // 0 is not wrapped round but gives a grey of that brightness.
  const std::vector<Case> cases = {
      {30, 1, 0xff7f00},  {90, 1, 0x7fff00},    {210, 0.5, 0x003f7f}, {330, 1, 0xff007f},
      {0, 1.5, 0xff0000}, {360, 0.5, 0x7f7f7f}, {-1, 1, 0xffffff},    {120, -0.5, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hue " << c.hue << " brightness " << c.brightness);
    EXPECT_EQ(simulationColour(c.hue, c.brightness), c.colour);
  }
}

}  // namespace

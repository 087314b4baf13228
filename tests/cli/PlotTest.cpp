#include "cli/Plot.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "smc/SampleStatistics.h"

namespace {
/** The number of nodes `xpath` selects in the SVG (with the SVG namespace as "s"); -1 when it is no XML. */
int countNodes(const std::string& svg, const char* xpath) {
  xmlDoc* document = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (document == nullptr) {
    return -1;
  }
  xmlXPathContext* context = xmlXPathNewContext(document);
  xmlXPathRegisterNs(context, BAD_CAST "s", BAD_CAST "http://www.w3.org/2000/svg");
  xmlXPathObject* found = xmlXPathEvalExpression(BAD_CAST xpath, context);
  const int count = found != nullptr && found->nodesetval != nullptr ? found->nodesetval->nodeNr : 0;
  xmlXPathFreeObject(found);
  xmlXPathFreeContext(context);
  xmlFreeDoc(document);
  return count;
}

/** A sample's plots as the statistical result writes them. */
std::string samplePlots() {
  SampleStatistics sample("run duration in time");
  sample.build(true, 0, 0, {1.5, 2.0, 2.5, 2.5, 3.0, 7.25}, 8, "run duration in time");
  std::ostringstream plots;
  sample.printProbabilityDistribution(plots);
  sample.printCumulativeConfidence(plots, 0.05, 0.05);
  sample.printFrequencyHistogram(plots);
  return plots.str();
}

TEST(PlotTest, PlotDataReadsBackIntoSeriesOfPoints) {
  const std::string data =
      "P 'Simulations (2)' 'time' 'value'\\\n"
      "D 'x' l 0xff0000 3 0 0 1 2.5 2 -1 \\\n"
      "D '' l 0x990000 2 0 1 2 1e+06 \\\n"
      "C a comment\\\n"
      "D 'broken' l 0x00ff00 3 0 1 \\\n"
      "P 'Second' 'a' 'b'\\\n";
  const std::vector<cli::Plot> plots = cli::parsePlots(data);
  ASSERT_EQ(plots.size(), 2u);
  EXPECT_EQ(plots[0].title, "Simulations (2)");
  EXPECT_EQ(plots[0].xLabel, "time");
  EXPECT_EQ(plots[0].yLabel, "value");
  ASSERT_EQ(plots[0].series.size(), 2u) << "the series with too few numbers is dropped";
  EXPECT_EQ(plots[0].series[0].colour, 0xff0000u);
  EXPECT_EQ(plots[0].series[0].style, "l");
  EXPECT_EQ(plots[0].series[0].points, (std::vector<std::pair<double, double>>{{0, 0}, {1, 2.5}, {2, -1}}));
  EXPECT_EQ(plots[0].series[1].points, (std::vector<std::pair<double, double>>{{0, 1}, {2, 1e6}}));
  EXPECT_EQ(plots[0].comments, std::vector<std::string>{"a comment"});
  EXPECT_TRUE(plots[1].series.empty());
}

// The numbers of a series are read as a stream reads them, whatever their
// form: a word a stream reads in part, a sign, a value out of range or a
// count that does not fit decide alike.
TEST(PlotTest, NumbersAreReadAsAStreamReadsThem) {
  using Points = std::vector<std::pair<double, double>>;
  struct Case {
    const char* numbers;  // after "D 'a' l 0x0 "
    bool kept;
    Points points;
  };
  const std::vector<Case> cases = {
      {"2 0 1 2.5e-3 1E3", true, {{0, 1}, {0.0025, 1000}}},
      {"1 .5 -.5", true, {{0.5, -0.5}}},
      {"2 +1 2 3 4", true, {{1, 2}, {3, 4}}},
      {"+1 5 6", true, {{5, 6}}},
      // Two numbers in one word, read one after the other.
      {"1 1.5.25", true, {{1.5, 0.25}}},
      {"1 1e-400 7", true, {{0, 7}}},
      {"1 1e+308 -1.7976931348623157e308", true, {{1e308, -1.7976931348623157e308}}},
      {"0", true, {}},
      {"1 inf 1", false, {}},
      {"1 nan 7", false, {}},
      {"1 1e999 1", false, {}},
      {"1 5e 6", false, {}},
      {"1 1,5 2", false, {}},
      {"1 0x10 7", false, {}},
      {"2 1 2 3", false, {}},
      {"-1", false, {}},
      {"99999999999999999999 1 2", false, {}},
  };
  for (const Case& c : cases) {
    const std::vector<cli::Plot> plots =
        cli::parsePlots(std::string("P 'T' 'x' 'y'\\\nD 'a' l 0x0 ") + c.numbers + " \\\n");
    ASSERT_EQ(plots.size(), 1u);
    ASSERT_EQ(plots[0].series.size(), c.kept ? 1u : 0u) << c.numbers;
    if (c.kept) {
      EXPECT_EQ(plots[0].series[0].points, c.points) << c.numbers;
    }
  }
  // A subnormal value keeps every bit a stream reads.
  const std::vector<cli::Plot> tiny = cli::parsePlots("P 'T' 'x' 'y'\\\nD 'a' l 0x0 1 1e-320 -0 \\\n");
  ASSERT_EQ(tiny.at(0).series.size(), 1u);
  EXPECT_EQ(tiny[0].series[0].points.at(0).first, 1e-320);
  EXPECT_TRUE(std::signbit(tiny[0].series[0].points[0].second));
}

// The titles a report lists are those of the plots parsePlots reads, in
// order, whatever else the data holds.
TEST(PlotTest, TitlesAreThoseOfTheParsedPlots) {
  const std::vector<std::string> cases = {
      "",
      samplePlots(),
      "P 'Simulations (2)' 'time' 'value'\\\nD 'x' l 0xff0000 1 0 0 \\\nP 'no labels'\\\nP 'Last' 'a' 'b'",
      "C only a comment\\\nD 'a series before any plot' l 0x0 1 0 0 \\\n",
      "P 'It''s' 'x' 'y'\\\nP 'Second' 'x' 'y'\\\n",
  };
  for (const std::string& data : cases) {
    std::vector<std::string> parsed;
    for (const cli::Plot& plot : cli::parsePlots(data)) {
      parsed.push_back(plot.title);
    }
    EXPECT_EQ(cli::plotTitles(data), parsed) << data;
  }
}

TEST(PlotTest, SvgIsWellFormedWithOnePathPerSeries) {
  for (const cli::Plot& plot : cli::parsePlots(samplePlots())) {
    SCOPED_TRACE(plot.title);
    std::ostringstream svg;
    cli::writeSvg(svg, plot);
    ASSERT_GT(plot.series.size(), 0u);
    EXPECT_EQ(countNodes(svg.str(), "/s:svg/s:path"), static_cast<int>(plot.series.size())) << svg.str();
    // The title, the axis labels and one legend entry per named series.
    const std::string title = "//s:text[. = '" + plot.title + "']";
    const std::string xLabel = "//s:text[. = '" + plot.xLabel + "']";
    EXPECT_EQ(countNodes(svg.str(), title.c_str()), 1);
    EXPECT_EQ(countNodes(svg.str(), xLabel.c_str()), 1);
    EXPECT_GE(countNodes(svg.str(), "//s:text"), 6) << "tick labels";
  }
}

TEST(PlotTest, SvgEscapesTextsAndSurvivesDegeneratePlots) {
  cli::Plot plot;
  plot.title = "a < b & \"c\"";
  plot.xLabel = "x";
  plot.yLabel = "y";
  plot.series.push_back({"one point", "pl", 0x123456, {{1, 1}}});
  plot.series.push_back({"bars", "b", 0xabcdef, {{1, 0}, {2, 0}}});
  plot.series.push_back({"empty", "l", 0, {}});
  std::ostringstream svg;
  cli::writeSvg(svg, plot);
  EXPECT_EQ(countNodes(svg.str(), "/s:svg/s:path"), 3) << svg.str();
  EXPECT_EQ(svg.str().find("nan"), std::string::npos) << svg.str();
  EXPECT_EQ(svg.str().find("inf"), std::string::npos) << svg.str();
}

/** A text element of the legend: where it starts and what it says. */
struct LegendLine {
  double x;
  double y;
  std::string text;
};

/** The svg element's width and height, and the lines of its legend in order. */
std::vector<LegendLine> legendOf(const std::string& svg, double& width, double& height) {
  std::vector<LegendLine> lines;
  xmlDoc* document = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (document == nullptr) {
    return lines;
  }
  auto attribute = [](xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, BAD_CAST name);
    const double number = value != nullptr ? std::stod(reinterpret_cast<const char*>(value)) : -1;
    xmlFree(value);
    return number;
  };
  xmlNode* root = xmlDocGetRootElement(document);
  width = attribute(root, "width");
  height = attribute(root, "height");
  xmlXPathContext* context = xmlXPathNewContext(document);
  xmlXPathRegisterNs(context, BAD_CAST "s", BAD_CAST "http://www.w3.org/2000/svg");
  xmlXPathObject* found = xmlXPathEvalExpression(BAD_CAST "//s:g[@id='legend']/s:text", context);
  for (int i = 0; found != nullptr && found->nodesetval != nullptr && i < found->nodesetval->nodeNr; ++i) {
    xmlNode* node = found->nodesetval->nodeTab[i];
    xmlChar* content = xmlNodeGetContent(node);
    lines.push_back({attribute(node, "x"), attribute(node, "y"), reinterpret_cast<const char*>(content)});
    xmlFree(content);
  }
  xmlXPathFreeObject(found);
  xmlXPathFreeContext(context);
  xmlFreeDoc(document);
  return lines;
}

std::string withoutBlanks(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ') {
      kept += c;
    }
  }
  return kept;
}

// Long labels ran past the right edge of the picture. Every character of
// every label must be inside it, at 0.6 em (7.2 pixels at 12 pixels) per
// character, wider than the average of any common sans-serif.
TEST(PlotTest, LegendShowsEveryLabelWhole) {
  const std::string sentence = "Probability that the first process enters its critical section within the bound";
  struct Case {
    const char* name;
    std::vector<std::string> labels;
  };
  std::vector<Case> cases = {
      {"short labels", {"x", "Probability Density Confidence Intervals"}},
      {"a long sentence", {"upper", sentence, "lower"}},
      {"one word longer than a line", {std::string(120, 'w')}},
      {"accented letters", {"\xc3\xa9tat " + std::string(30, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" + std::string(30, 'y')}},
      {"more entries than the plot is high", {}},
  };
  for (int i = 0; i < 40; ++i) {
    cases.back().labels.push_back("run " + std::to_string(i) + " of the simulation of the model");
  }
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    cli::Plot plot{"title", "x", "y", {}, {}};
    for (const std::string& label : test.labels) {
      plot.series.push_back({label, "l", 0x336699, {{0, 0}, {1, 1}}});
    }
    std::ostringstream svg;
    cli::writeSvg(svg, plot);
    double width = 0;
    double height = 0;
    const std::vector<LegendLine> lines = legendOf(svg.str(), width, height);
    ASSERT_FALSE(lines.empty()) << svg.str();
    std::string shown;
    for (const LegendLine& line : lines) {
      std::size_t characters = 0;
      for (const char c : line.text) {
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
      }
      EXPECT_LE(line.x + 7.2 * static_cast<double>(characters), width) << line.text;
      EXPECT_LE(line.y, height - 5) << line.text;
      shown += line.text;
    }
    std::string labels;
    for (const std::string& label : test.labels) {
      labels += label;
    }
    EXPECT_EQ(withoutBlanks(shown), withoutBlanks(labels));
    // Lines follow each other downwards without overlapping.
    for (std::size_t k = 1; k < lines.size(); ++k) {
      EXPECT_GE(lines[k].y, lines[k - 1].y + 12) << lines[k].text;
    }
  }
}

// A simulation's plot is read and written on several threads, its series
// cut into shares and its files made a batch of series at a time: on any
// thread count the plots read and the files written are those of one
// thread, also with series that do not read, series without a name (whose
// rows take the name before), bars and steps, and more series than one
// batch holds.
TEST(PlotTest, ThePlotsReadAndWrittenOnSeveralThreadsAreThoseOfOne) {
  std::string data = "P 'Simulations (4200)' 'time' 'value'\\\n";
  data += "D '' l 0x123456 2 0 0 1 1 \\\n";
  for (int run = 0; run < 4200; ++run) {
    data += run % 1000 == 0 ? "D 'x[" + std::to_string(run) + "]' l 0xff0000 " : std::string("D '' l 0xcc0000 ");
    const int points = 1 + run % 7;
    data += std::to_string(points);
    for (int p = 0; p < points; ++p) {
      data += ' ' + std::to_string(p * 0.5 + run) + ' ' + std::to_string((run * 31 + p * 17) % 101 - 50.25);
    }
    data += " \\\n";
    if (run % 997 == 3) {
      data += "D 'broken' l 0x00ff00 3 0 1 \\\nC a comment\\\n";
    }
  }
  data += "P 'Histogram' 'x' 'count'\\\nD 'bars' b 0x0000FF 3 0 1 1 4 2 2 \\\nD 'steps' k 0x00DD00 3 0 1 1 3 2 0 \\\n";
  auto render = [&](int32_t threads) {
    std::string text;
    for (const cli::Plot& plot : cli::parsePlots(data, threads)) {
      text += plot.title + ": " + std::to_string(plot.series.size()) + " series, " +
              std::to_string(plot.comments.size()) + " comments\n";
      std::ostringstream svg;
      cli::writeSvg(svg, plot, threads);
      std::ostringstream csv;
      cli::writeCsv(csv, plot, threads);
      text += svg.str() + csv.str();
    }
    return text;
  };
  const std::string one = render(1);
  ASSERT_NE(one.find("Simulations (4200): 4201 series, 5 comments\n"), std::string::npos);
  ASSERT_NE(one.find("Histogram: 2 series, 0 comments\n"), std::string::npos);
  for (const int32_t threads : {2, 3, 8}) {
    EXPECT_TRUE(render(threads) == one) << threads << " threads";
  }
}

TEST(PlotTest, CsvHoldsEveryPointOfThePlot) {
  const std::vector<cli::Plot> plots =
      cli::parsePlots("P 'T' 'x' 'y'\\\nD 'a, \"b\"' l 0x0 2 0 1 0.5 2 \\\nD '' l 0x0 1 3 4 \\\n");
  ASSERT_EQ(plots.size(), 1u);
  std::ostringstream csv;
  cli::writeCsv(csv, plots[0]);
  EXPECT_EQ(csv.str(),
            "series,index,x,y\n"
            "\"a, \"\"b\"\"\",0,0,1\n"
            "\"a, \"\"b\"\"\",0,0.5,2\n"
            "\"a, \"\"b\"\"\",1,3,4\n");
  for (const cli::Plot& plot : cli::parsePlots(samplePlots())) {
    std::ostringstream rows;
    cli::writeCsv(rows, plot);
    std::size_t points = 0;
    for (const cli::PlotSeries& series : plot.series) {
      points += series.points.size();
    }
    std::size_t lines = 0;
    for (const char c : rows.str()) {
      lines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, points + 1) << plot.title;
  }
}
}  // namespace

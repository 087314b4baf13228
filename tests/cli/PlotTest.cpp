#include "cli/Plot.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <sstream>
#include <string>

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

#pragma once
// Plots of statistical queries: the plot data of a result read back into
// series of points, and written as an SVG picture (axes, tick labels,
// title, legend; one path per series) and as CSV.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace cli {
/** One series of a plot. */
struct PlotSeries {
  /** The legend entry; empty continues the entry of the series before. */
  std::string name;
  /** "b" bars, "l" line, "pl" points joined by lines, "k" steps. */
  std::string style;
  /** 0xRRGGBB. */
  uint32_t colour = 0;
  std::vector<std::pair<double, double>> points;
};

/** One plot: a header and its series and comment lines. */
struct Plot {
  std::string title;
  std::string xLabel;
  std::string yLabel;
  std::vector<PlotSeries> series;
  std::vector<std::string> comments;
};

/**
 * The plots of a result's plot data (lines "P '<title>' '<x>' '<y>'",
 * "D '<name>' <style> 0x<RRGGBB> <count> <x> <y> ...", "C <text>", each
 * ending in a backslash and a line end). Lines of no plot and series whose
 * numbers do not read are skipped. The series are read on up to `threads`
 * threads; the plots are the same on any number.
 */
std::vector<Plot> parsePlots(const std::string& data, int32_t threads = 1);

/**
 * The titles of the plots parsePlots reads from `data`, in order, without
 * reading their series: a report that names the plots need not read the
 * millions of numbers of a large simulation.
 */
std::vector<std::string> plotTitles(const std::string& data);

/**
 * The plot as an SVG document: axes with tick labels, the title, a legend,
 * one path element per series. The paths are made on up to `threads`
 * threads; the document is the same on any number.
 */
void writeSvg(std::ostream& out, const Plot& plot, int32_t threads = 1);

/**
 * The plot's points as CSV: a header "series,index,x,y", then one row per
 * point, series in order; `series` is the legend entry (a series without a
 * name, such as a further run of a simulation, takes the one before it),
 * `index` the series' number in the plot counting from 0. The rows are made
 * on up to `threads` threads; the text is the same on any number.
 */
void writeCsv(std::ostream& out, const Plot& plot, int32_t threads = 1);

/** A file name part from a title: lower case letters and digits, other runs as one '-'. */
std::string fileNamePart(const std::string& title);
}  // namespace cli

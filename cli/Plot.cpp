#include "cli/Plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace cli {
namespace {
/** Reads a quoted text 'like this' at `pos`, moving past it; false when there is none. */
bool readQuoted(const std::string& line, std::size_t& pos, std::string& text) {
  while (pos < line.size() && line[pos] == ' ') {
    ++pos;
  }
  if (pos >= line.size() || line[pos] != '\'') {
    return false;
  }
  const std::size_t end = line.find('\'', pos + 1);
  if (end == std::string::npos) {
    return false;
  }
  text = line.substr(pos + 1, end - pos - 1);
  pos = end + 1;
  return true;
}

std::string escapedXml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control characters are not allowed in XML 1.0 text.
        out += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? ' ' : c;
    }
  }
  return out;
}

std::string number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

std::string coordinate(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", x);
  return text;
}

std::string colourText(uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", colour & 0xffffffu);
  return text;
}

/** Tick positions at a "nice" step (1, 2 or 5 times a power of ten) covering [low, high]. */
std::vector<double> ticks(double low, double high) {
  const double range = high - low;
  const double rough = range / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  const double residual = rough / magnitude;
  const double step = (residual > 5 ? 10 : residual > 2 ? 5 : residual > 1 ? 2 : 1) * magnitude;
  std::vector<double> result;
  for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step) {
    result.push_back(std::abs(t) < step * 1e-9 ? 0 : t);
  }
  return result;
}

/** [low, high] widened so that a range of one value still has a width. */
void widen(double& low, double& high) {
  if (!(high > low)) {
    const double pad = low == 0 ? 1 : std::abs(low) * 0.1;
    low -= pad;
    high += pad;
  }
}
}  // namespace

std::vector<std::string> plotTitles(const std::string& data) {
  std::vector<std::string> titles;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    if (end == std::string::npos) {
      end = data.size();
    }
    if (data.compare(start, 2, "P ") == 0) {
      std::string line = data.substr(start, end - start);
      if (!line.empty() && line.back() == '\\') {
        line.pop_back();
      }
      Plot plot;
      std::size_t pos = 1;
      if (readQuoted(line, pos, plot.title) && readQuoted(line, pos, plot.xLabel) &&
          readQuoted(line, pos, plot.yLabel)) {
        titles.push_back(std::move(plot.title));
      }
    }
    start = end + 1;
  }
  return titles;
}

std::vector<Plot> parsePlots(const std::string& data) {
  std::vector<Plot> plots;
  std::istringstream lines(data);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\\') {
      line.pop_back();
    }
    if (line.rfind("P ", 0) == 0) {
      Plot plot;
      std::size_t pos = 1;
      if (readQuoted(line, pos, plot.title) && readQuoted(line, pos, plot.xLabel) &&
          readQuoted(line, pos, plot.yLabel)) {
        plots.push_back(std::move(plot));
      }
    } else if (line.rfind("D ", 0) == 0 && !plots.empty()) {
      PlotSeries series;
      std::size_t pos = 1;
      if (!readQuoted(line, pos, series.name)) {
        continue;
      }
      std::istringstream fields(line.substr(pos));
      std::string colour;
      long long count = 0;
      if (!(fields >> series.style >> colour >> count) || count < 0) {
        continue;
      }
      series.colour = static_cast<uint32_t>(std::strtoul(colour.c_str(), nullptr, 16));
      bool complete = true;
      for (long long i = 0; i < count; ++i) {
        double x = 0;
        double y = 0;
        if (!(fields >> x >> y)) {
          complete = false;
          break;
        }
        series.points.emplace_back(x, y);
      }
      if (complete) {
        plots.back().series.push_back(std::move(series));
      }
    } else if (line.rfind("C ", 0) == 0 && !plots.empty()) {
      plots.back().comments.push_back(line.substr(2));
    }
  }
  return plots;
}

namespace {
/**
 * The width of `text` in the legend's 12-pixel sans-serif font, estimated
 * from its characters (no font is at hand): 0.6 em each, which no common
 * sans-serif exceeds on average over a label.
 */
double legendTextWidth(const std::string& text) {
  std::size_t characters = 0;
  for (const char c : text) {
    characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return static_cast<double>(characters) * 7.2;
}

/**
 * `label` in lines of at most `room` pixels (estimated): broken at blanks,
 * and a word longer than a line broken between characters (never inside
 * a UTF-8 sequence). Every character of the label is in some line.
 */
std::vector<std::string> legendLines(const std::string& label, double room) {
  std::vector<std::string> words;
  std::istringstream split(label);
  for (std::string word; split >> word;) {
    words.push_back(word);
  }
  std::vector<std::string> lines;
  std::string line;
  for (std::string word : words) {
    const std::string joined = line.empty() ? word : line + " " + word;
    if (legendTextWidth(joined) <= room) {
      line = joined;
      continue;
    }
    if (!line.empty()) {
      lines.push_back(line);
      line.clear();
    }
    // A word wider than a line: as many characters per line as fit.
    auto nextCharacter = [&word](std::size_t at) {
      for (++at; at < word.size() && (static_cast<unsigned char>(word[at]) & 0xC0) == 0x80; ++at) {
      }
      return at;
    };
    while (legendTextWidth(word) > room) {
      // The longest prefix that fits, and at least one character.
      std::size_t cut = nextCharacter(0);
      for (std::size_t next = nextCharacter(cut); legendTextWidth(word.substr(0, next)) <= room;
           next = nextCharacter(next)) {
        cut = next;
      }
      lines.push_back(word.substr(0, cut));
      word.erase(0, cut);
    }
    line = word;
  }
  if (!line.empty() || lines.empty()) {
    lines.push_back(line);
  }
  return lines;
}
}  // namespace

void writeSvg(std::ostream& out, const Plot& plot) {
  constexpr double width = 800;
  constexpr double left = 80;
  constexpr double top = 50;
  constexpr double bottom = 60;
  // The legend: a colour swatch, then the label, in lines when it is long.
  // The right margin grows with the longest label up to a limit; longer
  // labels are broken into lines of that width, and the picture grows
  // downwards when the legend is taller than the plot.
  constexpr double swatchLeft = 20;
  constexpr double labelLeft = 40;
  constexpr double legendMargin = 10;
  constexpr double lineHeight = 14;
  constexpr double entryGap = 4;
  constexpr double widestLabel = 320;
  double labelWidth = 0;
  for (const PlotSeries& series : plot.series) {
    labelWidth = std::max(labelWidth, std::min(legendTextWidth(series.name), widestLabel));
  }
  const double right = std::max(200.0, labelLeft + labelWidth + legendMargin);
  std::vector<std::vector<std::string>> legend;
  double legendHeight = 0;
  for (const PlotSeries& series : plot.series) {
    legend.push_back(series.name.empty() ? std::vector<std::string>{} : legendLines(series.name, labelWidth));
    if (!series.name.empty()) {
      legendHeight += static_cast<double>(legend.back().size()) * lineHeight + entryGap;
    }
  }
  const double height = std::max(500.0, top + 10 + legendHeight + bottom);
  const double plotWidth = width - left - right;
  const double plotHeight = height - top - bottom;

  double xLow = 0;
  double xHigh = 0;
  double yLow = 0;
  double yHigh = 0;
  bool any = false;
  for (const PlotSeries& series : plot.series) {
    for (const auto& [x, y] : series.points) {
      if (!std::isfinite(x) || !std::isfinite(y)) {
        continue;
      }
      if (!any) {
        xLow = xHigh = x;
        yLow = yHigh = y;
        any = true;
      }
      xLow = std::min(xLow, x);
      xHigh = std::max(xHigh, x);
      yLow = std::min(yLow, y);
      yHigh = std::max(yHigh, y);
    }
  }
  // Bars stand on zero and reach one bucket to the right of their last edge.
  for (const PlotSeries& series : plot.series) {
    if (series.style == "b" && series.points.size() >= 2) {
      xHigh = std::max(xHigh, series.points.back().first + (series.points[1].first - series.points[0].first));
    }
  }
  yLow = std::min(yLow, 0.0);
  widen(xLow, xHigh);
  widen(yLow, yHigh);
  // Room above the highest point, so that it does not touch the frame.
  yHigh += (yHigh - yLow) * 0.05;
  auto px = [&](double x) { return left + (x - xLow) / (xHigh - xLow) * plotWidth; };
  auto py = [&](double y) { return top + plotHeight - (y - yLow) / (yHigh - yLow) * plotHeight; };

  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << left + plotWidth / 2 << "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\">"
      << escapedXml(plot.title) << "</text>\n";

  // Axes, grid and tick labels.
  out << "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
  for (const double t : ticks(xLow, xHigh)) {
    out << "<line x1=\"" << coordinate(px(t)) << "\" y1=\"" << top << "\" x2=\"" << coordinate(px(t)) << "\" y2=\""
        << top + plotHeight << "\"/>\n";
  }
  for (const double t : ticks(yLow, yHigh)) {
    out << "<line x1=\"" << left << "\" y1=\"" << coordinate(py(t)) << "\" x2=\"" << left + plotWidth << "\" y2=\""
        << coordinate(py(t)) << "\"/>\n";
  }
  out << "</g>\n<g stroke=\"black\" stroke-width=\"1\">\n"
      << "<line x1=\"" << left << "\" y1=\"" << top + plotHeight << "\" x2=\"" << left + plotWidth << "\" y2=\""
      << top + plotHeight << "\"/>\n"
      << "<line x1=\"" << left << "\" y1=\"" << top << "\" x2=\"" << left << "\" y2=\"" << top + plotHeight
      << "\"/>\n</g>\n<g fill=\"black\">\n";
  for (const double t : ticks(xLow, xHigh)) {
    out << "<text x=\"" << coordinate(px(t)) << "\" y=\"" << top + plotHeight + 18 << "\" text-anchor=\"middle\">"
        << number(t) << "</text>\n";
  }
  for (const double t : ticks(yLow, yHigh)) {
    out << "<text x=\"" << left - 8 << "\" y=\"" << coordinate(py(t) + 4) << "\" text-anchor=\"end\">" << number(t)
        << "</text>\n";
  }
  out << "<text x=\"" << left + plotWidth / 2 << "\" y=\"" << height - 15 << "\" text-anchor=\"middle\">"
      << escapedXml(plot.xLabel) << "</text>\n"
      << "<text transform=\"translate(20," << top + plotHeight / 2 << ") rotate(-90)\" text-anchor=\"middle\">"
      << escapedXml(plot.yLabel) << "</text>\n</g>\n";

  // One path per series.
  for (const PlotSeries& series : plot.series) {
    std::string d;
    const auto& points = series.points;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double x = px(points[i].first);
      const double y = py(points[i].second);
      if (series.style == "b") {
        const double next = i + 1 < points.size() ? points[i + 1].first
                            : points.size() >= 2  ? points[i].first + (points[1].first - points[0].first)
                                                  : points[i].first + (xHigh - xLow) / 50;
        d += "M" + coordinate(x) + " " + coordinate(py(0)) + "V" + coordinate(y) + "H" + coordinate(px(next)) + "V" +
             coordinate(py(0)) + "Z";
      } else if (series.style == "k" && i > 0) {
        d += "H" + coordinate(x) + "V" + coordinate(y);
      } else {
        d += (i == 0 ? "M" : "L") + coordinate(x) + " " + coordinate(y);
      }
    }
    const std::string colour = colourText(series.colour);
    out << "<path d=\"" << d << "\" ";
    if (series.style == "b") {
      out << "fill=\"" << colour << "\" fill-opacity=\"0.6\" stroke=\"" << colour << "\"";
    } else {
      out << "fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\"";
    }
    out << "><title>" << escapedXml(series.name) << "</title></path>\n";
  }

  // The legend: one entry per named series, one text element per line.
  double y = top + 10;
  out << "<g id=\"legend\" font-size=\"12\">\n";
  for (std::size_t k = 0; k < plot.series.size(); ++k) {
    if (plot.series[k].name.empty()) {
      continue;
    }
    const std::string colour = colourText(plot.series[k].colour);
    out << "<rect x=\"" << width - right + swatchLeft << "\" y=\"" << y - 9 << "\" width=\"14\" height=\"10\" fill=\""
        << colour << "\"/>\n";
    for (const std::string& line : legend[k]) {
      out << "<text x=\"" << width - right + labelLeft << "\" y=\"" << y << "\">" << escapedXml(line) << "</text>\n";
      y += lineHeight;
    }
    y += entryGap;
  }
  out << "</g>\n</svg>\n";
}

void writeCsv(std::ostream& out, const Plot& plot) {
  auto quoted = [](const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
      result += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return result + "\"";
  };
  out << "series,index,x,y\n";
  std::string name;
  for (std::size_t index = 0; index < plot.series.size(); ++index) {
    const PlotSeries& series = plot.series[index];
    if (!series.name.empty()) {
      name = series.name;
    }
    for (const auto& [x, y] : series.points) {
      out << quoted(name) << ',' << index << ',' << number(x) << ',' << number(y) << '\n';
    }
  }
}

std::string fileNamePart(const std::string& title) {
  std::string part;
  for (const char c : title) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      part += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!part.empty() && part.back() != '-') {
      part += '-';
    }
  }
  while (!part.empty() && part.back() == '-') {
    part.pop_back();
  }
  return part.empty() ? "plot" : part;
}
}  // namespace cli

#include "cli/Plot.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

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

// The most characters of "%.6g" or of "%.2f" for a double (the largest
// finite value in fixed notation has 309 digits before the point).
constexpr std::size_t kNumberChars = 320;

/** Appends x as "%.6g" writes it; to_chars writes the same for finite values, several times faster. */
void appendNumber(std::string& out, double x) {
  char text[kNumberChars];
  if (std::isfinite(x)) {
    out.append(text, std::to_chars(text, text + sizeof text, x, std::chars_format::general, 6).ptr);
  } else {
    std::snprintf(text, sizeof text, "%.6g", x);
    out += text;
  }
}

/**
 * Appends x as "%.2f" writes it, cut to 31 characters as the pictures have
 * always been written: only a point far outside the picture has more.
 */
void appendCoordinate(std::string& out, double x) {
  char text[kNumberChars];
  if (std::isfinite(x)) {
    const char* end = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 2).ptr;
    out.append(text, std::min<std::size_t>(static_cast<std::size_t>(end - text), 31));
  } else {
    std::snprintf(text, sizeof text, "%.2f", x);
    out += text;
  }
}

std::string number(double x) {
  std::string text;
  appendNumber(text, x);
  return text;
}

std::string coordinate(double x) {
  std::string text;
  appendCoordinate(text, x);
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

/**
 * Calls make(i) for every i in [0, count), the items cut into at most
 * `threads` shares of consecutive items, each share on a thread of its own
 * and the first on the calling thread; returns when every call has. The
 * first exception a call raises is raised again here, once every share has
 * ended. A share whose thread cannot be started is made by the calling
 * thread.
 */
template <class Make>
void makeShared(std::size_t count, int32_t threads, const Make& make) {
  const std::size_t shares = std::min(count, static_cast<std::size_t>(std::max(threads, 1)));
  if (shares <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      make(i);
    }
    return;
  }
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto share = [&](std::size_t s) {
    try {
      for (std::size_t i = count * s / shares; i < count * (s + 1) / shares; ++i) {
        make(i);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failureMutex);
      if (failure == nullptr) {
        failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(shares - 1);
  std::vector<std::size_t> inline_;
  for (std::size_t s = 1; s < shares; ++s) {
    try {
      helpers.emplace_back(share, s);
    } catch (const std::system_error&) {
      inline_.push_back(s);
    }
  }
  share(0);
  for (const std::size_t s : inline_) {
    share(s);
  }
  for (std::thread& helper : helpers) {
    helper.join();
  }
  if (failure != nullptr) {
    std::rethrow_exception(failure);
  }
}

/**
 * The items of a plot's series written in order, their texts made by
 * `make(i, text)` on `threads` threads a batch at a time and handed to
 * `use(i, text)` on the calling thread, which writes one batch while the
 * next is made: a simulation's plot has tens of thousands of series of
 * hundreds of points. On one thread, one text serves every item.
 */
template <class Make, class Use>
void writeInOrder(std::size_t count, int32_t threads, const Make& make, const Use& use) {
  if (threads <= 1) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      text.clear();
      make(i, text);
      use(i, text);
    }
    return;
  }
  // Enough items a batch that starting the threads is rare, few enough
  // that the texts of two batches take some megabytes.
  constexpr std::size_t kBatch = 2048;
  std::vector<std::string> ready(std::min(kBatch, count));
  std::vector<std::string> next(ready.size());
  auto makeBatch = [&](std::size_t first, std::vector<std::string>& texts) {
    makeShared(std::min(kBatch, count - first), threads, [&](std::size_t i) {
      texts[i].clear();
      make(first + i, texts[i]);
    });
  };
  if (count > 0) {
    makeBatch(0, ready);
  }
  for (std::size_t first = 0; first < count; first += kBatch) {
    const std::size_t following = first + kBatch;
    std::exception_ptr failure;
    std::thread maker;
    bool makeAfter = false;  // no thread could be started: the next batch is made after this one is written
    if (following < count) {
      try {
        maker = std::thread([&] {
          try {
            makeBatch(following, next);
          } catch (...) {
            failure = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        makeAfter = true;
      }
    }
    try {
      for (std::size_t i = 0; i < std::min(kBatch, count - first); ++i) {
        use(first + i, ready[i]);
      }
    } catch (...) {
      if (maker.joinable()) {
        maker.join();
      }
      throw;
    }
    if (maker.joinable()) {
      maker.join();
    }
    if (makeAfter) {
      makeBatch(following, next);
    }
    if (failure != nullptr) {
      std::rethrow_exception(failure);
    }
    ready.swap(next);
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

namespace {
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

/** The next blank-separated word of `text` from `pos`, moving past it; empty at the end. */
std::string_view nextWord(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && isBlank(text[pos])) {
    ++pos;
  }
  const std::size_t start = pos;
  while (pos < text.size() && !isBlank(text[pos])) {
    ++pos;
  }
  return text.substr(start, pos - start);
}

/**
 * Whether `word` is a plain decimal number, "-" optional, digits with at
 * most one point, an exponent optional: the only words plot data holds,
 * which a stream and from_chars read alike.
 */
bool isPlainNumber(std::string_view word) {
  std::size_t i = !word.empty() && word[0] == '-' ? 1 : 0;
  bool digits = false;
  bool point = false;
  for (; i < word.size() && (std::isdigit(static_cast<unsigned char>(word[i])) != 0 || word[i] == '.'); ++i) {
    if (word[i] == '.') {
      if (point) {
        return false;
      }
      point = true;
    } else {
      digits = true;
    }
  }
  if (!digits) {
    return false;
  }
  if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
      ++i;
    }
    if (i == word.size()) {
      return false;
    }
    for (; i < word.size(); ++i) {
      if (std::isdigit(static_cast<unsigned char>(word[i])) == 0) {
        return false;
      }
    }
  }
  return i == word.size();
}

/** A plain number of `word` into x, normal or zero; false for anything a stream might read otherwise. */
bool readPlainNumber(std::string_view word, double& x) {
  if (!isPlainNumber(word)) {
    return false;
  }
  const std::from_chars_result read = std::from_chars(word.data(), word.data() + word.size(), x);
  return read.ec == std::errc{} && read.ptr == word.data() + word.size() &&
         (x == 0 || std::fabs(x) >= std::numeric_limits<double>::min());
}

/** The series of a "D" line after its name, read by a stream: the reference for every other word. */
bool readSeriesByStream(const std::string& fields, PlotSeries& series) {
  std::istringstream in(fields);
  std::string colour;
  long long count = 0;
  if (!(in >> series.style >> colour >> count) || count < 0) {
    return false;
  }
  series.colour = static_cast<uint32_t>(std::strtoul(colour.c_str(), nullptr, 16));
  series.points.clear();
  for (long long i = 0; i < count; ++i) {
    double x = 0;
    double y = 0;
    if (!(in >> x >> y)) {
      return false;
    }
    series.points.emplace_back(x, y);
  }
  return true;
}

/**
 * The series of a "D" line after its name, its numbers read by from_chars
 * (a simulation's plot holds millions); answers whether the series is
 * complete. A word a stream might read otherwise than from_chars (a sign
 * "+", "inf", a value out of range) leaves the line to readSeriesByStream.
 */
bool readSeries(std::string_view fields, PlotSeries& series) {
  std::size_t pos = 0;
  const std::string_view style = nextWord(fields, pos);
  const std::string_view colour = nextWord(fields, pos);
  const std::string_view countWord = nextWord(fields, pos);
  long long count = 0;
  const std::from_chars_result countRead =
      std::from_chars(countWord.data(), countWord.data() + countWord.size(), count);
  const bool plainCount = !countWord.empty() && std::isdigit(static_cast<unsigned char>(countWord[0])) != 0 &&
                          countRead.ec == std::errc{} && countRead.ptr == countWord.data() + countWord.size();
  if (style.empty() || colour.empty() || !plainCount) {
    return readSeriesByStream(std::string(fields), series);
  }
  series.style = style;
  series.colour = static_cast<uint32_t>(std::strtoul(std::string(colour).c_str(), nullptr, 16));
  // At most one point per two characters left: a count that is too large reserves nothing it cannot fill.
  series.points.reserve(static_cast<std::size_t>(std::min<long long>(count, (fields.size() - pos) / 2 + 1)));
  for (long long i = 0; i < count; ++i) {
    const std::string_view xWord = nextWord(fields, pos);
    const std::string_view yWord = nextWord(fields, pos);
    double x = 0;
    double y = 0;
    const bool plainX = readPlainNumber(xWord, x);
    if (yWord.empty() && (xWord.empty() || plainX)) {
      return false;  // too few numbers: a stream stops there too
    }
    if (!plainX || !readPlainNumber(yWord, y)) {
      series.points.clear();
      return readSeriesByStream(std::string(fields), series);
    }
    series.points.emplace_back(x, y);
  }
  return true;
}
}  // namespace

namespace {
/** The series of a "D" line (its backslash removed) into `series`; false when the line holds none. */
bool readSeriesLine(std::string_view line, PlotSeries& series) {
  // The name is read from the line's start alone: it ends at its closing quote.
  const std::size_t close = line.find('\'', line.find_first_not_of(' ', 1) + 1);
  const std::string head(line.substr(0, close == std::string_view::npos ? line.size() : close + 1));
  std::size_t pos = 1;
  if (!readQuoted(head, pos, series.name)) {
    return false;
  }
  return readSeries(line.substr(pos), series);
}
}  // namespace

std::vector<Plot> parsePlots(const std::string& data, int32_t threads) {
  std::vector<Plot> plots;
  // The series lines, read once the plots are known, on every thread.
  struct SeriesLine {
    std::size_t plot;
    std::string_view line;
  };
  std::vector<SeriesLine> seriesLines;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    if (end == std::string::npos) {
      end = data.size();
    }
    std::string_view line(data.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\\') {
      line.remove_suffix(1);
    }
    if (line.substr(0, 2) == "P ") {
      const std::string text(line);
      Plot plot;
      std::size_t pos = 1;
      if (readQuoted(text, pos, plot.title) && readQuoted(text, pos, plot.xLabel) &&
          readQuoted(text, pos, plot.yLabel)) {
        plots.push_back(std::move(plot));
      }
    } else if (line.substr(0, 2) == "D " && !plots.empty()) {
      seriesLines.push_back(SeriesLine{plots.size() - 1, line});
    } else if (line.substr(0, 2) == "C " && !plots.empty()) {
      plots.back().comments.emplace_back(line.substr(2));
    }
  }
  std::vector<PlotSeries> series(seriesLines.size());
  std::vector<uint8_t> read(seriesLines.size(), 0);
  makeShared(seriesLines.size(), threads,
             [&](std::size_t i) { read[i] = readSeriesLine(seriesLines[i].line, series[i]) ? 1 : 0; });
  for (std::size_t i = 0; i < seriesLines.size(); ++i) {
    if (read[i] != 0) {
      plots[seriesLines[i].plot].series.push_back(std::move(series[i]));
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

void writeSvg(std::ostream& out, const Plot& plot, int32_t threads) {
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
  auto makePath = [&](std::size_t k, std::string& d) {
    const PlotSeries& series = plot.series[k];
    const auto& points = series.points;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double x = px(points[i].first);
      const double y = py(points[i].second);
      if (series.style == "b") {
        const double next = i + 1 < points.size() ? points[i + 1].first
                            : points.size() >= 2  ? points[i].first + (points[1].first - points[0].first)
                                                  : points[i].first + (xHigh - xLow) / 50;
        d += 'M';
        appendCoordinate(d, x);
        d += ' ';
        appendCoordinate(d, py(0));
        d += 'V';
        appendCoordinate(d, y);
        d += 'H';
        appendCoordinate(d, px(next));
        d += 'V';
        appendCoordinate(d, py(0));
        d += 'Z';
      } else if (series.style == "k" && i > 0) {
        d += 'H';
        appendCoordinate(d, x);
        d += 'V';
        appendCoordinate(d, y);
      } else {
        d += i == 0 ? 'M' : 'L';
        appendCoordinate(d, x);
        d += ' ';
        appendCoordinate(d, y);
      }
    }
  };
  auto writePath = [&](std::size_t k, const std::string& d) {
    const PlotSeries& series = plot.series[k];
    const std::string colour = colourText(series.colour);
    out << "<path d=\"" << d << "\" ";
    if (series.style == "b") {
      out << "fill=\"" << colour << "\" fill-opacity=\"0.6\" stroke=\"" << colour << "\"";
    } else {
      out << "fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\"";
    }
    out << "><title>" << escapedXml(series.name) << "</title></path>\n";
  };
  writeInOrder(plot.series.size(), threads, makePath, writePath);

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

void writeCsv(std::ostream& out, const Plot& plot, int32_t threads) {
  auto quoted = [](const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
      result += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return result + "\"";
  };
  out << "series,index,x,y\n";
  // Each series' rows start with the name of the last named series up to it.
  std::vector<std::size_t> named(plot.series.size(), 0);
  for (std::size_t index = 0; index < plot.series.size(); ++index) {
    named[index] = plot.series[index].name.empty() && index > 0 ? named[index - 1] : index;
  }
  auto makeRows = [&](std::size_t index, std::string& rows) {
    const std::string head = quoted(plot.series[named[index]].name) + ',' + std::to_string(index) + ',';
    for (const auto& [x, y] : plot.series[index].points) {
      rows += head;
      appendNumber(rows, x);
      rows += ',';
      appendNumber(rows, y);
      rows += '\n';
    }
  };
  if (threads > 1) {
    writeInOrder(plot.series.size(), threads, makeRows, [&](std::size_t, const std::string& rows) {
      out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
    });
    return;
  }
  // On one thread, the rows are made in a buffer written now and then: a
  // simulation's plot has millions of them.
  constexpr std::size_t kFlushAt = std::size_t{1} << 20;
  std::string rows;
  rows.reserve(kFlushAt + 2 * kNumberChars);
  for (std::size_t index = 0; index < plot.series.size(); ++index) {
    makeRows(index, rows);
    if (rows.size() >= kFlushAt) {
      out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
      rows.clear();
    }
  }
  out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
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

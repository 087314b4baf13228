/*
 * Keeps one self-overwriting status line on a terminal while a query runs, and ends the process on
 * an interrupt without leaving that line behind. Progress calls are counted cheaply and only now
 * and then reach the clock; when enough time has passed, the figures are formatted, fitted to the
 * width together with the query text, and written over the previous line. Whether a line is on
 * screen is remembered, so erasing it can be asked for at any moment. The interrupt path shares
 * none of the job's state: it relies on a flag that is set before the handler is installed.
 */
#include "cli/ProgressLine.h"

#include <unistd.h>

#include <sys/ioctl.h>

#include <csignal>
#include <cstdio>
#include <iostream>

namespace cli {
// A stream with a null buffer is in a failed state from the start, so whatever the base class
// inserts into it is dropped.
std::ostream VerifyJob::noProtocol(nullptr);

ProgressTarget standardErrorTarget() {
  ProgressTarget target;
  if (isatty(STDERR_FILENO) != 0) {
    target.terminal = &std::cerr;
    winsize size{};
    // A reported width of 10 or less, including 0, leaves the default of 80 columns in place.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10) {
      target.columns = size.ws_col;
    }
  }
  return target;
}

// The time of the last drawing begins at the start time, so a query that ends within 100 ms never
// draws a line.
VerifyJob::VerifyJob(int32_t line, int32_t index, int32_t kind, ZYNT::expression_t formula, ProgressTarget target)
    : Job(line, index, kind, std::move(formula), noProtocol),
      target(target),
      start(std::chrono::steady_clock::now()),
      lastDrawn(start) {}

VerifyJob::~VerifyJob() { clearLine(); }

int64_t VerifyJob::stored() const {
  int32_t size = 0;
  return getStatistics()->valueOf("Size", size) ? size : -1;
}

void VerifyJob::tick() {
  // Moved on before the early returns: otherwise every call after the 1024th would enter this
  // method, even with no terminal. A tick at call 1024 sets the next one to 2048.
  nextClockRead = calls + 1024;
  if (target.terminal == nullptr) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDrawn < std::chrono::milliseconds(100)) {
    return;
  }
  lastDrawn = now;
  const std::string text = fittedLine(std::chrono::duration<double>(now - start).count(), target.columns);
  // Carriage return, the line, then erase what a longer line left behind.
  *target.terminal << '\r' << text << "\x1b[K" << std::flush;
  shown = true;
}

void VerifyJob::clearLine() {
  // Calling this twice writes the sequence once, as the flag is reset. The destructor relies on
  // it, so the terminal stream must outlive the job.
  if (shown && target.terminal != nullptr) {
    *target.terminal << "\r\x1b[K" << std::flush;
    shown = false;
  }
}

void VerifyJob::setQueryText(const std::string& text) {
  queryText.clear();
  // One line, each run of blanks one space: a line end or tab in the query
  // would break the redrawing.
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    // A blank is kept only after a non-blank, so leading blanks vanish and "a \n b" becomes "a b".
    // At most one trailing blank is left for the loop below.
    if (!(blank && (queryText.empty() || queryText.back() == ' '))) {
      queryText += blank ? ' ' : c;
    }
  }
  while (!queryText.empty() && queryText.back() == ' ') {
    queryText.pop_back();
  }
}

std::string VerifyJob::fittedLine(double seconds, int columns) const {
  std::string figures = lineText(seconds);
  // One column or fewer gives width 0; without the test, a negative difference would turn into a
  // huge unsigned size.
  const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  const std::string separator = "  ";
  const std::string ellipsis = "...";
  // The shortest query worth showing: a few characters and the ellipsis.
  const std::size_t shortest = 8;
  // Passing this test guarantees at least 8 bytes of room, so the unsigned subtractions below
  // cannot wrap. With 80 columns and 50 bytes of figures the room is 79 - 50 - 2 = 27, and a
  // 40-byte query is cut to 24 bytes plus the ellipsis.
  if (queryText.empty() || figures.size() + separator.size() + shortest > width) {
    if (figures.size() > width) {
      figures.resize(width);
    }
    return figures;
  }
  const std::size_t room = width - figures.size() - separator.size();
  if (queryText.size() <= room) {
    return queryText + separator + figures;
  }
  // Cut at the start of a character, never inside a UTF-8 sequence.
  std::size_t cut = room - ellipsis.size();
  // The byte tested is the first one dropped. While it is a continuation byte (10xxxxxx) the cut
  // moves back, so a split character is left out whole.
  while (cut > 0 && (static_cast<unsigned char>(queryText[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return queryText.substr(0, cut) + ellipsis + separator + figures;
}

std::string VerifyJob::lineText(double seconds) const {
  // The run count starts at -1 and is set only by runsProgress, so 0 or more means a statistical
  // check; its line shows runs in place of states.
  if (runsDone >= 0) {
    std::string text = durationText(seconds) + "  " + countText(runsDone);
    text += runsPlanned > 0 ? " of " + countText(runsPlanned) + " runs" : " runs";
    if (seconds > 0) {
      text += ", " + countText(static_cast<int64_t>(static_cast<double>(runsDone) / seconds)) + " runs/s";
    }
    return text + "  " + memoryText(residentBytes());
  }
  std::string text = durationText(seconds) + "  " + countText(calls) + " explored";
  const int64_t kept = stored();
  if (kept >= 0) {
    text += ", " + countText(kept) + " stored";
  }
  // With zero elapsed time the quotient would be infinite or not a number, and converting that to
  // an integer is undefined.
  if (seconds > 0) {
    text += ", " + countText(static_cast<int64_t>(static_cast<double>(calls) / seconds)) + "/s";
  }
  text += "  " + memoryText(residentBytes());
  return text;
}

namespace {
/** Whether standard error was a terminal when the handler was installed (read by the handler). */
volatile std::sig_atomic_t interruptOnTerminal = 0;

// Leaves through _exit, so no destructors run and no buffers are flushed; the line must therefore
// be erased here. The status 130 is 128 plus the signal number 2. Each length is one less than the
// array size, to omit the terminating null.
extern "C" void endInterrupted(int) {
  // Only async-signal-safe calls here: write and _exit. The erasing
  // sequence also removes the "^C" the terminal echoed on the line.
  static const char erase[] = "\r\x1b[K";
  static const char message[] = "zorvel-verify: interrupted\n";
  if (interruptOnTerminal != 0) {
    [[maybe_unused]] const ssize_t erased = ::write(STDERR_FILENO, erase, sizeof erase - 1);
  }
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
  ::_exit(130);
}
}  // namespace

void endOnInterrupt() {
  interruptOnTerminal = isatty(STDERR_FILENO) != 0 ? 1 : 0;
  struct sigaction action {};
  action.sa_handler = endInterrupted;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

uint64_t residentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) {
    return 0;
  }
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(file, "%llu %llu", &size, &resident);
  std::fclose(file);
  // Both fields count pages, so the second is multiplied by the page size: 2560 pages of 4096
  // bytes are 10 MB.
  return read == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

std::string memoryText(uint64_t bytes) {
  char text[32];
  const double megabytes = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (megabytes >= 1024) {
    std::snprintf(text, sizeof text, "%.2f GB", megabytes / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", megabytes);
  }
  return text;
}

std::string durationText(double seconds) {
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  } else {
    // Fractions of a second are dropped from one minute on: 125.9 becomes 125, shown as "2 min 05
    // s".
    const auto whole = static_cast<long>(seconds);
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  }
  return text;
}

std::string countText(int64_t count) {
  std::string digits = std::to_string(count < 0 ? -count : count);
  // Working from the right keeps the positions still to come valid: 1234567 gets a comma at 4,
  // then at 1. Stopping above 0 avoids a leading comma for "123".
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), ",");
  }
  return count < 0 ? "-" + digits : digits;
}
}  // namespace cli

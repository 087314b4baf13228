#include "base/sysinfo.h"

#include "base/Sanitizer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace base {
namespace {
struct SystemSizes {
  uint64_t msPerTick = 0;
  uint64_t pageSize = 0;
};

// Constructed on first use: no initialisation-order question arises.
SystemSizes& systemSizes() {
  static SystemSizes sizes;
  return sizes;
}

// An unsigned decimal from the start of `text`, up to the first
// non-digit; wraps around on overflow of 64 bits.
uint64_t parseUnsigned(const char* text) {
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<uint64_t>(*text - '0');
  }
  return value;
}

uint64_t nowMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

constexpr int MEMINFO_KEYS = 6;
}  // namespace

void initSysInfo() {
  SystemSizes& sizes = systemSizes();
  const long ticks = sysconf(_SC_CLK_TCK);
  sizes.msPerTick = ticks > 0 ? static_cast<uint64_t>(1000 / ticks) : 0;
  const long page = sysconf(_SC_PAGESIZE);
  sizes.pageSize = page > 0 ? static_cast<uint64_t>(page) : 0;
}

uint64_t getMsPerTick() { return systemSizes().msPerTick; }

uint64_t getPageSize() { return systemSizes().pageSize; }

void readMemInfo(MemoryFigures& figures, const char* path) {
  static const char* const KEYS[MEMINFO_KEYS] = {"MemTotal", "MemFree", "Buffers", "Cached", "SwapTotal", "SwapFree"};
  figures = MemoryFigures{};
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    return;
  }
  bool found[MEMINFO_KEYS] = {};
  int firstMissing = 0;
  int foundCount = 0;
  MemoryFigures read;
  char line[256];
  while (foundCount < MEMINFO_KEYS && std::fgets(line, sizeof line, file) != nullptr) {
    const char* colon = std::strchr(line, ':');
    const std::size_t keyLength = colon != nullptr ? static_cast<std::size_t>(colon - line) : std::strlen(line);
    // The line's key matches an expected key that begins with it.
    int key = -1;
    for (int k = firstMissing; k < MEMINFO_KEYS && key < 0; ++k) {
      if (!found[k] && std::strncmp(KEYS[k], line, keyLength) == 0 && std::strlen(KEYS[k]) >= keyLength) {
        key = k;
      }
    }
    if (key < 0 || colon == nullptr) {
      continue;
    }
    const char* digit = colon + 1;
    while (*digit != '\0' && (*digit < '0' || *digit > '9')) {
      ++digit;
    }
    if (*digit == '\0') {
      continue;  // no number: the key stays unfound
    }
    uint64_t value = parseUnsigned(digit);
    const char* unit = digit;
    while (*unit >= '0' && *unit <= '9') {
      ++unit;
    }
    while (*unit == ' ' || *unit == '\t') {
      ++unit;
    }
    const char* newline = std::strchr(unit, '\n');
    if (newline != nullptr) {
      const std::string unitText(unit, newline);
      if (unitText == "b") {
        value /= 1024;
      } else if (unitText == "mb") {
        value *= 1024;
      } else if (unitText == "gb") {
        value *= 1048576;
      }
    }
    switch (key) {
      case 0:
        read.total = value;
        break;
      case 1:
        read.free += value;
        break;
      case 2:
        read.free += value;
        break;
      case 3:
        read.cached = value;
        break;
      case 4:
        read.swapTotal = value;
        break;
      case 5:
        read.swapFree = value;
        break;
    }
    found[key] = true;
    ++foundCount;
    while (firstMissing < MEMINFO_KEYS && found[firstMissing]) {
      ++firstMissing;
    }
  }
  std::fclose(file);
  if (foundCount == MEMINFO_KEYS) {
    read.virtualTotal = read.total + read.swapTotal;
    read.virtualFree = read.swapFree + read.free;
    figures = read;
  }
}

void readProcessStat(ProcessFigures& figures, const char* path) {
  figures.timestamp = nowMilliseconds();
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) {
    return;
  }
  // "pid (name) state ppid ...": the name may hold spaces and ')', so
  // the fields are counted from the last ')'. Field 3 (the state) is
  // the first after it.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 > line.size() || line[close + 1] != ' ') {
    return;
  }
  std::vector<const char*> fields;  // fields[i] is field i + 3
  for (std::size_t i = close + 2; i <= line.size();) {
    fields.push_back(line.c_str() + i);
    const std::size_t space = line.find(' ', i);
    if (space == std::string::npos) {
      break;
    }
    i = space + 1;
  }
  if (fields.size() < 37 - 2) {
    return;
  }
  auto field = [&fields](int number) { return parseUnsigned(fields[number - 3]); };
  const uint64_t msPerTick = getMsPerTick();
  const uint64_t pageSize = getPageSize();
  figures.userTime = (field(14) + field(16)) * msPerTick;
  figures.systemTime = (field(15) + field(17)) * msPerTick;
  figures.virtualSize = field(23) / 1024;
  figures.resident = (field(24) * pageSize) / 1024;
  figures.swapped = ((field(36) + field(37)) * pageSize) / 1024;
}

void releaseFreeHeapMemory() noexcept {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void growHeapsInLargeSteps() noexcept {
#ifdef __GLIBC__
  // 16 MB of headroom a step: a few dozen steps for a query whose workers
  // allocate a hundred megabytes. The thresholds: the largest block still
  // taken from a heap (32 MB) and the free top of a heap kept (twice that),
  // the values the library's own adjustment stops at on 64-bit systems.
  constexpr int kStep = 16 << 20;
  constexpr int kLargestFromHeap = 32 << 20;
  (void)mallopt(M_MMAP_THRESHOLD, kLargestFromHeap);
  (void)mallopt(M_TRIM_THRESHOLD, 2 * kLargestFromHeap);
  (void)mallopt(M_TOP_PAD, kStep);
#endif
}

void shareHeaps(int heaps) noexcept {
#ifdef __GLIBC__
  // Under a sanitizer the sanitizer's allocator serves malloc, and the C
  // library's heaps are not in use. Setting them there, from threads other
  // than the first, made the C library fail its own check of a heap's
  // threads as those threads ended (under ThreadSanitizer).
  if (base::ADDRESS_SANITIZER || base::THREAD_SANITIZER) {
    return;
  }
  (void)mallopt(M_ARENA_MAX, heaps < 1 ? 1 : heaps);
#else
  (void)heaps;
#endif
}

void adviseHugePages(void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (bytes < 2 * kHugePage) {
    return;
  }
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  if (end > first) {
    // Only a hint: a refusal leaves ordinary pages.
    (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

int32_t availableCpus() {
  // The kernel refuses a mask smaller than its own (EINVAL): grow until it fits.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* mask = CPU_ALLOC(size);
    if (mask == nullptr) {
      return 1;
    }
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, mask);
    const int status = sched_getaffinity(0, bytes, mask);
    const int error = status == 0 ? 0 : errno;
    const int count = status == 0 ? CPU_COUNT_S(bytes, mask) : 0;
    CPU_FREE(mask);
    if (status == 0) {
      return count < 1 ? 1 : count;
    }
    if (error != EINVAL) {
      return 1;
    }
  }
  return 1;
}

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

bool readStatToken(std::FILE* file, int k, char* buffer, std::size_t length) {
  buffer[0] = '\0';
  for (int token = 0; token <= k; ++token) {
    std::size_t copied = 0;
    bool any = false;
    int c = EOF;
    while (copied < length && (c = std::fgetc(file)) != EOF && c != ' ') {
      buffer[copied++] = static_cast<char>(c);
      any = true;
    }
    buffer[copied] = '\0';
    if (!any && c == EOF) {
      return false;
    }
  }
  return true;
}

bool readStatToken(std::FILE* file, int k, char (&buffer)[64]) {
  return readStatToken(file, k, buffer, sizeof buffer - 1);
}

std::string systemErrorText(int errorNumber) { return std::strerror(errorNumber); }
}  // namespace base

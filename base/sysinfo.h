#pragma once
// Memory and time figures of the host and of the running process, for the
// system-information reply and the progress reports of a running job.
// Missing or unreadable files never raise an error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace base {
/** Host memory, in kilobytes. */
struct MemoryFigures {
  uint64_t total = 0;         ///< MemTotal
  uint64_t free = 0;          ///< MemFree + Buffers
  uint64_t cached = 0;        ///< Cached
  uint64_t swapTotal = 0;     ///< SwapTotal
  uint64_t swapFree = 0;      ///< SwapFree
  uint64_t virtualTotal = 0;  ///< total + swapTotal
  uint64_t virtualFree = 0;   ///< swapFree + free
};

/** The running process. */
struct ProcessFigures {
  uint64_t virtualSize = 0;  ///< kilobytes
  uint64_t resident = 0;     ///< kilobytes
  uint64_t swapped = 0;      ///< kilobytes
  uint64_t userTime = 0;     ///< ms, process and waited-for children
  uint64_t systemTime = 0;   ///< ms, process and waited-for children
  uint64_t timestamp = 0;    ///< wall clock, ms since the epoch
};

/**
 * Reads the clock-tick and page sizes of the system. Call once before
 * the first readProcessStat (the job and the verification command do).
 */
void initSysInfo();
/** 1000 / clock ticks per second (integer division); 0 before initSysInfo. */
uint64_t getMsPerTick();
/** Page size in bytes; 0 before initSysInfo. */
uint64_t getPageSize();

/**
 * Fills all seven figures from a meminfo file (the keys MemTotal,
 * MemFree, Buffers, Cached, SwapTotal, SwapFree, with the units "b",
 * "mb", "gb" or kilobytes). When the file cannot be opened or one of the
 * six keys is missing, all seven figures become 0.
 */
void readMemInfo(MemoryFigures& figures, const char* path = "/proc/meminfo");

/**
 * Sets `timestamp` to now and reads the other five figures from a
 * process stat file. The fields are counted after the last ')', so a
 * process name containing spaces or parentheses does not shift them.
 * When the file cannot be read or is malformed, only `timestamp` changes.
 */
void readProcessStat(ProcessFigures& figures, const char* path = "/proc/self/stat");

/**
 * Hands the pages of the C library's free heap memory back to the system.
 * Freed memory otherwise stays resident: memory freed in many small pieces
 * (a released model) does not all serve a following burst of allocations
 * of other sizes (the next model), which then takes fresh pages. Does
 * nothing where the C library has no such call.
 */
void releaseFreeHeapMemory() noexcept;

/**
 * Sets the C library's heap to grow in large steps, once at program start
 * before any thread is started. A worker thread's heap otherwise grows a
 * page or so at a time, each step a call that takes the address space's
 * lock for writing and stalls every other thread's page faults: thousands
 * of such calls when the workers of a query allocate tens of megabytes.
 * The step is only address space; memory is touched as it is used. Fixing
 * the step also fixes the thresholds the C library would otherwise adjust
 * as it goes; they are set to the largest values it would adjust them to.
 * Does nothing where the C library has no such settings.
 */
void growHeapsInLargeSteps() noexcept;

/**
 * Lets the threads that open a heap of the C library from now on share
 * `heaps` (>= 1) heaps in all. Each heap a thread opens reserves 64 MB of
 * address space, little of it used, which a limit on a process's address
 * space counts all the same. Does nothing where the C library has no such
 * setting, or where a sanitizer's allocator serves malloc.
 */
void shareHeaps(int heaps) noexcept;

/**
 * Asks the system to back the huge pages (2 MB) lying wholly within
 * [data, data + bytes) by huge pages once they are written: a reply text of
 * tens of megabytes, written once, then takes a few page faults instead of
 * thousands, which on a virtual machine cost more than writing it. A hint
 * for memory the caller owns and has not yet written; nothing happens for
 * less than 4 MB or where the system offers no such advice.
 */
void adviseHugePages(void* data, std::size_t bytes) noexcept;

/**
 * The number of processors the calling thread may run on (its affinity
 * mask, not the machine's count); at least 1, and 1 when the mask cannot
 * be read.
 */
int32_t availableCpus();

/** Processor time used by the process (user + system), in seconds. */
double cpuSeconds();

/**
 * Skips k tokens from the current position of `file`, then copies the
 * next one, at most 63 characters, into `buffer` (64 bytes) with a
 * terminating NUL. Tokens are separated by single spaces only; a longer
 * token is cut and its rest is read as the next token. False when the
 * file ended before a token was found.
 */
bool readStatToken(std::FILE* file, int k, char (&buffer)[64]);

/** The same with at most `length` characters; `buffer` holds length + 1. */
bool readStatToken(std::FILE* file, int k, char* buffer, std::size_t length);

/** The standard library's text for an operating-system error number. */
std::string systemErrorText(int errorNumber);
}  // namespace base

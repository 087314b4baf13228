#include "distributed/ProcessGroup.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace distributed {
namespace {
/**
 * The most bytes one broadcast carries (MPI counts are int): a process that
 * cannot make room for what is broadcast takes it piece by piece into a
 * buffer of this size instead.
 */
constexpr std::size_t CHUNK = std::size_t{1} << 20;

/** Broadcasts `size` bytes at `data` from process `from`, in pieces that MPI's int count holds. */
void broadcastBytes(char* data, std::size_t size, int from = 0) {
  for (std::size_t done = 0; done < size;) {
    const std::size_t piece = std::min(CHUNK, size - done);
    MPI_Bcast(data + done, static_cast<int>(piece), MPI_CHAR, from, MPI_COMM_WORLD);
    done += piece;
  }
}

/**
 * Receives `size` broadcast bytes from process `from` into `bytes`. When
 * there is no room for them, this process still takes its part in every
 * piece of the broadcast (into a buffer that needs no allocation, and drops
 * them), so that no other process is left waiting for it, then throws
 * std::bad_alloc.
 */
void receiveBytes(std::string& bytes, std::size_t size, int from) {
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    static char dropped[CHUNK];
    for (std::size_t done = 0; done < size;) {
      const std::size_t piece = std::min(CHUNK, size - done);
      MPI_Bcast(dropped, static_cast<int>(piece), MPI_CHAR, from, MPI_COMM_WORLD);
      done += piece;
    }
    throw;
  }
  broadcastBytes(bytes.data(), size, from);
}
}  // namespace

ProcessGroup::ProcessGroup() {
  int provided = MPI_THREAD_SINGLE;
  MPI_Init_thread(nullptr, nullptr, MPI_THREAD_SERIALIZED, &provided);
  if (provided < MPI_THREAD_SERIALIZED) {
    MPI_Finalize();
    finalized = true;
    throw std::runtime_error("MPI does not allow calls from several threads of a process, one at a time");
  }
  int value = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &value);
  ownRank = value;
  MPI_Comm_size(MPI_COMM_WORLD, &value);
  processes = value;
}

ProcessGroup::~ProcessGroup() { finalize(); }

void ProcessGroup::announce(const Notice& notice) {
  // The others take the header with a nonblocking broadcast (await), which
  // matches only a nonblocking one.
  int64_t header[3] = {notice.kind, notice.value, static_cast<int64_t>(notice.bytes.size())};
  MPI_Request request;
  MPI_Ibcast(header, 3, MPI_INT64_T, 0, MPI_COMM_WORLD, &request);
  MPI_Wait(&request, MPI_STATUS_IGNORE);
  std::string bytes = notice.bytes;  // MPI_Bcast takes a non-const buffer even at the root
  broadcastBytes(bytes.data(), bytes.size());
}

Notice ProcessGroup::await() {
  int64_t header[3] = {0, 0, 0};
  MPI_Request request;
  MPI_Ibcast(header, 3, MPI_INT64_T, 0, MPI_COMM_WORLD, &request);
  // A blocking wait would keep a core busy polling for as long as process 0
  // works on a query; the pause grows to 4 ms, which a notice may wait.
  auto pause = std::chrono::microseconds(50);
  for (int done = 0;;) {
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) {
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(4000));
  }
  Notice notice{header[0], header[1], {}};
  receiveBytes(notice.bytes, static_cast<std::size_t>(header[2]), 0);
  return notice;
}

int64_t ProcessGroup::sum(int64_t value) {
  int64_t total = 0;
  MPI_Allreduce(&value, &total, 1, MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
  return total;
}

bool ProcessGroup::any(bool value) {
  int mine = value ? 1 : 0;
  int result = 0;
  MPI_Allreduce(&mine, &result, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
  return result != 0;
}

void ProcessGroup::highest(std::vector<int64_t>& values) {
  // A handful of entries: one reduction.
  MPI_Allreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), MPI_INT64_T, MPI_MAX, MPI_COMM_WORLD);
}

void ProcessGroup::share(std::string& bytes, int32_t from) {
  uint64_t size = bytes.size();
  MPI_Bcast(&size, 1, MPI_UINT64_T, from, MPI_COMM_WORLD);
  if (rank() == from) {
    broadcastBytes(bytes.data(), bytes.size(), from);
  } else {
    receiveBytes(bytes, static_cast<std::size_t>(size), from);
  }
}

void ProcessGroup::finalize() {
  if (!finalized) {
    finalized = true;
    MPI_Finalize();
  }
}
}  // namespace distributed

#include "verifier/DistributedLevels.h"

#include "base/Exceptions.h"

namespace verifier {
ProcessLevels::ProcessLevels(SearchExchange& exchange, uint32_t threads)
    : exchange(exchange),
      process(static_cast<uint32_t>(exchange.process())),
      processes(static_cast<uint32_t>(exchange.processes())),
      threads(threads),
      outgoing(static_cast<std::size_t>(exchange.processes())) {}

void ProcessLevels::post(uint32_t owner, std::vector<uint32_t>& words, int32_t states) {
  const std::lock_guard<std::mutex> lock(mutex);
  std::vector<uint32_t>& out = outgoing[ownerPlace(owner, threads).process];
  out.push_back(owner);
  out.push_back(static_cast<uint32_t>(states));
  out.push_back(static_cast<uint32_t>(words.size()));
  out.insert(out.end(), words.begin(), words.end());
  words.clear();
}

void ProcessLevels::malformed() { throw Bug("Malformed mail from another process"); }
}  // namespace verifier

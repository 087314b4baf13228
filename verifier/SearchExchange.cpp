#include "verifier/SearchExchange.h"

#include <atomic>

namespace {
std::atomic<verifier::SearchExchange*> currentExchange{nullptr};
std::atomic<verifier::SearchPlace> lastPlace{verifier::SearchPlace::THIS_PROCESS};
thread_local verifier::SearchExchange* threadExchange = nullptr;
}  // namespace

namespace verifier {
SearchExchange* searchExchange() {
  return threadExchange != nullptr ? threadExchange : currentExchange.load(std::memory_order_acquire);
}
void setThreadSearchExchange(SearchExchange* exchange) { threadExchange = exchange; }
void setSearchExchange(SearchExchange* exchange) { currentExchange.store(exchange, std::memory_order_release); }
SearchPlace lastSearchPlace() { return lastPlace.load(std::memory_order_acquire); }
void setLastSearchPlace(SearchPlace place) { lastPlace.store(place, std::memory_order_release); }
}  // namespace verifier

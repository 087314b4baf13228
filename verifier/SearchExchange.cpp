#include "verifier/SearchExchange.h"

#include <atomic>

namespace {
std::atomic<verifier::SearchExchange*> currentExchange{nullptr};
std::atomic<verifier::SearchPlace> lastPlace{verifier::SearchPlace::THIS_PROCESS};
}  // namespace

namespace verifier {
SearchExchange* searchExchange() { return currentExchange.load(std::memory_order_acquire); }
void setSearchExchange(SearchExchange* exchange) { currentExchange.store(exchange, std::memory_order_release); }
SearchPlace lastSearchPlace() { return lastPlace.load(std::memory_order_acquire); }
void setLastSearchPlace(SearchPlace place) { lastPlace.store(place, std::memory_order_release); }
}  // namespace verifier

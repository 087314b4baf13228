/*
 * Keeps registered statistics in a list and asks their providers for values only on look-up; a
 * provider withdraws its entries through the collector it holds.
 */
#include "base/statistics.h"

void DefaultStatisticsCollector::add(const StatisticsEntry& entry) { entries.push_back(entry); }

void DefaultStatisticsCollector::removeProvider(StatisticsProvider* provider) {
  entries.remove_if([provider](const StatisticsEntry& e) { return e.provider == provider; });
}

const StatisticsEntry* DefaultStatisticsCollector::find(const std::string& name) const {
  for (const StatisticsEntry& entry : entries) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

bool DefaultStatisticsCollector::valueOf(const std::string& name, int32_t& value) const {
  const StatisticsEntry* entry = find(name);
  // An entry registered with a null provider is reported like a missing name.
  if (entry == nullptr || entry->provider == nullptr) {
    return false;
  }
  value = entry->provider->getValue(entry->id);
  return true;
}

AbstractStatisticsProvider::~AbstractStatisticsProvider() {
  if (collector) {
    collector->removeProvider(this);
  }
}

void AbstractStatisticsProvider::setCollector(StatisticsCollector* newCollector) {
  // Passing the current collector again also withdraws the entries, so the caller must add them
  // anew.
  if (collector) {
    collector->removeProvider(this);
  }
  collector = newCollector;
}

#pragma once
// Counters that running stages expose to the job's progress reports. A
// counting stage (a passed-waiting list, a statistical checker) is a
// provider: when it receives verifier::STATISTICS it registers named entries
// with the job's collector; the report looks an entry up by name and asks
// its provider for the current value.

#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include "base/Object.h"

/** Answers the current value of its statistic number `id`. */
class StatisticsProvider {
 public:
  virtual ~StatisticsProvider() = default;
  virtual int32_t getValue(int32_t id) = 0;
};

/** One registered statistic. Copied by value; the texts are owned copies. */
struct StatisticsEntry {
  StatisticsEntry(int32_t id, StatisticsProvider* provider, std::string group, std::string name, std::string unit,
                  bool firstFlag = false, bool secondFlag = true, int32_t word = 1)
      : id(id),
        provider(provider),
        group(std::move(group)),
        name(std::move(name)),
        unit(std::move(unit)),
        firstFlag(firstFlag),
        secondFlag(secondFlag),
        word(word) {}

  int32_t id;                    ///< passed to provider->getValue
  StatisticsProvider* provider;  ///< not owned, not counted
  std::string group;             ///< e.g. "Passed/Waiting set"
  std::string name;              ///< key of look-ups, e.g. "Load"
  std::string unit;              ///< e.g. "states"
  // Stored and copied, never interpreted (providers set false, true, 1).
  bool firstFlag;
  bool secondFlag;
  int32_t word;
};

/** The job's register of statistics entries; counted, shared with the providers. */
class StatisticsCollector : public base::Object {
 public:
  /** Registers a copy of `entry`. */
  virtual void add(const StatisticsEntry& entry) = 0;
  /** Withdraws every entry whose provider is `provider`. */
  virtual void removeProvider(StatisticsProvider* provider) = 0;
};

/**
 * A collector keeping its entries in registration order.
 *
 * Entry pointers returned by find() become invalid when their provider is
 * removed (a provider withdraws its entries when it is destroyed or gets
 * another collector). A periodic report should therefore look its entry up
 * anew at each report, or use valueOf(), which does exactly that.
 */
class DefaultStatisticsCollector : public StatisticsCollector {
 public:
  void add(const StatisticsEntry& entry) override;
  void removeProvider(StatisticsProvider* provider) override;

  /** The first entry, in registration order, named `name`; null if none. */
  const StatisticsEntry* find(const std::string& name) const;

  /**
   * Looks `name` up now and asks its provider: true and the value in
   * `value` when an entry exists, false (value untouched) otherwise.
   */
  bool valueOf(const std::string& name, int32_t& value) const;

  /** The entries in registration order. */
  const std::list<StatisticsEntry>& getEntries() const noexcept { return entries; }

 private:
  std::list<StatisticsEntry> entries;
};

/**
 * Base of the providers of other subsystems (usually a second or third
 * base). Holds its collector counted, so the collector outlives the
 * provider's entries, and withdraws its entries when it gets another
 * collector or is destroyed; a collector therefore never holds an entry of
 * a destroyed provider.
 */
class AbstractStatisticsProvider : public StatisticsProvider {
 public:
  AbstractStatisticsProvider() = default;
  AbstractStatisticsProvider(const AbstractStatisticsProvider&) = delete;
  AbstractStatisticsProvider& operator=(const AbstractStatisticsProvider&) = delete;
  ~AbstractStatisticsProvider() override;

  /**
   * Withdraws this provider's entries from the current collector (if
   * any), then holds `collector` (may be null) instead. The caller then
   * registers its entries with collector->add(...).
   */
  void setCollector(StatisticsCollector* collector);

  StatisticsCollector* getCollector() const noexcept { return collector; }

 protected:
  ObjectRef<StatisticsCollector> collector;
};

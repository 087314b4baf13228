#pragma once
// The settings a checker keeps for the worker checkers it makes later: a
// worker made when a parallel search starts gets every setting its maker
// got before, replayed in the order the keys last came. Each kept setting
// owns what it gives: a copy of a datum, a reference to a counted object,
// a copy of the extrapolation bounds. Used on the maker's thread only.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/Object.h"
#include "pipeline/keys.h"
#include "pipeline/stage.h"
#include "runtime/ExtrapolationInfo.h"

namespace verifier {
/** Gives one kept setting to a new worker's stage. */
using SettingGiver = std::function<void(pipeline::Connectable&)>;

/** One setting kept for later workers. */
struct KeptSetting {
  const char* key;
  SettingGiver give;
};

/** A datum setting: its value copied, given back through a pointer to the copy. */
template <class T>
requires std::is_arithmetic_v<T>
bool keepDatum(const char* key, void* value, pipeline::Key<T> wanted, SettingGiver& give) {
  if (key != wanted) {
    return false;
  }
  std::optional<T> datum;
  if (value != nullptr) {
    datum = *static_cast<const T*>(value);
  }
  give = [key, datum](pipeline::Connectable& stage) {
    T copy = datum.value_or(T());
    stage.set(key, datum.has_value() ? &copy : nullptr);
  };
  return true;
}

/** A counted object setting: held by a reference of its own. */
template <class T>
bool keepCounted(const char* key, void* value, pipeline::Key<T> wanted, SettingGiver& give) {
  if (key != wanted) {
    return false;
  }
  const ObjectRef<T> held(static_cast<T*>(value));
  give = [key, held](pipeline::Connectable& stage) { stage.set(key, static_cast<void*>(held.get())); };
  return true;
}

/** The query's extrapolation bounds: the stages copy them, and they need not outlive the setting's call. */
inline bool keepExtrapolationInfo(const char* key, void* value, SettingGiver& give) {
  if (key != EXPRESSION_INFO) {
    return false;
  }
  std::shared_ptr<const ExtrapolationInfo> info;
  if (value != nullptr) {
    info = std::make_shared<const ExtrapolationInfo>(*static_cast<const ExtrapolationInfo*>(value));
  }
  give = [info](pipeline::Connectable& stage) {
    stage.set(EXPRESSION_INFO, const_cast<void*>(static_cast<const void*>(info.get())));
  };
  return true;
}

/** Keeps `give` as the latest value of `key`, after the keys that came before it. */
inline void keepLatest(std::vector<KeptSetting>& kept, const char* key, SettingGiver give) {
  std::erase_if(kept, [key](const KeptSetting& setting) { return setting.key == key; });
  kept.push_back(KeptSetting{key, std::move(give)});
}
}  // namespace verifier

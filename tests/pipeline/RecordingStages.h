#pragma once
// Stages for the pipeline tests that write every call they receive into a
// shared log, so a test can compare the order of calls with what the
// framework promises.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/keys.h"
#include "pipeline/stage.h"

namespace pipeline_test {
using Log = std::vector<std::string>;

// A filter that logs its lifecycle and each item, adds one to the item and
// forwards it. It reads three keys: verifier::SYSTEM (logged),
// verifier::MINCOST (a datum, copied) and verifier::STOP (a flag).
class RecordingFilter : public pipeline::AbstractFilter<int, int> {
 public:
  RecordingFilter(std::string name, Log* log) : name(std::move(name)), log(log) {}
  ~RecordingFilter() override { log->push_back(name + ":delete"); }

  void prepare() override { log->push_back(name + ":prepare"); }
  void finish() override { log->push_back(name + ":finish"); }
  void set(const char* key, void* value) override {
    System* system = nullptr;
    if (pipeline::take(key, value, verifier::SYSTEM, system)) {
      log->push_back(name + ":system");
    }
    pipeline::take(key, value, verifier::MINCOST, minCost);
    pipeline::take(key, value, verifier::STOP, stopped);
  }
  bool put(int* item) override {
    log->push_back(name + ":put " + std::to_string(*item));
    ++*item;
    return output->put(item);
  }

  std::string name;
  Log* log;
  int32_t minCost = -1;
  bool stopped = false;
};

// A final sink that logs what it receives and answers a fixed verdict.
class RecordingSink : public pipeline::Sink<int> {
 public:
  RecordingSink(std::string name, Log* log, bool answer = true) : name(std::move(name)), log(log), answer(answer) {}
  ~RecordingSink() override { log->push_back(name + ":delete"); }

  void prepare() override { log->push_back(name + ":prepare"); }
  void finish() override { log->push_back(name + ":finish"); }
  void set(const char* key, void* value) override {
    System* system = nullptr;
    if (pipeline::take(key, value, verifier::SYSTEM, system)) {
      log->push_back(name + ":system");
    }
  }
  bool put(int* item) override {
    log->push_back(name + ":put " + std::to_string(*item));
    return answer;
  }

  std::string name;
  Log* log;
  bool answer;
};
}  // namespace pipeline_test

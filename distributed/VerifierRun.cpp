#include "distributed/VerifierRun.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "cli/QueryInput.h"
#include "cli/Verification.h"
#include "cli/Verifier.h"
#include "distributed/ProcessExchange.h"
#include "server/PropertyBuilder.h"
#include "verifier/SearchExchange.h"

namespace distributed {
namespace {
/** What process 0's notices to the others say, in the order a run sends them. */
enum NoticeKind : int64_t {
  /** The command line; bytes: the arguments (encodeArguments). */
  ARGUMENTS = 1,
  /** An input file; value 1 and bytes its text, or value 0 and bytes the error reading it gave. */
  INPUT = 2,
  /** Query number `value` (from 0) is about to be checked by process 0 alone. */
  QUERY = 3,
  /** The run is over; value: its exit status. */
  END = 4,
  /** Query number `value` (from 0) is about to be checked by every process, its search across them. */
  QUERY_TOGETHER = 5,
};

/** Whether queries of `kind` are checked by every process: those whose search may run across processes. */
bool checkedTogether(int32_t kind) {
  return kind == server::PROPERTY_EXISTS_EVENTUALLY || kind == server::PROPERTY_ALWAYS_GLOBALLY ||
         kind == server::PROPERTY_SUPREMUM || kind == server::PROPERTY_INFIMUM;
}

/** Each argument as its length (8 bytes, this machine's order: every process runs the same program) and its bytes. */
std::string encodeArguments(const std::vector<std::string>& arguments) {
  std::string bytes;
  for (const std::string& argument : arguments) {
    const uint64_t length = argument.size();
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes += argument;
  }
  return bytes;
}

std::vector<std::string> decodeArguments(const std::string& bytes) {
  std::vector<std::string> arguments;
  for (std::size_t at = 0; at < bytes.size();) {
    uint64_t length = 0;
    if (bytes.size() - at < sizeof length) {
      throw std::runtime_error("the arguments from process 0 are cut short");
    }
    std::memcpy(&length, bytes.data() + at, sizeof length);
    at += sizeof length;
    if (bytes.size() - at < length) {
      throw std::runtime_error("the arguments from process 0 are cut short");
    }
    arguments.push_back(bytes.substr(at, length));
    at += length;
  }
  return arguments;
}

/** A failure that FAULT_VARIABLE asks one process to make on purpose. */
struct InjectedFault {
  enum Place { NOWHERE, MODEL, QUERY, SEARCH };
  int32_t rank = -1;
  Place place = NOWHERE;
  /** The query (from 0) of QUERY and SEARCH. */
  std::size_t query = 0;
  /** Memory runs out; else an error. */
  bool memory = true;

  /** Whether this process fails at `place` (of query `index`). */
  bool at(int32_t process, Place where, std::size_t index = 0) const {
    return process == rank && where == place && (where == MODEL || index == query);
  }
  [[noreturn]] void raise() const {
    if (memory) {
      throw std::bad_alloc();
    }
    throw std::runtime_error("a failure made on purpose");
  }
};

/** The fault that `text` ("RANK:PLACE:QUERY:KIND") asks for; none when it is missing or malformed. */
InjectedFault faultOf(const char* text) {
  InjectedFault fault;
  if (text == nullptr) {
    return fault;
  }
  std::vector<std::string_view> fields;
  std::string_view rest(text);
  for (std::size_t colon; (colon = rest.find(':')) != std::string_view::npos; rest.remove_prefix(colon + 1)) {
    fields.push_back(rest.substr(0, colon));
  }
  fields.push_back(rest);
  const auto number = [](std::string_view field, int64_t& value) {
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
  };
  int64_t rank = -1;
  int64_t query = 0;
  if (fields.size() != 4 || !number(fields[0], rank) || !number(fields[2], query) || rank < 0 || query < 0 ||
      (fields[3] != "memory" && fields[3] != "error")) {
    return fault;
  }
  const InjectedFault::Place place = fields[1] == "model"    ? InjectedFault::MODEL
                                     : fields[1] == "query"  ? InjectedFault::QUERY
                                     : fields[1] == "search" ? InjectedFault::SEARCH
                                                             : InjectedFault::NOWHERE;
  if (place == InjectedFault::NOWHERE || (place != InjectedFault::MODEL && query < 1)) {
    return fault;
  }
  fault.rank = static_cast<int32_t>(rank);
  fault.place = place;
  fault.query = place == InjectedFault::MODEL ? 0 : static_cast<std::size_t>(query - 1);
  fault.memory = fields[3] == "memory";
  return fault;
}

/**
 * How a process stands where the processes agree during a query checked
 * together; the highest stand of all is what they agree on.
 */
enum Stand : int64_t {
  /** About to make the search's next collective call. */
  GOING_ON = 0,
  /** The query is over on this process, and did not fail. */
  FINISHED = 1,
  /** The query ended on this process with an error. */
  FAILED = 2,
  /** Memory ran out on this process. */
  OUT_OF_MEMORY = 3,
};

/** What the processes agreed on. */
struct Agreement {
  Stand stand = GOING_ON;
  /** The lowest process whose stand is not GOING_ON, or -1. */
  int32_t first = -1;
  /** Where the stand is FAILED: the error of the lowest process that failed. */
  std::string error;
};

/** Thrown into a search whose query another process ended with an error. */
class OtherProcessFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/**
 * The exchange of a query checked together, as the search sees it: before
 * each of the exchange's collective calls, every process says how it stands,
 * and once each query is over the processes say how it ended. A process
 * whose query ended early (its search failed, or failed before the search
 * began, or its run stopped) is not in the search's next call but in that
 * last agreement, which the others then meet in place of the call: the call
 * is not made, and neither is any later one of the query. The search there
 * ends with that process's failure (memory runs out, or an error), as if it
 * were its own; a round answers that a process failed.
 *
 * So no process waits for another that will not come: the others of a
 * process that failed anywhere in a query end that query with its failure,
 * and the next query starts together.
 */
class AgreeingExchange final : public verifier::SearchExchange {
 public:
  AgreeingExchange(ProcessGroup& group, ProcessExchange& exchange) : group(group), exchange(exchange) {}

  int32_t processes() const override { return exchange.processes(); }
  int32_t process() const override { return exchange.process(); }

  LevelEnd exchangeRound(verifier::Mail& outgoing, verifier::Mail& incoming, verifier::MailPool& pool, int64_t states,
                         bool stop, bool failed, bool done) override {
    if (!goesOn()) {
      for (std::vector<verifier::MailBlock>& entry : outgoing) {
        pool.give(entry);
      }
      incoming.resize(static_cast<std::size_t>(processes()));
      for (std::vector<verifier::MailBlock>& entry : incoming) {
        pool.give(entry);
      }
      LevelEnd end;
      end.failed = cut->first;
      return end;
    }
    return exchange.exchangeRound(outgoing, incoming, pool, states, stop, failed, done);
  }
  int64_t roundMailWords() const override { return exchange.roundMailWords(); }
  std::size_t mailBlockWords() const override { return exchange.mailBlockWords(); }
  void share(std::vector<uint32_t>& words, int32_t from) override {
    if (!goesOn()) {
      throwCut();
    }
    exchange.share(words, from);
  }
  void sum(std::vector<int64_t>& values) override {
    if (!goesOn()) {
      throwCut();
    }
    exchange.sum(values);
  }

  /** A query checked together begins; `failFirst`: the first call of its search fails on purpose with `fault`. */
  void begin(const InjectedFault* failFirst) {
    open = true;
    cut.reset();
    fault = failFirst;
  }
  /** Whether the query is still to end with the last agreement. */
  bool isOpen() const { return open; }
  /** The query ended here with `stand` (not GOING_ON): the last agreement, unless one made earlier ended it. */
  void end(Stand stand, const std::string& error) {
    if (open) {
      open = false;
      agree(stand, error);
    }
  }
  /** What ended this process's search of the query where it went on: another process's end; none otherwise. */
  const std::optional<Agreement>& cutBy() const { return cut; }

 private:
  /** Whether the next call is made: every process goes on. */
  bool goesOn() {
    if (cut) {
      return false;
    }
    if (const InjectedFault* failing = fault) {
      fault = nullptr;
      failing->raise();
    }
    Agreement agreed = agree(GOING_ON, {});
    if (agreed.stand == GOING_ON) {
      return true;
    }
    open = false;
    cut = std::move(agreed);
    return false;
  }

  Agreement agree(Stand stand, const std::string& error) {
    constexpr int64_t NONE = std::numeric_limits<int64_t>::min();
    const int64_t self = process();
    // Negated process numbers, so that the highest is the lowest process.
    std::vector<int64_t> values{stand, stand != GOING_ON ? -self : NONE, stand == FAILED ? -self : NONE};
    group.highest(values);
    Agreement agreed;
    agreed.stand = static_cast<Stand>(values[0]);
    agreed.first = values[1] == NONE ? -1 : static_cast<int32_t>(-values[1]);
    if (agreed.stand == FAILED) {
      const auto from = static_cast<int32_t>(-values[2]);
      std::string text = from == self ? error : std::string();
      group.share(text, from);
      agreed.error = std::move(text);
    }
    return agreed;
  }

  [[noreturn]] void throwCut() const {
    switch (cut->stand) {
      case OUT_OF_MEMORY:
        throw std::bad_alloc();
      case FAILED:
        throw OtherProcessFailed(cut->error);
      default:
        throw std::logic_error("process " + std::to_string(cut->first) +
                               " ended the query where this process went on searching");
    }
  }

  ProcessGroup& group;
  ProcessExchange& exchange;
  /** A query checked together is under way, and its last agreement is still to come. */
  bool open = false;
  /** How the query ended where this process went on. */
  std::optional<Agreement> cut;
  /** The failure that the next call makes on purpose, or null. */
  const InjectedFault* fault = nullptr;
};

/** Thrown on a process other than 0 where process 0 ended the run: out of runVerifier to runInGroup. */
struct RunEnded {
  int status;
};

/**
 * One process's part in a run of the group, as runVerifier asks for it. A
 * query checked together runs on every process with the exchange set as the
 * search's; it is unset otherwise and once the query is over.
 */
class GroupPart final : public cli::RunGroup {
 public:
  /**
   * `traffic`, when not null, takes one line per process and query checked
   * together: what it sent. `fault`: a failure to make on purpose, if it is
   * this process's.
   */
  GroupPart(ProcessGroup& group, std::ostream* traffic, const InjectedFault& fault)
      : group(group), exchange(group), agreeing(group, exchange), traffic(traffic), fault(fault) {}
  ~GroupPart() override { verifier::setSearchExchange(nullptr); }
  GroupPart(const GroupPart&) = delete;
  GroupPart& operator=(const GroupPart&) = delete;

  std::string inputText(const std::string& path,
                        const std::function<std::string(const std::string&)>& read) override {
    if (group.rank() == 0) {
      std::string text;
      try {
        text = read(path);
      } catch (const cli::InputError& e) {
        group.announce(Notice{INPUT, 0, e.what()});
        throw;
      }
      group.announce(Notice{INPUT, 1, text});
      failIfAsked(InjectedFault::MODEL);
      return text;
    }
    Notice notice = next(INPUT);
    if (notice.value == 0) {
      throw cli::InputError(notice.bytes);
    }
    failIfAsked(InjectedFault::MODEL);
    return std::move(notice.bytes);
  }

  bool writes() const override { return group.rank() == 0; }

  bool checks(std::size_t index, int32_t kind) override {
    if (group.rank() == 0) {
      together = checkedTogether(kind);
      group.announce(Notice{together ? QUERY_TOGETHER : QUERY, static_cast<int64_t>(index), {}});
    } else {
      together = next(QUERY, QUERY_TOGETHER).kind == QUERY_TOGETHER;
    }
    verifier::setLastSearchPlace(verifier::SearchPlace::THIS_PROCESS);
    if (together) {
      agreeing.begin(fault.at(group.rank(), InjectedFault::SEARCH, index) ? &fault : nullptr);
    }
    verifier::setSearchExchange(together ? &agreeing : nullptr);
    sentBefore = exchange.traffic();
    if (fault.at(group.rank(), InjectedFault::QUERY, index)) {
      fault.raise();
    }
    return together || group.rank() == 0;
  }

  void queryChecked(std::size_t, cli::QueryOutcome& outcome) override {
    if (!together) {
      return;
    }
    agreeing.end(outcome.verdict == cli::Verdict::OutOfMemory ? OUT_OF_MEMORY
                 : outcome.verdict == cli::Verdict::Error     ? FAILED
                                                              : FINISHED,
                 outcome.error);
    const std::optional<Agreement>& cut = agreeing.cutBy();
    if (!cut || cut->stand < FAILED) {
      return;
    }
    // Another process's failure ended this one's search: the query answers
    // that failure, as a run of one process that met it would.
    cli::QueryOutcome failed;
    failed.query = std::move(outcome.query);
    failed.verdict = cut->stand == OUT_OF_MEMORY ? cli::Verdict::OutOfMemory : cli::Verdict::Error;
    failed.error = cut->stand == FAILED ? cut->error : std::string();
    failed.seconds = outcome.seconds;
    failed.peakBytes = outcome.peakBytes;
    outcome = std::move(failed);
  }

  std::string queryNote(std::size_t index) override {
    verifier::setSearchExchange(nullptr);
    if (!together) {
      return ANSWERED_ALONE;
    }
    if (traffic != nullptr) {
      const ProcessExchange::Traffic sent = exchange.traffic();
      // One write of the whole line: the processes share the launcher's standard error.
      const std::string line = "zorvel-verify: process " + std::to_string(group.rank()) + ": query " +
                               std::to_string(index + 1) + ": " +
                               std::to_string((sent.mailWords - sentBefore.mailWords) * 4) + " bytes of mail in " +
                               std::to_string(sent.levels - sentBefore.levels) + " levels, " +
                               std::to_string((sent.sharedWords - sentBefore.sharedWords) * 4) + " bytes shared\n";
      traffic->write(line.data(), static_cast<std::streamsize>(line.size()));
      traffic->flush();
    }
    // A query of a kind checked together whose search could not go across
    // processes ran on process 0 alone; one that searched nothing (an error
    // before the search) has nothing to say.
    return verifier::lastSearchPlace() == verifier::SearchPlace::PROCESS_ZERO_ALONE ? SEARCHED_ALONE : "";
  }

  /**
   * Process 0: tells the others the run is over with `status`. A query
   * checked together that the run left before it was over (its memory ran
   * out outside the query's check) first ends with it on every process.
   */
  void end(int status) {
    if (agreeing.isOpen()) {
      agreeing.end(status == cli::EXIT_OUT_OF_MEMORY ? OUT_OF_MEMORY : FAILED, {});
    }
    group.announce(Notice{END, status, {}});
  }

  /** How process 0 ended the run, as another process sees it. */
  struct End {
    int status;
    /** Process 0 sent notices this process no longer waited for: its run went on where this one stopped. */
    bool wentOn;
  };

  /**
   * Every process but 0, once its run returned `status` (with `error`, the
   * last error it wrote, if any): process 0's end, past what else it still
   * sends. Each query checked together that process 0 goes on to, and the
   * one this run left before it was over, ends with this run's failure on
   * every process: out of memory, or `error`.
   */
  End awaitEnd(int status, const std::string& error) {
    const Stand stand = status == cli::EXIT_OUT_OF_MEMORY ? OUT_OF_MEMORY : FAILED;
    agreeing.end(stand, error);
    for (bool wentOn = false;; wentOn = true) {
      const Notice notice = group.await();
      if (notice.kind == END) {
        return End{static_cast<int>(notice.value), wentOn};
      }
      if (notice.kind == QUERY_TOGETHER) {
        agreeing.begin(nullptr);
        agreeing.end(stand, error);
      }
    }
  }

 private:
  /**
   * The next notice, which should be of `kind` (or `otherKind`); the end of
   * the run throws RunEnded. Process 0 ends the run early where it failed
   * and this process did not (a directory it could not make).
   */
  Notice next(NoticeKind kind, NoticeKind otherKind = END) {
    Notice notice = group.await();
    if (notice.kind == END) {
      throw RunEnded{static_cast<int>(notice.value)};
    }
    if (notice.kind != kind && notice.kind != otherKind) {
      throw std::logic_error("process 0 and this process disagree on the order of the run");
    }
    return notice;
  }

  /** Fails on purpose at `place` where the fault asks this process to. */
  void failIfAsked(InjectedFault::Place place) {
    if (place == InjectedFault::MODEL && inputs++ == 0 && fault.at(group.rank(), place)) {
      fault.raise();
    }
  }

  ProcessGroup& group;
  ProcessExchange exchange;
  AgreeingExchange agreeing;
  std::ostream* traffic;
  InjectedFault fault;
  /** The input files read so far: the model comes first. */
  int inputs = 0;
  /** What the exchange had sent when the query began. */
  ProcessExchange::Traffic sentBefore;
  /** The query being checked is checked by every process. */
  bool together = false;
};
/**
 * The error that process `process`'s run, which stopped early, wrote last
 * in `written` (its reports and errors), without the program's prefix.
 */
std::string lastError(int32_t process, const std::string& written) {
  const std::string prefix = "zorvel-verify: ";
  std::istringstream lines(written);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) {
      last = line.substr(prefix.size());
    }
  }
  return !last.empty() ? last : "process " + std::to_string(process) + " stopped";
}
}  // namespace

int runInGroup(ProcessGroup& group, const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               cli::ProgressTarget progress, const std::function<void(int)>& ended) {
  GroupPart part(group, std::getenv(TRAFFIC_VARIABLE) != nullptr ? &err : nullptr,
                 faultOf(std::getenv(FAULT_VARIABLE)));
  if (group.rank() == 0) {
    group.announce(Notice{ARGUMENTS, 0, encodeArguments(arguments)});
    bool over = false;
    // Once every report is written, or when the run returns without them:
    // the report is out before the others learn the status and end.
    const auto finish = [&](int status) {
      if (!over) {
        over = true;
        out.flush();
        err.flush();
        part.end(status);
        group.finalize();
        if (ended) {
          ended(status);
        }
      }
    };
    const int status = cli::runVerifier(arguments, out, err, progress, finish, part);
    finish(status);
    return status;
  }

  const std::vector<std::string> received = decodeArguments(group.await().bytes);
  // What this process's run writes: nothing of it is shown, unless the run
  // stopped with an error that process 0 did not meet (it went on), which
  // only this process can report.
  std::ostringstream own;
  int status = 0;
  try {
    const int ownStatus = cli::runVerifier(received, own, own, cli::ProgressTarget{}, {}, part);
    const GroupPart::End end = part.awaitEnd(ownStatus, lastError(group.rank(), own.str()));
    status = end.status;
    if (end.wentOn && ownStatus != cli::EXIT_ALL_SATISFIED) {
      std::istringstream lines(own.str());
      for (std::string line; std::getline(lines, line);) {
        const std::string prefix = "zorvel-verify: ";
        err << prefix << "process " << group.rank() << ": "
            << (line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line) << '\n';
      }
      err.flush();
    }
  } catch (const RunEnded& end) {
    status = end.status;
  }
  group.finalize();
  if (ended) {
    ended(status);
  }
  return status;
}
}  // namespace distributed

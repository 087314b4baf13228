#include "distributed/VerifierRun.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "cli/QueryInput.h"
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
  /** `traffic`, when not null, takes one line per process and query checked together: what it sent. */
  GroupPart(ProcessGroup& group, std::ostream* traffic) : group(group), exchange(group), traffic(traffic) {}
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
      return text;
    }
    Notice notice = next(INPUT);
    if (notice.value == 0) {
      throw cli::InputError(notice.bytes);
    }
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
    verifier::setSearchExchange(together ? &exchange : nullptr);
    sentBefore = exchange.traffic();
    return together || group.rank() == 0;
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

  /** Process 0: tells the others the run is over with `status`. */
  void end(int status) { group.announce(Notice{END, status, {}}); }

  /** How process 0 ended the run, as another process sees it. */
  struct End {
    int status;
    /** Process 0 sent notices this process no longer waited for: its run went on where this one stopped. */
    bool wentOn;
  };

  /** Every process but 0: process 0's end, past what else it still sends. */
  End awaitEnd() {
    for (bool wentOn = false;; wentOn = true) {
      const Notice notice = group.await();
      if (notice.kind == END) {
        return End{static_cast<int>(notice.value), wentOn};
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

  ProcessGroup& group;
  ProcessExchange exchange;
  std::ostream* traffic;
  /** What the exchange had sent when the query began. */
  ProcessExchange::Traffic sentBefore;
  /** The query being checked is checked by every process. */
  bool together = false;
};
}  // namespace

int runInGroup(ProcessGroup& group, const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               cli::ProgressTarget progress, const std::function<void(int)>& ended) {
  GroupPart part(group, std::getenv(TRAFFIC_VARIABLE) != nullptr ? &err : nullptr);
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
    const GroupPart::End end = part.awaitEnd();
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

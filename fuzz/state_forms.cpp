// The state forms of the simulation commands on arbitrary bytes, against a
// small fixed model uploaded once: the symbolic state that getTransitions
// reads, and the concrete state and transition that concreteGetSuccessor
// reads, each through its command's handler, so that whatever is read also
// goes through the exploration and the writers behind it.
//
// The first byte chooses: bit 0 the command (0 getTransitions, 1
// concreteGetSuccessor), bit 1 the zone format of symbolic replies; the
// rest is the request that follows the command line.
//
// Checks: a refusal is a ProtocolError with one of the commands' texts and
// comes before any output; otherwise only the model's own evaluation may
// fail (an update leaving a variable's range). A reply that succeeds starts
// with "ok" and ends with "\n.\n". Every symbolic state taken from the pool
// goes back to it.
#include "base/Exceptions.h"
#include "fuzz/FuzzTarget.h"
#include "runtime/ChannelTable.h"
#include "runtime/EdgeTupleTable.h"
#include "runtime/Location.h"
#include "runtime/RuntimeErrors.h"
#include "runtime/System.h"
#include "server/Commands.h"
#include "server/ProtocolError.h"
#include "server/Session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

// The leak checker's interface, in the builds that have it.
#include "base/Sanitizer.h"
#if ZORVEL_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace {
// Two processes that synchronise on a channel; clocks with upper and lower
// bounds, a diagonal guard, a stopwatch and resets; bounded integers with
// updates that can leave their range; a committed and an urgent location;
// a meta variable.
const char* const kModel =
    "<nta><declaration>clock x, y; int[0,3] n; int[-2,2] d = 1; chan c; meta int[0,4] m;</declaration>"
    "<template><name>P</name>"
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 5</label></location>"
    "<location id=\"b\"><name>B</name><label kind=\"invariant\">y' == 0 &amp;&amp; x &lt;= 8</label></location>"
    "<location id=\"k\"><name>K</name><committed/></location>"
    "<init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 2</label>"
    "<label kind=\"synchronisation\">c!</label><label kind=\"assignment\">n = n + 1</label></transition>"
    "<transition><source ref=\"b\"/><target ref=\"a\"/><label kind=\"guard\">y &lt; 3 &amp;&amp; n &gt; 0</label>"
    "<label kind=\"assignment\">x = 0, n = n - 1, m = m + 1</label></transition>"
    "<transition><source ref=\"a\"/><target ref=\"k\"/><label kind=\"guard\">x &gt; 1 &amp;&amp; x - y &lt;= 2</label>"
    "</transition>"
    "<transition><source ref=\"k\"/><target ref=\"a\"/><label kind=\"assignment\">y = 0, d = d * 2</label>"
    "</transition>"
    "</template>"
    "<template><name>Q</name>"
    "<location id=\"q0\"><name>Q0</name><label kind=\"invariant\">y &lt;= 10</label></location>"
    "<location id=\"q1\"><name>Q1</name><urgent/></location>"
    "<init ref=\"q0\"/>"
    "<transition><source ref=\"q0\"/><target ref=\"q1\"/><label kind=\"synchronisation\">c?</label>"
    "<label kind=\"assignment\">d = -d</label></transition>"
    "<transition><source ref=\"q1\"/><target ref=\"q0\"/><label kind=\"guard\">d &gt; 0</label>"
    "<label kind=\"assignment\">y = 0</label></transition>"
    "</template>"
    "<system>system P, Q;</system></nta>\n.\n";

// The texts of the commands' refusals.
const char* const kRefusals[] = {
    "$State_inconsistent_with_current_system",
    "Bad integer value",
    "Protocol violation when receiving state",
    "Invalid process number",
    "Invalid location number.",
    "$State_does_not_satisfy_guards_of_transition",
    "$Transition_is_not_enabled",
    "$State_violates_invariant",
};

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "state_forms target: %s: %s\n", what, detail.c_str());
  std::abort();
}

/** A session with the fixed model uploaded and its driver built, and a full state pool. */
server::Session* newSession() {
  auto* session = new server::Session();
  std::ostringstream reply;
  std::istringstream document(kModel);
  server::handleNewXMLSystem3(*session, document, reply);
  if (session->model == nullptr)
    fail("the fixed model was not accepted", reply.str());
  session->ensureModelChecker();
  session->checker->ensureCompilation();
  // Fill the pool, so that an input takes all its states from it and one
  // that is not given back shows as a smaller pool.
  System& system = *session->checker->getSystem();
  std::vector<SymbolicState*> states;
  for (int i = 0; i < 64; ++i)
    states.push_back(system.newState());
  for (SymbolicState* state : states)
    System::releaseState(state);
  return session;
}

// The one session of all inputs (one driver at a time, as in the server:
// drivers set process-wide state).
server::Session* theSession = nullptr;

// The compiled locations live in mapped memory outside the heap, which the
// leak checker does not scan: while the session lives, what they hold would
// be reported as leaked at every leak check. The part in use is therefore
// registered as a root region for the session's lifetime.
const void* locationRegion = nullptr;
std::size_t locationRegionSize = 0;

void registerLocations(System& system) {
  LocationStore& locations = system.locations();
  if (locations.size() == 0)
    return;
  locationRegion = &locations.at(0);
  locationRegionSize = locations.size() * sizeof(Location);
#if ZORVEL_ADDRESS_SANITIZER
  __lsan_register_root_region(locationRegion, locationRegionSize);
#endif
}

/**
 * Exit handler: drops the driver, whose system holds the compiled
 * locations. The parsed model stays (reachable, so no leak): its
 * expressions release through a per-thread work list that is gone by the
 * time exit handlers run.
 */
void dropDriver() {
#if ZORVEL_ADDRESS_SANITIZER
  if (locationRegion != nullptr)
    __lsan_unregister_root_region(locationRegion, locationRegionSize);
#endif
  locationRegion = nullptr;
  theSession->dropModelChecker();
}

bool isRefusal(const char* text) {
  for (const char* refusal : kRefusals) {
    if (std::strcmp(text, refusal) == 0)
      return true;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The driver clears these process-wide tables when it goes, so they are
  // made first and outlive the session, which goes at exit.
  EdgeTupleTable::global();
  ChannelTable::global();
  theSession = newSession();
  registerLocations(*theSession->checker->getSystem());
  std::atexit(dropDriver);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const bool concrete = (data[0] & 1) != 0;
  server::Session& s = *theSession;
  s.zoneFormat = (data[0] & 2) != 0 ? 0 : 1;
  System& system = *s.checker->getSystem();
  const std::size_t pooled = system.pooledStates();

  std::istringstream in(fuzz::asText(data + 1, size - 1));
  std::ostringstream out;
  try {
    if (concrete)
      server::handleConcreteGetSuccessor(s, in, out);
    else
      server::handleGetTransitions(s, in, out);
    const std::string reply = out.str();
    if (!reply.starts_with("ok\n") || !reply.ends_with("\n.\n"))
      fail("a reply is not framed", reply);
  } catch (const server::ProtocolError& e) {
    if (!isRefusal(e.what()))
      fail("a refusal with an unknown text", e.what());
    if (!out.str().empty())
      fail("a refusal after part of the reply", out.str());
  } catch (const CannotEvaluateExpression&) {
    // An update of the model left its variable's range.
  } catch (const RuntimeException&) {
    // The model's own exploration failed.
  } catch (const Bug& e) {
    fail("an internal error", e.what());
  } catch (const std::exception& e) {
    fail("an unexpected failure", e.what());
  }
  if (system.pooledStates() != pooled)
    fail("the pool lost or gained states", std::to_string(pooled) + " -> " + std::to_string(system.pooledStates()));
  return 0;
}

// An upload while one of its allocations fails, after another model was
// uploaded: the failure passes on as exhausted memory, and the model that
// was current before stays current, as after a rejected upload; the next
// query answers on it. An upload that absorbs the failure answers as it
// does without one, and its model becomes current.
#include "server/Commands.h"
#include "server/Session.h"
#include "tests/support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <new>
#include <sstream>
#include <string>

namespace server::testing {
namespace {
using allocation_failure::PauseCounting;

// Before: one process P in A.
const std::string FIRST =
    "<nta><template><name>P</name><location id=\"a\"><name>A</name></location><init ref=\"a\"/></template>"
    "<system>system P;</system></nta>\n.\n";

// After: a template Q with a clock, an array, a select and a function, so
// that its compilation makes many allocations.
const std::string SECOND =
    "<nta><declaration>int v[4]; clock x; int f(int k) { return k + 1; }</declaration>"
    "<template><name>Q</name><location id=\"b\"><name>B</name><label kind=\"invariant\">x &lt;= 3</label>"
    "</location><location id=\"c\"><name>C</name></location><init ref=\"b\"/>"
    "<transition><source ref=\"b\"/><target ref=\"c\"/><label kind=\"select\">i : int[0,3]</label>"
    "<label kind=\"guard\">x &gt;= 1</label><label kind=\"assignment\">v[i] = f(i)</label></transition>"
    "</template><system>system Q;</system></nta>\n.\n";

/** Uploads `document` (its terminator included) into the session; the reply. */
std::string uploadInto(Session& session, const std::string& document) {
  std::istringstream in(document);
  std::ostringstream out;
  handleNewXMLSystem3(session, in, out);
  return out.str();
}

/** The reply to `query` on the session's current model; "error " and the text of a failure. */
std::string queryOn(Session& session, const std::string& query) {
  std::istringstream in(query + "\n.\n");
  std::ostringstream out;
  try {
    handleModelCheck(session, in, out);
  } catch (const std::exception& e) {
    return out.str() + "error " + e.what();
  }
  return out.str();
}

TEST(ModelUploadUnderAllocationFailure, FailedUploadLeavesThePreviousModel) {
  std::uint64_t total = 0;
  std::string reference;
  {
    Session session;
    uploadInto(session, FIRST);
    const std::uint64_t start = allocation_failure::allocationCount();
    reference = uploadInto(session, SECOND);
    total = allocation_failure::allocationCount() - start;
  }
  ASSERT_EQ(reference.rfind("ok\n.\n1\n", 0), 0u) << reference;
  ASSERT_GT(total, 0u);

  // Points spread over the whole upload: reading, compiling, answering.
  // (Each builds two drivers, whose state tables are the most of its time.)
  constexpr std::uint64_t POINTS = 24;
  for (std::uint64_t k = 0; k < POINTS; ++k) {
    const std::uint64_t failAt = 1 + (total - 1) * k / (POINTS - 1);
    Session session;
    ASSERT_EQ(uploadInto(session, FIRST).rfind("ok\n.\n1\n", 0), 0u);
    const std::string firstText = session.documentText;
    std::istringstream in(SECOND);
    std::ostringstream out;
    bool exhausted = false;
    allocation_failure::failAllocation(failAt);
    try {
      handleNewXMLSystem3(session, in, out);
    } catch (const std::bad_alloc&) {
      exhausted = true;
    }
    allocation_failure::failAllocation(0);
    PauseCounting pause;
    if (!exhausted) {
      EXPECT_EQ(out.str(), reference) << "allocation " << failAt << " of " << total;
      EXPECT_NE(session.documentText, firstText) << "allocation " << failAt << " of " << total;
      continue;
    }
    ASSERT_NE(session.model, nullptr) << "allocation " << failAt << " of " << total;
    EXPECT_EQ(session.documentText, firstText) << "allocation " << failAt << " of " << total;
    EXPECT_EQ(session.checker, nullptr) << "allocation " << failAt << " of " << total;
    EXPECT_EQ(queryOn(session, "E<> P.A"), "ok\nT\n.\n-1 0 \n") << "allocation " << failAt << " of " << total;
  }
}
}  // namespace
}  // namespace server::testing

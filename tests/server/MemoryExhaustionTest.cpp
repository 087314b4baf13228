// A server whose memory runs out in the middle of a request, over pipes: the
// request is answered with "$memory_exhausted", and the server answers the
// next query on the same uploaded model and ends normally at `quit`.
//
// - A query whose search outgrows the address space: the search is released
//   on the way, so every store of it must let go of its memory without
//   asking for more.
// - An upload whose document cannot be held: the rest of the document is
//   read and dropped, so none of its lines (here `quit` and `modelCheck` in
//   a comment) is read as a command.
#include "ModelDocuments.h"
#include "ServerClient.h"
#include "bench/support/BenchModels.h"
#include "tests/support/AddressSpace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace server::testing {
namespace {
using namespace std::chrono_literals;

/**
 * Uploads `document` to the client's server and checks the replies against
 * those of a server without limits, then limits the server's address space
 * to what it uses plus `headroom`. `uploaded` receives the upload's replies.
 */
void uploadThenLimit(ServerClient& client, const std::string& document, std::size_t headroom, std::string& uploaded) {
  const Conversation unlimited = converse(ZORVEL_SERVER_PATH, upload(document));
  ASSERT_EQ(unlimited.exitCode, 0);
  client.send(upload(document));
  ASSERT_TRUE(client.waitForOutputEnding(unlimited.output, 60s)) << visible(client.output());
  ASSERT_EQ(client.output(), unlimited.output);
  const std::size_t used = client.addressSpaceSize();
  ASSERT_NE(used, 0u);
  ASSERT_TRUE(client.limitAddressSpace(used + headroom));
  uploaded = unlimited.output;
}

// Room left above the server's address space after the upload: enough for
// the reachability query below, a fraction of what the passed list of the
// invariance and the leads-to query needs (about 300 MB for Fischer with 12
// processes), so that each fails after a few seconds.
constexpr std::size_t HEADROOM = std::size_t{24} << 20;

// Address space a worker thread takes for its stack (the default 8 MiB and
// its guard page, rounded up).
constexpr std::size_t WORKER_STACK = std::size_t{9} << 20;

// One worker, and four: each worker's stack fits in the room, so the
// workers start, and one of them meets the end of the address space; every
// worker stops, and the next query gets its answer.
TEST(MemoryExhaustion, QueryBeyondTheAddressSpaceIsAnsweredAndTheServerGoesOn) {
  if (!test_support::ADDRESS_SPACE_LIMITS_WORK) {
    GTEST_SKIP() << "the sanitizer's allocator ends the process when its memory runs out";
  }
  const std::string document = benchmodels::document(benchmodels::Model::Fischer, 12);
  const std::string reachable = query("E<> P(1).cs");
  // An invariance search, and a leads-to search that explores as much (and
  // keeps a trace of it, to replay a witness it might find).
  for (const char* exhausting : {"A[] not (P(1).cs && P(2).cs)", "P(1).req --> P(1).wait"}) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(exhausting) + ", " + std::to_string(threads) + " threads");
      ServerClient client(ZORVEL_SERVER_PATH, {"ZORVEL_THREADS=" + std::to_string(threads)});
      std::string uploaded;
      ASSERT_NO_FATAL_FAILURE(
          uploadThenLimit(client, document, HEADROOM + static_cast<std::size_t>(threads) * WORKER_STACK, uploaded));

      client.send(query(exhausting) + reachable + "quit\n");
      client.closeInput();
      EXPECT_EQ(client.waitForExit(120s), 0) << visible(client.output()) << visible(client.errors());
      EXPECT_EQ(visible(client.output().substr(uploaded.size())), visible("error\n$memory_exhausted\n.\n" + holds()));
      EXPECT_EQ(client.errors(), "");
    }
  }
}

// The same for a leads-to query, whose reachability search and liveness
// searches keep their states (on the workers, also the p-states they
// collect and the graph of the cycle search).
TEST(MemoryExhaustion, LeadsToBeyondTheAddressSpaceIsAnsweredAndTheServerGoesOn) {
  if (!test_support::ADDRESS_SPACE_LIMITS_WORK) {
    GTEST_SKIP() << "the sanitizer's allocator ends the process when its memory runs out";
  }
  const std::string document = benchmodels::document(benchmodels::Model::Fischer, 12);
  const std::string exhausting = query("P(1).req --> P(1).wait");
  const std::string reachable = query("E<> P(1).cs");
  for (const int threads : {1, 4}) {
    ServerClient client(ZORVEL_SERVER_PATH, {"ZORVEL_THREADS=" + std::to_string(threads)});
    std::string uploaded;
    ASSERT_NO_FATAL_FAILURE(
        uploadThenLimit(client, document, HEADROOM + static_cast<std::size_t>(threads) * WORKER_STACK, uploaded));

    client.send(exhausting + reachable + "quit\n");
    client.closeInput();
    EXPECT_EQ(client.waitForExit(120s), 0) << visible(client.output()) << visible(client.errors());
    EXPECT_EQ(visible(client.output().substr(uploaded.size())),
              visible("error\n$memory_exhausted\n.\n" + holds()))
        << threads << " threads";
    EXPECT_EQ(client.errors(), "") << threads << " threads";
  }
}

// Room left above the server's address space after the first upload: enough
// for the query below, a small part of what the document needs (its text
// grows by doubling, so holding it takes more than its size).
constexpr std::size_t UPLOAD_HEADROOM = std::size_t{24} << 20;
constexpr std::size_t BIG_DOCUMENT_SIZE = std::size_t{96} << 20;

/**
 * A document of at least `size` bytes that no model reader sees: a model
 * whose comment holds, line after line, the commands `quit` and
 * `modelCheck` and a query, none of them a line "." that would end it.
 */
std::string documentWithCommandsInside(std::size_t size) {
  const std::string lines = "quit\nmodelCheck\nE<> true\n" + std::string(60, '-') + "\n";
  std::string text = "<nta>\n<!--\n";
  text.reserve(size + lines.size() + 64);
  while (text.size() < size) {
    text += lines;
  }
  return text + "-->\n<system>system P;</system></nta>";
}

TEST(MemoryExhaustion, UploadBeyondTheAddressSpaceIsSkippedWhole) {
  if (!test_support::ADDRESS_SPACE_LIMITS_WORK) {
    GTEST_SKIP() << "the sanitizer's allocator ends the process when its memory runs out";
  }
  const std::string document = benchmodels::document(benchmodels::Model::Fischer, 3);
  const std::string mutex = query("A[] not (P(1).cs && P(2).cs)");
  ServerClient client(ZORVEL_SERVER_PATH);
  std::string uploaded;
  ASSERT_NO_FATAL_FAILURE(uploadThenLimit(client, document, UPLOAD_HEADROOM, uploaded));

  client.send(upload(documentWithCommandsInside(BIG_DOCUMENT_SIZE)) + mutex + "quit\n");
  client.closeInput();
  EXPECT_EQ(client.waitForExit(120s), 0) << visible(client.errors());
  const std::string replies = client.output().substr(uploaded.size());
  // At most the first replies: a document left behind answers its lines.
  EXPECT_EQ(visible(replies.substr(0, 4096)), visible("error\n$memory_exhausted\n.\n" + holds()));
  EXPECT_EQ(client.errors(), "");
}
}  // namespace
}  // namespace server::testing

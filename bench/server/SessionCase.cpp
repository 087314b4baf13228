/*
 * Drives a server session through its command handlers on in-memory streams and turns one query's
 * run into plain figures. openSession must succeed first, because checkQuery dereferences the
 * model and driver that the upload leaves in the session. Failures on the way are thrown as
 * exceptions, whereas a wrong verdict comes back from unexpectedVerdict as text, empty when it
 * matches.
 */
#include "bench/server/SessionCase.h"

#include <sstream>
#include <stdexcept>

#include "base/Object.h"
#include "bench/support/ChildProcess.h"
#include "server/Commands.h"
#include "server/Job.h"
#include "server/ModelChecker.h"
#include "server/PropertyBuilder.h"

namespace benchserver {
namespace {

/** Raises with the reply when a handler answered anything but "ok" first. */
void expectOk(const std::string& command, const std::ostringstream& reply) {
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  if (reply.str().rfind("ok\n", 0) != 0) {
    throw std::runtime_error(command + " answered: " + reply.str().substr(0, 200));
  }
}

}  // namespace

double openSession(server::Session& session, const std::string& document, const std::string& options) {
  std::istringstream none;
  std::ostringstream ignored;
  server::handleGetSystemInfo(session, none, ignored);

  if (!options.empty()) {
    // The lone dot ends the command body: "order 0\n" is sent as "order 0\n.\n".
    std::istringstream body(options + ".\n");
    std::ostringstream reply;
    server::handleSetOptions(session, body, reply);
    expectOk("setOptions", reply);
  }

  const benchsupport::Clock::time_point start = benchsupport::Clock::now();
  // The leading newline puts the dot on its own line even if the document lacks a final newline.
  std::istringstream upload(document + "\n.\n");
  std::ostringstream reply;
  server::handleNewXMLSystem3(session, upload, reply);
  const double seconds = benchsupport::secondsSince(start);
  expectOk("newXMLSystem3", reply);
  if (session.checker == nullptr) {
    throw std::runtime_error("the upload left no driver: " + reply.str().substr(0, 200));
  }
  return seconds;
}

CheckFigures checkQuery(server::Session& session, const std::string& query) {
  CheckFigures figures;
  const benchsupport::Clock::time_point start = benchsupport::Clock::now();
  session.ensureModelChecker();
  server::ModelChecker& checker = *session.checker;
  ZYNT::TimedAutomataSystem& model = *session.model;
  ObjectRef<server::PropertyBuilder> builder = new server::PropertyBuilder(model);
  builder->parseQueries(query.c_str());
  // The size test also protects front() below, which needs a non-empty list.
  if (!model.errorList().empty() || builder->queries().size() != 1) {
    throw std::runtime_error("the query \"" + query + "\" does not parse as one query");
  }
  const server::QueryRecord& record = builder->queries().front();
  std::ostringstream progress;
  ObjectRef<server::Job> job = new server::Job(record.line, record.index, record.kind, record.formula, progress);
  server::runReportingProgress(checker, *job, session.options.progressReports);
  figures.checkSeconds = benchsupport::secondsSince(start);

  const char* letter = server::verdictLetter(job->getStatus());
  // A null letter becomes '?', which differs from 'T' and 'F' and so fails a check expecting
  // either.
  figures.verdict = letter != nullptr ? letter[0] : '?';
  figures.explored = job->getTotalCalls();
  job->getStatistics()->valueOf("Size", figures.stored);
  const std::string feedback = checker.getFeedback();
  // copy() writes no terminator; at most 119 characters go into the zeroed 120-byte array, so the
  // last byte stays NUL.
  feedback.copy(figures.result, sizeof figures.result - 1);
  return figures;
}

std::string unexpectedVerdict(const CheckFigures& figures, char expected) {
  if (figures.verdict == expected) {
    return {};
  }
  return std::string("the query answered ") + figures.verdict + ", not " + expected;
}

}  // namespace benchserver

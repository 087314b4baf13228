// Scenario queries through the modelCheck command over pipes: the query is
// checked on an instrumented model, and every later command sees the model
// as uploaded, also after a translation that failed.
#include "ServerClient.h"

#include <gtest/gtest.h>

#include <string>

#include "ModelDocuments.h"

namespace server::testing {
namespace {
std::string loopProcess(const std::string& name, const std::string& sync) {
  return "<template><name>" + name + "</name><location id=\"" + name + "a\"><name>A</name></location><init ref=\"" +
         name + "a\"/><transition><source ref=\"" + name + "a\"/><target ref=\"" + name +
         "a\"/><label kind=\"synchronisation\">" + sync + "</label></transition></template>";
}

// Sender sends req to Receiver forever; the chart over `lines` expects req
// from its first line to its second.
std::string handshake(const std::string& first, const std::string& second) {
  return "<nta><declaration>chan req;</declaration>" + loopProcess("Sender", "req!") + loopProcess("Receiver", "req?") +
         "<lsc><name>Handshake</name><type>Universal</type><mode>Initial</mode>" + "<instance id=\"a\"><name>" + first +
         "</name></instance><instance id=\"b\"><name>" + second +
         "</name></instance><message><source ref=\"a\"/><target ref=\"b\"/><lsclocation>60</lsclocation>"
         "<label kind=\"message\">req</label></message></lsc><system>system Sender, Receiver;</system></nta>";
}

TEST(ScenarioQueries, ChartLineNamingNoProcessIsAnErrorReply) {
  const std::string replies = repliesTo(handshake("Sender", "Idle"), query("sat: Handshake"));
  EXPECT_EQ(replies.rfind("error\n", 0), 0u) << visible(replies);
  EXPECT_NE(replies.find("$No_such_TA_process: Idle"), std::string::npos) << visible(replies);
}

TEST(ScenarioQueries, LaterQueriesSeeTheModelAsUploaded) {
  const std::string deadlock = query("A[] not deadlock");
  const std::string scenario = query("sat: Handshake");
  for (const std::string& document : {handshake("Sender", "Receiver"), handshake("Sender", "Idle")}) {
    SCOPED_TRACE(document);
    const std::string deadlockAlone = repliesTo(document, deadlock);
    const std::string scenarioAlone = repliesTo(document, scenario);
    EXPECT_EQ(deadlockAlone.rfind("ok\nT\n", 0), 0u) << visible(deadlockAlone);
    // The deadlock-free model stays deadlock-free, and a second scenario
    // query is answered as the first.
    const std::string replies = repliesTo(document, scenario + deadlock + scenario + deadlock);
    EXPECT_EQ(replies, scenarioAlone + deadlockAlone + scenarioAlone + deadlockAlone) << visible(replies);
    // The processes the client laid out are the uploaded ones.
    const std::string transitions = repliesTo(document, "getTransitions\n");
    EXPECT_EQ(repliesTo(document, scenario + "getTransitions\n"), scenarioAlone + transitions);
  }
}

}  // namespace
}  // namespace server::testing

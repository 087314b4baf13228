// The query builder over real models: the kind of every query form, the
// refusals with their message keys, the deadlock predicate, and where the
// errors of a query are placed.

#include "server/PropertyBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/ChannelTable.h"
#include "tests/support/CompiledModel.h"
#include "tests/support/SmallStack.h"
#include "zynt/load/ModelEntryPoints.h"
#include "zynt/model/NodeKind.h"

namespace {

using server::PropertyBuilder;
using server::PropertyKind;
using server::QueryRecord;

// Only broadcast channels: every kind of query is accepted on it.
const char* const kPlainModel =
    "clock x;\n"
    "int[0,5] n;\n"
    "broadcast chan b;\n"
    "process P() {\n"
    "  state A { x <= 4 }, B;\n"
    "  init A;\n"
    "  trans A -> B { guard x >= 1; sync b!; assign n = 1; },\n"
    "        B -> A { assign x = 0; };\n"
    "}\n"
    "system P;\n";

// One ordinary channel.
const char* const kPlainChannelModel =
    "clock x;\n"
    "int[0,5] n;\n"
    "chan c;\n"
    "process P() {\n"
    "  state A, B;\n"
    "  init A;\n"
    "  trans A -> B { sync c!; assign n = 1; }, B -> A { sync c?; };\n"
    "}\n"
    "system P;\n";

// Channel priorities.
const char* const kPriorityModel =
    "clock x;\n"
    "int[0,5] n;\n"
    "broadcast chan a, b;\n"
    "chan priority a < b;\n"
    "process P() {\n"
    "  state A, B;\n"
    "  init A;\n"
    "  trans A -> B { sync a!; assign n = 1; }, B -> A { sync b!; };\n"
    "}\n"
    "system P;\n";

// Process priorities only.
const char* const kProcessPriorityModel =
    "int[0,5] n;\n"
    "process P() { state A, B; init A; trans A -> B { assign n = 1; }; }\n"
    "Q = P();\n"
    "system P < Q;\n";

// A broadcast receiver under a clock guard.
const char* const kGuardedBroadcastModel =
    "clock x;\n"
    "int[0,5] n;\n"
    "broadcast chan b;\n"
    "process P() {\n"
    "  state A, B;\n"
    "  init A;\n"
    "  trans A -> B { guard x > 1; sync b?; assign n = 1; };\n"
    "}\n"
    "process S() { state A; init A; trans A -> A { sync b!; }; }\n"
    "system P, S;\n";

// CSP synchronisations (an undirected IO declaration) with priorities.
const char* const kCspPriorityModel =
    "int[0,5] n;\n"
    "chan c;\n"
    "chan priority default < c;\n"
    "process P() { state A, B; init A; trans A -> B { assign n = 1; }; }\n"
    "system P;\n"
    "IO P { c }\n";

// CSP synchronisations without priorities.
const char* const kCspModel =
    "int[0,5] n;\n"
    "chan c;\n"
    "process P() { state A, B; init A; trans A -> B { assign n = 1; }; }\n"
    "system P;\n"
    "IO P { c }\n";

// Errors are reported with ADD_FAILURE, which records a failure without leaving the function, so
// the caller still gets a model and carries on with it. A load that returns false is taken to have
// left at least one error, because front() is read without a check.
std::unique_ptr<ZYNT::TimedAutomataSystem> textModel(const char* text) {
  auto model = std::make_unique<ZYNT::TimedAutomataSystem>();
  if (!ZYNT::loadTextModelBuffer(text, *model, true)) {
    ADD_FAILURE() << "model has errors: " << model->errorList().front().text() << "\n" << text;
  }
  return model;
}

// A scenario chart over two processes; `declarations` closes the global
// declarations (priorities, for instance).
std::string scenarioDocument(const std::string& declarations = "") {
  // The declarations are spliced into XML text as they are, so the caller must escape them: a
  // priority is passed as "req &lt; other". The document also offers the names that the refusal
  // tests need: v is a variable, Client an ordinary template, and Handshake the one chart.
  return "<nta>\n"
         "  <declaration>broadcast chan req; int v; " +
         declarations +
         "</declaration>\n"
         "  <template><name>Client</name>\n"
         "    <location id=\"c0\"><name>Idle</name></location><init ref=\"c0\"/>\n"
         "    <transition><source ref=\"c0\"/><target ref=\"c0\"/>\n"
         "      <label kind=\"synchronisation\">req!</label></transition>\n"
         "  </template>\n"
         "  <template><name>Server</name>\n"
         "    <location id=\"s0\"><name>Ready</name></location><init ref=\"s0\"/>\n"
         "    <transition><source ref=\"s0\"/><target ref=\"s0\"/>\n"
         "      <label kind=\"synchronisation\">req?</label></transition>\n"
         "  </template>\n"
         "  <lsc><name>Handshake</name><type>Universal</type><mode>Invariant</mode>\n"
         "    <yloccoord number=\"0\" y=\"0\"/>\n"
         "    <instance id=\"i0\"><name>Client</name></instance>\n"
         "    <instance id=\"i1\"><name>Server</name></instance>\n"
         "    <prechart><lsclocation>100</lsclocation></prechart>\n"
         "    <message><source ref=\"i0\"/><target ref=\"i1\"/><lsclocation>60</lsclocation>\n"
         "      <label kind=\"message\">req</label></message>\n"
         "  </lsc>\n"
         "  <system>system Client, Server;</system>\n"
         "</nta>\n";
}

std::unique_ptr<ZYNT::TimedAutomataSystem> documentModel(const std::string& document) {
  auto model = std::make_unique<ZYNT::TimedAutomataSystem>();
  // The loader's return value is not used; the error list of the model decides whether the
  // document counts as broken. As in textModel, a broken model is still returned after the failure
  // is recorded.
  ZYNT::loadXmlModelBuffer(document.c_str(), *model, true);
  if (model->anyErrors()) {
    ADD_FAILURE() << "document has errors: " << model->errorList().front().text();
  }
  return model;
}

// What one parse of a query text left: the parser's answer, the records
// and the messages of the model's errors.
struct Outcome {
  // 0 after a parse that went through, -1 after a syntax error. A refused query shows in the
  // errors and records, so most tests look there.
  int result = 0;
  std::vector<QueryRecord> records;
  std::vector<std::string> errors;
};

// Each call makes its own builder on the caller's model, so a record's index starts from 0 again
// however many queries that model has already seen. Everything a test needs is copied into the
// outcome, because the builder is local to the call.
Outcome parseQueries(ZYNT::TimedAutomataSystem& model, const std::string& text) {
  ObjectRef<PropertyBuilder> builder(new PropertyBuilder(model));
  Outcome outcome;
  outcome.result = builder->parseQueries(text.c_str());
  outcome.records = builder->queries();
  for (const ZYNT::ErrorRecord& error : model.errorList()) {
    outcome.errors.push_back(error.message);
  }
  // The messages had to be copied first, since this empties the model's lists. Without it the
  // errors of one query would still be there for the next query on the same model, and the loops
  // that share a model would report them again.
  model.dropErrors();
  model.dropWarnings();
  return outcome;
}

// Built after the parse, because the text includes the outcome. Tests pass it to SCOPED_TRACE so
// that a failed check inside a loop names the query it belongs to.
std::string describe(const std::string& query, const Outcome& outcome) {
  std::string text = "query: " + query + "\nresult: " + std::to_string(outcome.result) + "\nerrors:";
  for (const std::string& error : outcome.errors) {
    text += " [" + error + "]";
  }
  return text;
}

struct KindCase {
  const char* query;
  PropertyKind kind;
};

TEST(PropertyBuilderTest, EveryQueryFormGetsItsKind) {
  // The two upper bounds follow from the complement: the probability of <> P.B is at most 0.1
  // exactly when the probability of [] not P.B is at least 1 - 0.1 = 0.9. A diamond with <= is
  // therefore expected as a box threshold, and a box with <= as a diamond threshold.
  const KindCase cases[] = {
      {"A[] n <= 5", server::PROPERTY_ALWAYS_GLOBALLY},
      {"A[] not deadlock", server::PROPERTY_ALWAYS_GLOBALLY},
      {"E<> P.B && x > 2", server::PROPERTY_EXISTS_EVENTUALLY},
      {"E<> deadlock", server::PROPERTY_EXISTS_EVENTUALLY},
      {"E[] n >= 0", server::PROPERTY_EXISTS_GLOBALLY},
      {"A<> P.B", server::PROPERTY_ALWAYS_EVENTUALLY},
      {"P.A --> P.B", server::PROPERTY_LEADS_TO},
      {"A[]* n <= 5", server::PROPERTY_ROBUST_ALWAYS_GLOBALLY},
      {"E<>* P.B", server::PROPERTY_ROBUST_EXISTS_EVENTUALLY},
      {"Pr[<= 10]([] n < 5) >= 0.5", server::PROPERTY_PROBABILITY_BOX_THRESHOLD},
      {"Pr[<= 10](<> P.B) >= 0.1", server::PROPERTY_PROBABILITY_DIAMOND_THRESHOLD},
      // An upper bound is checked as the lower bound of the dual path.
      {"Pr[<= 10](<> P.B) <= 0.1", server::PROPERTY_PROBABILITY_BOX_THRESHOLD},
      {"Pr[<= 10]([] n < 5) <= 0.9", server::PROPERTY_PROBABILITY_DIAMOND_THRESHOLD},
      {"Pr[<= 10]([] n < 5)", server::PROPERTY_PROBABILITY_BOX_ESTIMATE},
      {"Pr[<= 10](<> P.B)", server::PROPERTY_PROBABILITY_DIAMOND_ESTIMATE},
      {"Pr[# <= 20](<> P.B)", server::PROPERTY_PROBABILITY_DIAMOND_ESTIMATE},
      {"Pr[x <= 10](<> P.B)", server::PROPERTY_PROBABILITY_DIAMOND_ESTIMATE},
      {"Pr[<= 10](P.A U P.B)", server::PROPERTY_PROBABILITY_DIAMOND_ESTIMATE},
      {"Pr[<= 10](<> P.B) >= Pr[<= 20](<> n == 1)", server::PROPERTY_PROBABILITY_COMPARISON},
      {"E[<= 10; 100](max: n)", server::PROPERTY_EXPECTED_VALUE},
      {"E[# <= 10; 100](min: x)", server::PROPERTY_EXPECTED_VALUE},
      {"simulate 5 [<= 10] {n, x}", server::PROPERTY_SIMULATION},
      {"sup: x", server::PROPERTY_SUPREMUM},
      {"sup{P.B}: x, n", server::PROPERTY_SUPREMUM},
      {"inf{P.A}: n", server::PROPERTY_INFIMUM},
      {"MITL (P.A U[0;10] P.B)", server::PROPERTY_MITL},
      {"MITL ((X P.B) \\/ (n > 2 R[1;4] P.A))", server::PROPERTY_MITL},
  };
  auto model = textModel(kPlainModel);
  for (const KindCase& c : cases) {
    const Outcome outcome = parseQueries(*model, c.query);
    SCOPED_TRACE(describe(c.query, outcome));
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.errors.empty());
    // A fatal check, as the lines below read records[0]. When it fails, the test ends here and the
    // remaining rows are not tried.
    ASSERT_EQ(outcome.records.size(), 1u);
    EXPECT_EQ(outcome.records[0].kind, c.kind);
    EXPECT_EQ(outcome.records[0].index, 0);
    EXPECT_EQ(outcome.records[0].line, 1);
    EXPECT_FALSE(outcome.records[0].formula.isNull());
  }
}

TEST(PropertyBuilderTest, ScenarioQueryGetsItsKind) {
  auto model = documentModel(scenarioDocument());
  // The chart is looked up by name in the model, so this form needs the XML document; the textual
  // models above declare no chart.
  const Outcome outcome = parseQueries(*model, "sat: Handshake");
  SCOPED_TRACE(describe("sat: Handshake", outcome));
  EXPECT_TRUE(outcome.errors.empty());
  ASSERT_EQ(outcome.records.size(), 1u);
  EXPECT_EQ(outcome.records[0].kind, server::PROPERTY_SCENARIO);
  EXPECT_EQ(outcome.records[0].formula.nodeKind(), ZYNT::SCENARIO_CHECK);
}

// The message is compared as a whole string, including a closing full stop where there is one.
// Some expected messages are keys that begin with a dollar sign, others are plain sentences.
struct RefusalCase {
  const char* model;
  const char* query;
  const char* message;
  // Whether the refused query leaves its record (refusals after the kind
  // was looked at do).
  bool leavesRecord;
};

TEST(PropertyBuilderTest, RefusalsCarryTheirMessageKeys) {
  const char* const withPriorities =
      "$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers";
  const char* const deadlockWithPriorities =
      "$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers";
  // The rows show two groups. Refusals of a deadlock predicate, and of robust queries on
  // restricted models, leave no record. An invalid kind, unsupported priorities, ordinary channels
  // and CSP with priorities leave one, so a caller must look at the errors and not take a record
  // as a sign of success.
  const RefusalCase cases[] = {
      // A formula of no kind.
      {kPlainModel, "Pmax n < 5", "$Invalid_property_type", true},
      {kPlainModel, "A[n < 5 U P.B]", "$Invalid_property_type", true},
      {kPlainModel, "A[n < 5 W P.B]", "$Invalid_property_type", true},
      // The deadlock predicate outside E<> and A[].
      {kPlainModel, "A<> deadlock", "$Cannot_handle_this_deadlock_predicate", false},
      {kPlainModel, "deadlock --> P.B", "$Cannot_handle_this_deadlock_predicate", false},
      {kPlainModel, "E[] not deadlock", "$Cannot_handle_this_deadlock_predicate", false},
      {kPlainModel, "sup{not deadlock}: x", "$Cannot_handle_this_deadlock_predicate", false},
      {kPlainModel, "Pr[<= 10](<> deadlock)", "$Cannot_handle_this_deadlock_predicate", false},
      // Channel priorities.
      {kPriorityModel, "E<> deadlock", deadlockWithPriorities, false},
      {kPriorityModel, "A[] n < 3 || not deadlock", deadlockWithPriorities, false},
      {kPriorityModel, "A[]* n <= 5", withPriorities, false},
      {kPriorityModel, "E<>* P.B", withPriorities, false},
      {kPriorityModel, "Pr[<= 10](<> P.B)", "Priorities are not yet supported", true},
      {kPriorityModel, "simulate 5 [<= 10] {n}", "Priorities are not yet supported", true},
      {kPriorityModel, "MITL (P.A U[0;10] P.B)", "Priorities are not yet supported", true},
      // Process priorities count as priorities.
      {kProcessPriorityModel, "E<> deadlock", deadlockWithPriorities, false},
      {kProcessPriorityModel, "E[<= 10; 100](max: n)", "Priorities are not yet supported", true},
      // A broadcast receiver under a clock guard.
      {kGuardedBroadcastModel, "E<>* P.B", withPriorities, false},
      {kGuardedBroadcastModel, "A[] not deadlock", deadlockWithPriorities, false},
      // Ordinary channels and the simulated kinds.
      {kPlainChannelModel, "Pr[<= 10]([] n < 5) >= 0.5", "All channels must be broadcast", true},
      {kPlainChannelModel, "Pr[<= 10](<> P.B) >= Pr[<= 20](<> n == 1)", "All channels must be broadcast", true},
      {kPlainChannelModel, "E[<= 10; 100](max: n)", "All channels must be broadcast", true},
      {kPlainChannelModel, "simulate 5 [<= 10] {n}", "All channels must be broadcast", true},
      {kPlainChannelModel, "MITL (P.A U[0;10] P.B)", "All channels must be broadcast", true},
      // CSP synchronisations with priorities, for every kind.
      {kCspPriorityModel, "E<> P.B", "CSP synchronization is not implemented with priorities.", true},
      {kCspPriorityModel, "sup: n", "CSP synchronization is not implemented with priorities.", true},
  };
  for (const RefusalCase& c : cases) {
    auto model = textModel(c.model);
    const Outcome outcome = parseQueries(*model, c.query);
    SCOPED_TRACE(describe(c.query, outcome) + "\nmodel:\n" + c.model);
    // Exactly one error is required, so a query that breaks several rules must still be refused
    // once. For example, kCspPriorityModel has both an ordinary channel and priorities, yet its
    // rows expect the CSP message alone.
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0], c.message);
    // The record count is checked even for a refused query: leavesRecord true means one record
    // stays in the list, false means the list is empty.
    EXPECT_EQ(outcome.records.size(), c.leavesRecord ? 1u : 0u);
  }
}

TEST(PropertyBuilderTest, RestrictedModelsAcceptWhatTheEnginesHandle) {
  // These are the counterpart of the refusals above: plain symbolic queries without a deadlock
  // predicate must pass on a model with channel priorities as well as on one with a guarded
  // broadcast receiver.
  const KindCase priorityCases[] = {
      {"E<> P.B", server::PROPERTY_EXISTS_EVENTUALLY},
      {"A[] n <= 5", server::PROPERTY_ALWAYS_GLOBALLY},
      {"P.A --> P.B", server::PROPERTY_LEADS_TO},
      {"sup: x", server::PROPERTY_SUPREMUM},
  };
  for (const char* text : {kPriorityModel, kGuardedBroadcastModel}) {
    auto model = textModel(text);
    for (const KindCase& c : priorityCases) {
      const Outcome outcome = parseQueries(*model, c.query);
      SCOPED_TRACE(describe(c.query, outcome) + "\nmodel:\n" + text);
      EXPECT_TRUE(outcome.errors.empty());
      ASSERT_EQ(outcome.records.size(), 1u);
      EXPECT_EQ(outcome.records[0].kind, c.kind);
    }
  }
  // Symbolic queries never look at the channels; CSP alone is no refusal;
  // a model with a guarded broadcast receiver but no priority simulates.
  const struct {
    const char* model;
    const char* query;
  } accepted[] = {
      {kPlainChannelModel, "E<> P.B"},
      {kPlainChannelModel, "sup: x"},
      {kCspModel, "E<> P.B"},
      {kGuardedBroadcastModel, "Pr[<= 10](<> P.B)"},
  };
  // Each row has its own model, and just the acceptance is checked here: no error and one record.
  // The kinds of these query forms are covered by the tests above.
  for (const auto& c : accepted) {
    auto model = textModel(c.model);
    const Outcome outcome = parseQueries(*model, c.query);
    SCOPED_TRACE(describe(c.query, outcome) + "\nmodel:\n" + c.model);
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_EQ(outcome.records.size(), 1u);
  }
}

// The rows cover three ways a name can fail: it is unknown, it names a variable, or it names a
// template that is not a chart. They share one model, so the valid query after the loop also shows
// that a failed lookup leaves the model usable.
TEST(PropertyBuilderTest, ScenarioRefusalsAreErrorsOfTheQuery) {
  auto model = documentModel(scenarioDocument());
  const struct {
    const char* query;
    const char* message;
  } cases[] = {
      {"sat: Nowhere", "$No_such_scenario: Nowhere"},
      {"sat: v", "$Not_a_LSC_template: v"},
      {"sat: Client", "$Not_a_LSC_template: Client"},
  };
  for (const auto& c : cases) {
    // Declared outside the macro because ASSERT_NO_THROW puts its statement in a block of its own,
    // and the result is needed after it. A failed lookup has to arrive as an error in the list,
    // not as an exception.
    Outcome outcome;
    ASSERT_NO_THROW(outcome = parseQueries(*model, c.query)) << c.query;
    SCOPED_TRACE(describe(c.query, outcome));
    // At least one error is asked for and the first is compared; further errors after it are
    // tolerated here.
    ASSERT_FALSE(outcome.errors.empty());
    EXPECT_EQ(outcome.errors[0], c.message);
    EXPECT_TRUE(outcome.records.empty());
  }
  // The builder goes on working after them.
  const Outcome next = parseQueries(*model, "sat: Handshake");
  EXPECT_TRUE(next.errors.empty()) << describe("sat: Handshake", next);
  EXPECT_EQ(next.records.size(), 1u);

  // The same chart that was accepted above is refused once its channel takes part in a priority
  // order, so the refusal comes from the model and not from the query.
  auto withPriorities = documentModel(scenarioDocument("broadcast chan other; chan priority req &lt; other; "));
  const Outcome refused = parseQueries(*withPriorities, "sat: Handshake");
  ASSERT_EQ(refused.errors.size(), 1u) << describe("sat: Handshake", refused);
  EXPECT_EQ(refused.errors[0], "$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers");
}

TEST(PropertyBuilderTest, TypeErrorsLeaveNoRecordAndNoRefusal) {
  auto model = textModel(kPlainModel);
  const struct {
    const char* query;
    const char* message;
  } cases[] = {
      {"E<> nosuch", "$Unknown_identifier: nosuch"},
      {"A<> n = 2", "$Property_must_be_side-effect_free"},
  };
  // The first error must be the one about the expression itself, and the missing record shows that
  // the query was dropped. Later errors, if there were some, would not be noticed by these checks.
  for (const auto& c : cases) {
    const Outcome outcome = parseQueries(*model, c.query);
    SCOPED_TRACE(describe(c.query, outcome));
    ASSERT_FALSE(outcome.errors.empty());
    EXPECT_EQ(outcome.errors[0], c.message);
    EXPECT_TRUE(outcome.records.empty());
  }
}

TEST(PropertyBuilderTest, SeveralQueriesAreNumberedInOrder) {
  auto model = textModel(kPlainModel);
  ObjectRef<PropertyBuilder> builder(new PropertyBuilder(*model));
  ASSERT_EQ(builder->parseQueries("E<> P.B\nA[] n <= 5\n\nsup: x"), 0);
  EXPECT_FALSE(model->anyErrors());
  const std::vector<QueryRecord>& records = builder->queries();
  ASSERT_EQ(records.size(), 3u);
  const PropertyKind kinds[] = {server::PROPERTY_EXISTS_EVENTUALLY, server::PROPERTY_ALWAYS_GLOBALLY,
                                server::PROPERTY_SUPREMUM};
  const int32_t lines[] = {1, 2, 4};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].index, i);
    EXPECT_EQ(records[i].kind, kinds[i]);
    EXPECT_EQ(records[i].line, lines[i]);
  }
  // A new parse starts from an empty list.
  ASSERT_EQ(builder->parseQueries("A<> P.B"), 0);
  // The same builder is used again, so a list that was not emptied would hold four records here,
  // with the new one at index 3.
  ASSERT_EQ(builder->queries().size(), 1u);
  EXPECT_EQ(builder->queries()[0].index, 0);
  EXPECT_EQ(builder->queries()[0].kind, server::PROPERTY_ALWAYS_EVENTUALLY);
}

TEST(PropertyBuilderTest, ASyntaxErrorFailsTheParseAndTheNextParseWorks) {
  auto model = textModel(kPlainModel);
  ObjectRef<PropertyBuilder> builder(new PropertyBuilder(*model));
  EXPECT_EQ(builder->parseQueries("E<> (P.B &&"), -1);
  EXPECT_TRUE(model->anyErrors());
  // The errors belong to the model and not to the builder. They are dropped by hand so that the
  // anyErrors check below speaks for the second parse alone.
  model->dropErrors();
  EXPECT_EQ(builder->parseQueries("E<> P.B"), 0);
  EXPECT_FALSE(model->anyErrors());
  EXPECT_EQ(builder->queries().size(), 1u);
}

// The refusal of ordinary channels looks at the channels a compilation of
// the model makes: global and process-local ones, arrays element by
// element, and nothing of a template that no process instantiates.
TEST(PropertyBuilderTest, ChannelRefusalAgreesWithTheCompiledChannels) {
  // Nine global declarations, four local ones and two system lines give 72 models. The expected
  // answer is not written down for each; it is taken from the compiled channels, so both ways of
  // looking at a model must agree.
  const char* const declarations[] = {
      "broadcast chan g;",
      "chan g;",
      "urgent chan g;",
      "urgent broadcast chan g;",
      "broadcast chan g[3];",
      "chan g[2][2];",
      "broadcast chan g; chan h[2];",
      "typedef broadcast chan Bc; Bc g[2];",
      "typedef chan Pc; Pc g;",
  };
  const char* const locals[] = {"", "broadcast chan l;", "chan l;", "chan l[2];"};
  for (const char* global : declarations) {
    for (const char* local : locals) {
      for (bool instantiated : {true, false}) {
        // Q declares no channel, so "system Q" leaves P's local channels out. With "broadcast chan
        // g;" and "chan l[2];" the query is refused under "system P" and accepted under "system
        // Q". It mentions the global n alone, so it is valid for both systems.
        const std::string text = std::string(global) + "\nint[0,5] n;\n" + "process P() { " + local +
                                 " state A, B; init A; trans A -> B { assign n = 1; }; }\n" +
                                 "process Q() { state A; init A; }\n" + (instantiated ? "system P;\n" : "system Q;\n");
        bool plainCompiled = false;
        {
          // The channel table is global state filled by the compilation, so it is read while the
          // compiled model is in scope. The block ends that model's life before the same text is
          // loaded again for the builder.
          modeltest::CompiledModel compiled(text);
          const ChannelTable& channels = ChannelTable::global();
          // Channel ids start at 1, so the last valid id equals size(). One channel that is not
          // broadcast is enough to set the flag; being urgent has no influence.
          for (int id = 1; id <= static_cast<int>(channels.size()); ++id) {
            plainCompiled |= !channels.channel(id).broadcast;
          }
        }
        auto model = textModel(text.c_str());
        const Outcome outcome = parseQueries(*model, "Pr[<= 10](<> n == 1)");
        SCOPED_TRACE(describe("Pr[<= 10](<> n == 1)", outcome) + "\nmodel:\n" + text);
        if (plainCompiled) {
          ASSERT_EQ(outcome.errors.size(), 1u);
          EXPECT_EQ(outcome.errors[0], "All channels must be broadcast");
        } else {
          EXPECT_TRUE(outcome.errors.empty());
        }
      }
    }
  }
}

// Errors of a query are placed after the model's texts, also when another
// model was read since (positions restart with every model read).
TEST(PropertyBuilderTest, QueryErrorsArePlacedAfterTheModel) {
  auto model = documentModel(scenarioDocument());
  // Taken before a query is parsed, so it marks the end of the model's own texts. Query errors
  // must lie beyond it, or they could be mistaken for places in the model.
  const uint32_t modelEnd = model->positionTable.lastPosition();

  // A failed ASSERT returns from the lambda alone and skips dropErrors, so the second call would
  // then also fail on its error count.
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    ObjectRef<PropertyBuilder> builder(new PropertyBuilder(*model));
    // The first query is valid, so the single error must come from the second line. That shows
    // that lines and offsets count through the whole query text and do not restart with each
    // query.
    builder->parseQueries("E<> v > 0\nE<> nosuch");
    ASSERT_EQ(model->errorList().size(), 1u);
    const ZYNT::ErrorRecord& error = model->errorList()[0];
    EXPECT_EQ(error.message, "$Unknown_identifier: nosuch");
    EXPECT_GT(static_cast<uint32_t>(error.startOffset), modelEnd);
    EXPECT_EQ(error.startPosition.path, "");
    EXPECT_EQ(error.startPosition.line, 2);
    // Offset of "nosuch" in the query text: after "E<> v > 0\n" and "E<> ".
    EXPECT_EQ(error.startPosition.offset + (error.startOffset - static_cast<int32_t>(error.startPosition.position)),
              10 + 4);
    model->dropErrors();
  };
  check("right after the model");

  // Another model, read and refused, restarts the positions below the
  // first model's.
  ZYNT::TimedAutomataSystem other;
  ZYNT::loadXmlModelBuffer("<nta><declaration>int x = ;</declaration><system>system;</system></nta>", other, true);
  // Makes sure the second document was really read and refused, as the check below would otherwise
  // prove nothing.
  ASSERT_TRUE(other.anyErrors());
  check("after another model was read");
}

TEST(PropertyBuilderTest, ContainsDeadlockLooksAtEveryDepth) {
  auto model = textModel(kPlainModel);
  const struct {
    const char* query;
    bool deadlock;
  } cases[] = {
      {"E<> deadlock", true},
      {"A[] not deadlock", true},
      {"E<> P.B && (n > 2 || deadlock)", true},
      {"E<> P.B", false},
      {"A[] forall (i : int[0,3]) n != i", false},
  };
  for (const auto& c : cases) {
    const Outcome outcome = parseQueries(*model, c.query);
    // The deadlock rows use E<> and A[], the forms in which the predicate is accepted; another
    // form would leave no record to examine.
    ASSERT_EQ(outcome.records.size(), 1u) << describe(c.query, outcome);
    EXPECT_EQ(server::containsDeadlock(outcome.records[0].formula), c.deadlock) << c.query;
  }
  // An empty expression is a valid argument and contains no deadlock.
  EXPECT_FALSE(server::containsDeadlock(ZYNT::expression_t()));
}

TEST(PropertyBuilderTest, ContainsDeadlockWalksDeepFormulasWithoutRecursion) {
  // The predicate sits at the very bottom, so the walk gives true only after passing all 200000
  // negations. The formula is built from the inside out in a loop, which needs no deep stack
  // either.
  ZYNT::expression_t deep = ZYNT::expression_t::makeDeadlockPredicate();
  for (int i = 0; i < 200000; ++i) {
    deep = ZYNT::expression_t::makeUnary(ZYNT::LOGICAL_NOT, deep);
  }
  bool found = false;
  // Just the walk runs on the small stack, where one call frame per level would overflow. The
  // formula is built and released on the test's own stack.
  test_support::runOnSmallStack([&] { found = server::containsDeadlock(deep); });
  EXPECT_TRUE(found);
}

}  // namespace

#pragma once
// Test support: small model documents written out of automata described in
// a few calls, and the command texts that upload them and query them over
// the protocol.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ServerClient.h"

namespace server::testing {

/** A label or declaration text with the characters the document format reserves escaped. */
inline std::string escapedText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

/**
 * One template of a document. The first location added is the initial
 * one; location ids are the template's name and the location's name, so
 * location names must be unique within a template and template names
 * within a document.
 */
class Automaton {
 public:
  explicit Automaton(std::string name, std::string parameter = "", std::string declaration = "")
      : name(std::move(name)), parameter(std::move(parameter)), declaration(std::move(declaration)) {}

  Automaton& location(const std::string& location, const std::string& invariant = "") {
    return add(location, invariant, "");
  }
  /** A committed location: no time passes in it. */
  Automaton& committed(const std::string& location) { return add(location, "", "<committed/>"); }
  /** An urgent location: no time passes in it, other processes still move. */
  Automaton& urgent(const std::string& location) { return add(location, "", "<urgent/>"); }

  Automaton& edge(const std::string& source, const std::string& target, const std::string& guard = "",
                  const std::string& sync = "", const std::string& assign = "") {
    edges += "<transition><source ref=\"" + id(source) + "\"/><target ref=\"" + id(target) + "\"/>" +
             label("guard", guard) + label("synchronisation", sync) + label("assignment", assign) + "</transition>";
    return *this;
  }

  std::string text() const {
    std::string out = "<template><name>" + name + "</name>";
    if (!parameter.empty()) {
      out += "<parameter>" + escapedText(parameter) + "</parameter>";
    }
    if (!declaration.empty()) {
      out += "<declaration>" + escapedText(declaration) + "</declaration>";
    }
    return out + locations + "<init ref=\"" + id(initial) + "\"/>" + edges + "</template>";
  }

 private:
  Automaton& add(const std::string& location, const std::string& invariant, const char* mark) {
    if (initial.empty()) {
      initial = location;
    }
    locations += "<location id=\"" + id(location) + "\"><name>" + location + "</name>" + label("invariant", invariant) +
                 mark + "</location>";
    return *this;
  }

  std::string id(const std::string& location) const { return name + "." + location; }

  static std::string label(const char* kind, const std::string& text) {
    return text.empty() ? std::string() : "<label kind=\"" + std::string(kind) + "\">" + escapedText(text) + "</label>";
  }

  std::string name;
  std::string parameter;
  std::string declaration;
  std::string initial;
  std::string locations;
  std::string edges;
};

/** A whole document: global declarations, the templates, the system line(s). */
inline std::string document(const std::string& declaration, const std::vector<Automaton>& automata,
                            const std::string& system) {
  std::string out = "<nta><declaration>" + escapedText(declaration) + "</declaration>";
  for (const Automaton& automaton : automata) {
    out += automaton.text();
  }
  return out + "<system>" + escapedText(system) + "</system></nta>";
}

/** The commands that upload a document, check a query and set options (lines end in '\n'). */
inline std::string upload(const std::string& document) { return "newXMLSystem3\n" + document + "\n.\n"; }
inline std::string query(const std::string& text) { return "modelCheck\n" + text + "\n.\n"; }
inline std::string options(const std::string& lines) { return "setOptions\n" + lines + ".\n"; }

/**
 * The replies to `commands` sent after `setup` and the upload of `document`,
 * in a server started with `environmentChanges` (none: the machine's default
 * thread count): everything the server wrote after the upload's reply,
 * which is taken from a conversation that stops after the upload. Adds a
 * test failure, and goes on, when the conversation does not end with exit
 * code 0 or the upload is answered differently in it.
 */
inline std::string repliesTo(const std::string& document, const std::string& commands, const std::string& setup = "",
                             const std::vector<std::string>& environmentChanges = {}) {
  const Conversation base = converse(ZORVEL_SERVER_PATH, environmentChanges, setup + upload(document));
  const Conversation run = converse(ZORVEL_SERVER_PATH, environmentChanges, setup + upload(document) + commands);
  EXPECT_EQ(run.exitCode, 0) << visible(run.output);
  EXPECT_EQ(run.output.compare(0, base.output.size(), base.output), 0) << visible(run.output);
  return run.output.substr(base.output.size());
}

/** The replies of modelCheck with a verdict and no trace (a sup/inf reply has its lines between). */
inline std::string verdict(char letter) { return std::string("ok\n") + letter + "\n.\n-1 0 \n"; }
inline std::string holds() { return verdict('T'); }
inline std::string fails() { return verdict('F'); }
/** The reply of a refused query: the refusal text and the period the reply adds. */
inline std::string refused(const std::string& message) { return "error\n" + message + ".\n"; }

/**
 * The replies to `queries` (commands, concatenated) after `setup` and the
 * upload of `document`, in a server started with `environmentChanges`:
 * everything the server wrote after the upload's reply. The upload's reply
 * is taken from a conversation that stops after it. A conversation that
 * does not end normally answers a text starting with "conversation failed".
 */
inline std::string repliesAfterUpload(const std::string& document, const std::string& queries,
                                      const std::string& setup = "",
                                      const std::vector<std::string>& environmentChanges = {}) {
  const Conversation base = converse(ZORVEL_SERVER_PATH, environmentChanges, setup + upload(document));
  const Conversation run = converse(ZORVEL_SERVER_PATH, environmentChanges, setup + upload(document) + queries);
  if (base.exitCode != 0 || run.exitCode != 0 || run.output.compare(0, base.output.size(), base.output) != 0) {
    return "conversation failed: " + visible(run.output) + " " + visible(run.errors);
  }
  return run.output.substr(base.output.size());
}

/** One query and the reply it must get. */
struct Ask {
  std::string query;
  std::string reply;
};

/**
 * Asks every query of `asks` in one conversation (after `setup` and the
 * upload) and expects the replies byte for byte; a failure names the case
 * and shows the queries with the whole reply text.
 */
inline void expectReplies(const std::string& name, const std::string& document, const std::vector<Ask>& asks,
                          const std::string& setup = "", const std::vector<std::string>& environmentChanges = {}) {
  std::string queries;
  std::string expected;
  std::string listing;
  for (const Ask& ask : asks) {
    queries += query(ask.query);
    expected += ask.reply;
    listing += "  " + ask.query + "\n";
  }
  const std::string replies = repliesAfterUpload(document, queries, setup, environmentChanges);
  EXPECT_EQ(visible(replies), visible(expected)) << name << ", queries:\n" << listing;
}

}  // namespace server::testing

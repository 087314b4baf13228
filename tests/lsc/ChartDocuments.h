#pragma once
// Small scenario-chart documents for the translator's tests: templates with
// one synchronising self-loop, charts over named lines, the model text of a
// template, and a fixture holding a compiled model with a translator for
// its chart (the last template).

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "lsc/Translator.h"
#include "tests/support/CompiledModel.h"

namespace chartdoc {

// ---- Documents.

// A template with one location A and a self-loop labelled with `sync`
// ("req!", "req?"); `parameters` as written in the document.
inline std::string loopTemplate(const std::string& name, const std::string& sync, const std::string& parameters = "") {
  return "<template><name>" + name + "</name><parameter>" + parameters + "</parameter><location id=\"" + name +
         "a\"><name>A</name></location><init ref=\"" + name + "a\"/><transition><source ref=\"" + name +
         "a\"/><target ref=\"" + name + "a\"/><label kind=\"synchronisation\">" + sync +
         "</label></transition></template>";
}

struct ChartMessage {
  std::string from, to, channel;
  int y;
};
struct ChartCondition {
  std::vector<std::string> anchors;
  std::string label;
  int y;
  bool hot = false;
};

// A chart over the named lines; a negative prechart bound means none.
inline std::string chartXml(const std::string& name, const std::vector<std::string>& lines, int prechartBound,
                            const std::vector<ChartMessage>& messages,
                            const std::vector<ChartCondition>& conditions = {}, const std::string& mode = "Initial") {
  std::string text = "<lsc><name>" + name + "</name><type>Universal</type><mode>" + mode + "</mode>";
  for (const std::string& line : lines) {
    text += "<instance id=\"" + line + "\"><name>" + line + "</name></instance>";
  }
  if (prechartBound >= 0) {
    text += "<prechart><lsclocation>" + std::to_string(prechartBound) + "</lsclocation></prechart>";
  }
  for (const ChartMessage& m : messages) {
    text += "<message><source ref=\"" + m.from + "\"/><target ref=\"" + m.to + "\"/><lsclocation>" +
            std::to_string(m.y) + "</lsclocation><label kind=\"message\">" + m.channel + "</label></message>";
  }
  for (const ChartCondition& c : conditions) {
    text += "<condition>";
    for (const std::string& anchor : c.anchors) {
      text += "<anchor instanceid=\"" + anchor + "\"/>";
    }
    text += "<lsclocation>" + std::to_string(c.y) + "</lsclocation><temperature>" + (c.hot ? "hot" : "cold") +
            "</temperature>" + "<label kind=\"condition\">" + c.label + "</label></condition>";
  }
  return text + "</lsc>";
}

inline std::string document(const std::string& declarations, const std::string& templates, const std::string& chart,
                            const std::string& systemLine) {
  return "<nta><declaration>" + declarations + "</declaration>" + templates + chart + "<system>" + systemLine +
         "</system></nta>";
}

// ---- The model text of a template's locations and edges.

inline std::string templateText(const ZYNT::TemplateRecord& t) {
  std::string text;
  for (const ZYNT::LocationRecord& l : t.locationRecords) {
    text += l.symbol.name();
    if (l.symbol == t.initialLocationSymbol) {
      text += " init";
    }
    if (l.symbol.declaredType().hasKind(ZYNT::PREFIX_COMMITTED)) {
      text += " committed";
    }
    text += "\n";
  }
  for (const ZYNT::EdgeRecord& e : t.edgeRecords) {
    text += e.fromLocation->symbol.name() + " -> " + e.toLocation->symbol.name() + " [" + e.guardExpr.text() + "] [" +
            e.syncExpr.text() + "] [" + e.updateExpr.text() + "] " + e.actionLabel + "\n";
  }
  return text;
}

// A compiled model with its chart (the last template) and a translator
// for it.
struct TranslationFixture {
  explicit TranslationFixture(const std::string& xml)
      : compiled(modeltest::XmlDocument{xml}),
        chart(&compiled.model().templateList().back()),
        translator(compiled.model(), &compiled.compiler(), chart, compiled.systemRef()) {}

  ZYNT::TemplateRecord& templateNamed(const std::string& name) {
    auto& list = compiled.model().templateList();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& t) { return t.symbol.name() == name; });
    if (it == list.end()) {
      throw std::invalid_argument("no template " + name);
    }
    return *it;
  }
  std::string observerText() { return templateText(templateNamed(translator.templateName())); }
  std::string errors() {
    std::string text;
    for (const ZYNT::ErrorRecord& e : compiled.model().errorList()) {
      text += e.message + "\n";
    }
    return text;
  }
  std::string processNames() {
    std::string text;
    for (const ZYNT::InstanceRecord& p : compiled.model().processList()) {
      text += p.symbol.name() + ":" + p.templateRecord->symbol.name() + " ";
    }
    return text;
  }
  std::string lineNames() {
    std::string text;
    for (const ZYNT::InstanceLineRecord& l : chart->instanceLineRecords) {
      text += l.symbol.name() + " ";
    }
    return text;
  }

  modeltest::CompiledModel compiled;
  ZYNT::TemplateRecord* chart;
  lsc::Composer translator;
};

inline const std::string kTwoProcesses = loopTemplate("Sender", "req!") + loopTemplate("Receiver", "req?");

}  // namespace chartdoc

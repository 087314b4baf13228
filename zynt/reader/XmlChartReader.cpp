// The scenario charts of a model document: each lsc element is read into a
// chart template of the builder, with its instance lines, prechart,
// messages, conditions and updates placed at chart locations.

#include <cstring>

#include <libxml/xmlreader.h>

#include "zynt/reader/ParserFrontEnd.h"
#include "zynt/reader/XmlReader.h"

namespace ZYNT {

namespace {

// Only ASCII letters are folded, so "Existential" matches "existential" whatever the locale. The
// length test comes first and keeps b[i] within its text.
bool equalsIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = char(y - 'A' + 'a');
    if (x != y) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool XMLReader::readLsc() {
  if (!seekNonEmpty(TAG_LSC)) {
    return false;
  }
  // Copied, because elementPath returns a shared buffer that later calls overwrite, and the path
  // is needed again for procBegin and procEnd after children have been read.
  const std::string path = elementPath(TAG_LSC);
  advance();
  return guarded([&] {
    std::string name;
    if (seekNonEmpty(TAG_NAME)) {
      advance();
      name = readName(false);
    }
    builder_->lscTemplateNames.push_back(name);
    if (seekNonEmpty(TAG_PARAMETER)) {
      advance();
      if (const char* text = currentText()) {
        parseText(text, SYNTAX_PARAMETERS);
      }
    }
    // Cleared first, since a chart without a type element would otherwise keep the type of the
    // chart before it, which readPrechart tests.
    chartType_.clear();
    if (seekNonEmpty(TAG_TYPE)) {
      advance();
      chartType_ = readName(false);
    }
    chartMode_.clear();
    if (seekNonEmpty(TAG_MODE)) {
      advance();
      chartMode_ = readName(false);
    }
    markElement(path);
    builder_->procBegin(name.c_str(), false, chartType_.c_str(), chartMode_.c_str());
    if (seekNonEmpty(TAG_DECLARATION)) {
      advance();
      if (const char* text = currentText()) {
        parseText(text, SYNTAX_DECLARATION);
      }
    }
    while (moveToElementStart() && atElement(TAG_YLOCCOORD)) {
      skipElement();
    }
    // Instances come before messages, conditions and updates because those resolve their
    // references through the names stored here.
    while (readInstance()) {
    }
    // Has to run before the messages, as it sets prechartBound_ for this chart. The result is
    // ignored because a prechart is optional.
    readPrechart();
    while (readMessage()) {
    }
    while (readCondition()) {
    }
    while (readUpdate()) {
    }
    markElement(path);
    builder_->procEnd();
  });
}

bool XMLReader::readInstance() {
  if (!moveToElementStart() || !atElement(TAG_INSTANCE)) {
    return false;
  }
  return guarded([&] {
    const std::string path = elementPath(TAG_INSTANCE);
    std::string id;
    readAttribute("id", id);
    advance();
    markElement(path);
    std::string name;
    if (seekNonEmpty(TAG_NAME)) {
      advance();
      // Taken raw, without the identifier check, because the whole text is parsed as an instance
      // line below. A keyword still comes back empty and so also draws the error for a missing
      // name.
      name = readName(true);
    }
    if (name.empty()) {
      reportError("$Instance_name_is_required");
    }
    // A repeated id replaces the earlier name, and an instance without an id is filed under the
    // empty string.
    references_[id] = name;
    markElement(path);
    builder_->procInstanceLine();
    parseText(name.c_str(), SYNTAX_INSTANCE_LINE);
  });
}

bool XMLReader::readPrechart() {
  if (!moveToElementStart() || !atElement(TAG_PRECHART)) {
    // With a bound of -1, no location of 0 or more counts as part of a prechart.
    prechartBound_ = -1;
    guarded([&] { builder_->hasPrechart(false); });
    return false;
  }
  const std::string path = elementPath(TAG_PRECHART);
  advance();
  return guarded([&] {
    // Locations below this bound belong to the prechart: with a bound of 3, a message at 2 is
    // inside and one at 3 is not.
    prechartBound_ = readChartLocation();
    if (equalsIgnoringCase(chartType_, "existential")) {
      markElement(path);
      reportError("$Existential_charts_must_not_have_prechart");
    }
    builder_->hasPrechart(true);
  });
}

int32_t XMLReader::readChartLocation() {
  if (!seekNonEmpty(TAG_LSCLOCATION)) {
    fail("Missing LSC location");
  }
  // readNumber gives -1 when the element holds no text, so that value is reserved and a written -1
  // is refused too.
  const int32_t location = readNumber();
  if (location == -1) {
    fail("Missing LSC location");
  }
  return location;
}

bool XMLReader::readMessage() {
  if (!seekNonEmpty(TAG_MESSAGE)) {
    return false;
  }
  const std::string path = elementPath(TAG_MESSAGE);
  advance();
  return guarded([&] {
    if (!moveToElementStart() || !atElement(TAG_SOURCE)) {
      fail("Missing source element");
    }
    const std::string source = readReference("ref");
    if (!moveToElementStart() || !atElement(TAG_TARGET)) {
      fail("Missing target element");
    }
    const std::string target = readReference("ref");
    const int32_t location = readChartLocation();
    markElement(path);
    builder_->procMessage(source.c_str(), target.c_str(), location, location < prechartBound_);
    // Marked again because readLabel reports a missing label without setting a span of its own.
    markElement(path);
    readLabel(true, "message");
  });
}

bool XMLReader::readCondition() {
  if (!seekNonEmpty(TAG_CONDITION)) {
    return false;
  }
  const std::string path = elementPath(TAG_CONDITION);
  advance();
  return guarded([&] {
    const std::vector<std::string> anchors = readAnchors();
    const int32_t location = readChartLocation();
    markElement(path);
    if (!moveToElementStart() || !atElement(TAG_TEMPERATURE)) {
      fail("Missing temperature");
    }
    // Saved before advance overwrites currentEmpty_; after an empty element, the next text would
    // not be the temperature's. Anything but exactly "hot" counts as not hot.
    const bool empty = currentEmpty_;
    advance();
    const bool hot = !empty && readName(false) == "hot";
    builder_->procCondition(anchors, location, location < prechartBound_, hot);
    readLabel(true, "condition");
  });
}

// Collects consecutive anchors in document order, repeats included, and stops on the first other
// element without consuming it, so that the caller can read the location next.
std::vector<std::string> XMLReader::readAnchors() {
  std::vector<std::string> names;
  for (;;) {
    if (atElement(TAG_ANCHOR)) {
      std::string identifier;
      if (!readAttribute("instanceid", identifier)) {
        fail("Missing reference");
      }
      names.push_back(lookupReference(identifier));
      advance();
    } else if (nodeType_ == XML_READER_TYPE_ELEMENT || atRootEnd()) {
      if (names.empty()) {
        fail("Missing anchor element");
      }
      return names;
    } else {
      advance();
    }
  }
}

bool XMLReader::readUpdate() {
  if (!seekNonEmpty(TAG_UPDATE)) {
    return false;
  }
  const std::string path = elementPath(TAG_UPDATE);
  advance();
  return guarded([&] {
    if (!moveToElementStart() || !atElement(TAG_ANCHOR)) {
      fail("Missing anchor element");
    }
    // One anchor only, unlike a condition; its id must already be in references_, or the lookup
    // throws.
    const std::string anchor = readReference("instanceid");
    const int32_t location = readChartLocation();
    markElement(path);
    builder_->procLscUpdate(anchor.c_str(), location, location < prechartBound_);
    readLabel(true, "update");
  });
}

}  // namespace ZYNT

/*
 * Turns an element path of the model into words by evaluating it as XPath on the parsed tree and
 * looking at the element it finds. The search then climbs to the enclosing template: without one,
 * the element can only be a text of the whole document, and with one, the words start with the
 * template's name and go on with the part inside it. Helpers read names and attributes from the
 * tree and put ids into readable form. Whatever cannot be resolved comes back as the path itself.
 */
#include "cli/ModelLocation.h"

#include <libxml/xpath.h>

#include <memory>

namespace cli {
namespace {
// Accepts null, so callers can pass a parent or a child unchecked; text and comment nodes do not
// match.
bool named(const xmlNode* node, const char* name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE &&
         xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

/** The text libxml2 allocated, freed. */
std::string takeText(xmlChar* text) {
  std::string result = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return result;
}

// The text of the node and of everything below it, trimmed at both ends. Null gives an empty text,
// so a result of child() can be passed straight in.
std::string content(const xmlNode* node) {
  if (node == nullptr) {
    return {};
  }
  std::string result = takeText(xmlNodeGetContent(node));
  const std::size_t first = result.find_first_not_of(" \t\r\n");
  const std::size_t last = result.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : result.substr(first, last - first + 1);
}

// An absent attribute and an empty one both give an empty text.
std::string attribute(const xmlNode* node, const char* name) {
  return takeText(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
}

// Looks at direct children alone and returns the first match; `parent` must not be null.
const xmlNode* child(const xmlNode* parent, const char* name) {
  for (const xmlNode* node = parent->children; node != nullptr; node = node->next) {
    if (named(node, name)) {
      return node;
    }
  }
  return nullptr;
}

/** The name of a location of `templ` by its id; the id itself when the location has no name. */
std::string locationName(const xmlNode* templ, const std::string& id) {
  // An edge can end at a branchpoint as well as at a location, so both are searched. An id that
  // matches neither is returned unchanged, which also lets the "?" of edgeWords through.
  for (const xmlNode* node = templ->children; node != nullptr; node = node->next) {
    if ((named(node, "location") || named(node, "branchpoint")) && attribute(node, "id") == id) {
      const std::string name = content(child(node, "name"));
      return name.empty() ? id : name;
    }
  }
  return id;
}

/** "the edge A -> B" for a transition element. */
std::string edgeWords(const xmlNode* templ, const xmlNode* transition) {
  const xmlNode* source = child(transition, "source");
  const xmlNode* target = child(transition, "target");
  // With a source named req and a target id1 that has no name, this gives "the edge req -> id1"; a
  // missing source element gives "?" in its place.
  return "the edge " + locationName(templ, source != nullptr ? attribute(source, "ref") : "?") + " -> " +
         locationName(templ, target != nullptr ? attribute(target, "ref") : "?");
}

/** "the location A" for a location element. */
std::string locationWords(const xmlNode* location) {
  const std::string name = content(child(location, "name"));
  return "the location " + (name.empty() ? attribute(location, "id") : name);
}

/** ", line N" for texts that have several lines. */
std::string lineWords(const xmlNode* node, int line) {
  // The line break is looked for in the trimmed text, so a label of one line that merely ends in a
  // line break gets no line number.
  return content(node).find('\n') != std::string::npos ? ", line " + std::to_string(line) : std::string();
}
}  // namespace

DocumentLocator::DocumentLocator(const ModelDocument& document) : tree(document.tree()) {}

std::string DocumentLocator::describe(const std::string& path, int line) const {
  // Tested before the tree, so these paths give "document" even when the text did not parse.
  if (path.empty() || path == "/nta" || path == "/project") {
    return "document";
  }
  if (tree == nullptr || path[0] != '/') {
    return path;
  }
  // The context only reads the document.
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
      xmlXPathNewContext(const_cast<xmlDoc*>(tree)), xmlXPathFreeContext);
  if (context == nullptr) {
    return path;
  }
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> found(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), context.get()), xmlXPathFreeObject);
  // The path must lead to exactly one element: with none or several, words could name the wrong
  // place.
  if (found == nullptr || found->nodesetval == nullptr || found->nodesetval->nodeNr != 1) {
    return path;
  }
  const xmlNode* node = found->nodesetval->nodeTab[0];
  // Used for declarations, which show their line even when they have just one; labels go through
  // lineWords instead.
  const std::string lineText = ", line " + std::to_string(line);

  // Outside any template: the document's own texts.
  const xmlNode* templ = node;
  // Starts at the node itself, so the path of a template finds that template. Above the root
  // element the climb ends in null.
  while (templ != nullptr && !named(templ, "template")) {
    templ = templ->parent;
  }
  if (templ == nullptr) {
    if (named(node, "declaration")) {
      return "global declarations" + lineText;
    }
    if (named(node, "system")) {
      return "system declarations" + lineText;
    }
    if (named(node, "instantiation")) {
      return "process assignments" + lineText;
    }
    return path;
  }

  std::string words = "template " + content(child(templ, "name"));
  if (node == templ) {
    return words;
  }
  if (named(node, "declaration")) {
    return words + ", declarations" + lineText;
  }
  if (named(node, "parameter")) {
    return words + ", parameters";
  }
  if (named(node, "name")) {
    return words + ", name";
  }
  if (named(node, "location") || named(node, "branchpoint")) {
    return words + ", " + locationWords(node);
  }
  if (named(node, "transition")) {
    return words + ", " + edgeWords(templ, node);
  }
  if (named(node, "label") && node->parent != nullptr) {
    std::string kind = attribute(node, "kind");
    if (kind == "synchronisation") {
      kind = "synchronisation";
    } else if (kind == "assignment") {
      kind = "update";
    } else if (kind == "exponentialrate") {
      kind = "exponential rate";
    }
    const xmlNode* owner = node->parent;
    const std::string of = named(owner, "transition") ? edgeWords(templ, owner)
                           : named(owner, "location") ? locationWords(owner)
                                                      : std::string("the template");
    return words + ", " + kind + " of " + of + lineWords(node, line);
  }
  // Another element inside a template gives the bare path, and the words gathered so far are
  // dropped.
  return path;
}
}  // namespace cli

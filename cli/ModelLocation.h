#pragma once
// Where in the model a problem is, in words a user finds in the editor:
// the template and the label, location or edge, or the line of the
// declarations, instead of the element path alone.

#include <string>

#include "cli/ModelDocument.h"

namespace cli {
/**
 * Describes element paths of one model document ("/nta/template[2]/
 * transition[3]/label[1]"): "template P, guard of the edge req -> wait",
 * "global declarations, line 4". Paths it cannot resolve (all of them for a
 * document that is not well-formed XML) are given back as they are. It reads
 * the document's tree, which must outlive it.
 */
class DocumentLocator {
 public:
  explicit DocumentLocator(const ModelDocument& document);

  /**
   * The words for `path` with `line`, the line within the element's text
   * at which the problem starts (counting from 1; shown for the texts that
   * have several lines).
   */
  std::string describe(const std::string& path, int line) const;

 private:
  const xmlDoc* tree;
};
}  // namespace cli

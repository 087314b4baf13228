#pragma once

// What every reading of a model document through libxml2 shares with the
// model reader (XmlReader.h), so that a tree built from the same text for
// other purposes (the queries section, the places of problems) accepts what
// the model reader accepts and is read as safely:
//
//   documentReadOptions   the parser options and size limits for a text
//   XmlReadingGuard       while it lives: no external entity is loaded,
//                         libxml2's reports go where the reader says, and
//                         exhausted memory is told apart from a bad text.
//
// NOT RE-ENTRANT: the guard changes process-wide handlers of libxml2.

#include <cstddef>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>

namespace ZYNT {

// The parser options of the model reader for a document text held in memory
// (`length` bytes at `document`): character data sections read as text,
// recovery after syntax problems where libxml2 can, never the network, never
// entity substitution or DTD loading. Texts and nesting have no size limit
// unless the document declares entities: the option that lifts the limits
// also lifts libxml2's guard against entity expansion.
int documentReadOptions(const char* document, std::size_t length);

// The same with ignorable white space dropped, as a document file is read.
int documentFileReadOptions(const char* document, std::size_t length);

// While a guard lives: external entities are refused whoever asks for them,
// libxml2's generic reports go to standard error, its structured reports to
// `structured` (with `context`; none when null, so that a reader's own
// handler gets them), and its allocations are watched. The previous handlers
// are restored when it goes.
class XmlReadingGuard {
 public:
  explicit XmlReadingGuard(xmlStructuredErrorFunc structured = nullptr, void* context = nullptr);
  ~XmlReadingGuard();

  XmlReadingGuard(const XmlReadingGuard&) = delete;
  XmlReadingGuard& operator=(const XmlReadingGuard&) = delete;

  // Throws std::bad_alloc when an allocation of libxml2 failed since the
  // guard was made. libxml2 answers such a failure by giving up on the
  // document (or one of its nodes) and going on, so that the text would
  // otherwise be blamed for it.
  static void reportExhaustedMemory();

 private:
  xmlExternalEntityLoader savedLoader_;
  xmlGenericErrorFunc savedGeneric_;
  void* savedGenericContext_;
  xmlStructuredErrorFunc savedStructured_;
  void* savedStructuredContext_;
  xmlFreeFunc savedFree_ = nullptr;
  xmlMallocFunc savedMalloc_ = nullptr;
  xmlMallocFunc savedMallocAtomic_ = nullptr;
  xmlReallocFunc savedRealloc_ = nullptr;
  xmlStrdupFunc savedStrdup_ = nullptr;
};

}  // namespace ZYNT

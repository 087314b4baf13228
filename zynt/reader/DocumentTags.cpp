/*
 * Translates element names into numeric codes, and codes into path words, from one constant table
 * in which the position of a row is its code. A second table, computed at compile time from the
 * first, groups the codes by name length, so that a name lookup goes from the length to a short
 * row of candidates and then to a byte comparison. Lookups by code skip that index and read the
 * row directly after a range check.
 */
#include "zynt/reader/DocumentTags.h"

#include <cstring>

namespace ZYNT {

namespace {

struct TagEntry {
  const char* element;  // nullptr for the codes that name no element
  const char* pathWord;
  bool indexed;
};

// Row i belongs to code i, so a row moved or inserted here without the same change to the
// enumeration shifts the meaning of the codes after it. The path word need not repeat the element
// name: row 20 pairs "lsc" with "/lscTemplate[".
constexpr TagEntry kTags[DOCUMENT_TAG_COUNT] = {
    {"nta", "/nta", false},
    {"imports", "/imports", false},
    {"declaration", "/declaration", false},
    {"template", "/template[", true},
    {"instantiation", "/instantiation", false},
    {"system", "/system", false},
    {"name", "/name", false},
    {"parameter", "/parameter", false},
    {"location", "/location[", true},
    {"init", "/init", false},
    {"transition", "/transition[", true},
    {"urgent", "/urgent", false},
    {"committed", "/committed", false},
    {"branchpoint", "/branchpoint[", true},
    {"source", "/source", false},
    {"target", "/target", false},
    {"label", "/label[", true},
    {"nail", "/nail[", true},
    {nullptr, nullptr, false},
    {"project", "/project", false},
    {"lsc", "/lscTemplate[", true},
    {"type", "/type", false},
    {"mode", "/mode", false},
    {nullptr, nullptr, false},
    {"yloccoord", "/ylocoord[", true},
    {"lsclocation", "/lsclocation", false},
    {"prechart", "/prechart", false},
    {"instance", "/instance[", true},
    {"temperature", "/temperature[", true},
    {"message", "/message[", true},
    {"condition", "/condition[", true},
    {"update", "/update[", true},
    {"anchor", "/anchor[", true},
    {"sbml", "/sbml[", true},
};

constexpr std::size_t kShortestName = 3;
constexpr std::size_t kLongestName = 13;

// Codes grouped by name length, so that a lookup compares a name with the
// two or three names of its length only.
struct LengthIndex {
  // A row ends at its first -1. At most six names share a length (4 and 6), which leaves the end
  // mark in place within eight slots.
  signed char codes[kLongestName + 1][8];

  constexpr LengthIndex() : codes{} {
    for (auto& row : codes) {
      for (auto& code : row) {
        code = -1;
      }
    }
    for (int code = 0; code < DOCUMENT_TAG_COUNT; ++code) {
      const char* element = kTags[code].element;
      if (element == nullptr) {
        continue;
      }
      std::size_t length = 0;
      while (element[length] != '\0') {
        ++length;
      }
      int slot = 0;
      while (codes[length][slot] != -1) {
        ++slot;
      }
      codes[length][slot] = static_cast<signed char>(code);
    }
  }
};

constexpr LengthIndex kByLength;

}  // namespace

int documentTagCode(const char* name) {
  const std::size_t length = std::strlen(name);
  // The check also keeps the length a valid row number for the index.
  if (length < kShortestName || length > kLongestName) {
    return -1;
  }
  for (signed char code : kByLength.codes[length]) {
    if (code < 0) {
      break;
    }
    // Both names have this length, so equal bytes mean equal names and no terminator needs
    // comparing.
    if (std::memcmp(kTags[code].element, name, length) == 0) {
      return code;
    }
  }
  return -1;
}

const char* documentTagPathWord(int code) {
  // Codes 18 and 23 pass the range check and get the nullptr stored in their rows.
  return code >= 0 && code < DOCUMENT_TAG_COUNT ? kTags[code].pathWord : nullptr;
}

bool documentTagIsIndexed(int code) { return code >= 0 && code < DOCUMENT_TAG_COUNT && kTags[code].indexed; }

}  // namespace ZYNT

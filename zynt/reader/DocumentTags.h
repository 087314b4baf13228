#pragma once

// The element names of a model document that the document reader knows, with
// the code of each and the word that stands for it in element paths.

namespace ZYNT {

// Codes of the known elements. Codes 18 and 23 name no element; 18 asks
// elementPath for the path down to the deepest element started.
enum DocumentTag : int {
  TAG_NTA = 0,
  TAG_IMPORTS = 1,
  TAG_DECLARATION = 2,
  TAG_TEMPLATE = 3,
  TAG_INSTANTIATION = 4,
  TAG_SYSTEM = 5,
  TAG_NAME = 6,
  TAG_PARAMETER = 7,
  TAG_LOCATION = 8,
  TAG_INIT = 9,
  TAG_TRANSITION = 10,
  TAG_URGENT = 11,
  TAG_COMMITTED = 12,
  TAG_BRANCHPOINT = 13,
  TAG_SOURCE = 14,
  TAG_TARGET = 15,
  TAG_LABEL = 16,
  TAG_NAIL = 17,
  TAG_DEEPEST = 18,
  TAG_PROJECT = 19,
  TAG_LSC = 20,
  TAG_TYPE = 21,
  TAG_MODE = 22,
  TAG_NONE = 23,
  TAG_YLOCCOORD = 24,
  TAG_LSCLOCATION = 25,
  TAG_PRECHART = 26,
  TAG_INSTANCE = 27,
  TAG_TEMPERATURE = 28,
  TAG_MESSAGE = 29,
  TAG_CONDITION = 30,
  TAG_UPDATE = 31,
  TAG_ANCHOR = 32,
  TAG_SBML = 33,
};

constexpr int DOCUMENT_TAG_COUNT = 34;

// The code of an element name (compared exactly, case-sensitively), or -1 for
// a name that no element of the table has.
int documentTagCode(const char* name);

// The path word of a code ("/nta", "/template[", "/lscTemplate["); nullptr
// for a code outside the table or naming no element.
const char* documentTagPathWord(int code);

// Whether the path word of the code is completed by a sibling index and "]".
bool documentTagIsIndexed(int code);

}  // namespace ZYNT

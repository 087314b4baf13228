#pragma once

// The doors through which a model enters the model library: each reads one
// model text into a freshly constructed parsed model owned by the caller,
// with a builder that lives for the call, and, when reading left no error,
// runs the type checker over what was read.
//
// The outcome is in the model: errors and warnings (syntax, structure of the
// document, types) are appended to its lists with their positions, never
// thrown, and the caller asks TimedAutomataSystem::anyErrors. A model with a
// reading error gets no type errors: its list then holds the reading errors
// alone. The entries add to the model and never clear it.
//
// `newSyntax` selects the current syntax of the modelling language for
// every text read (true), or the old syntax (false).
//
// NOT RE-ENTRANT: the parser behind every entry is process-wide; only one
// entry may run at a time.

#include <cstdio>

#include "zynt/model/Expression.h"
#include "zynt/model/System.h"
#include "zynt/reader/ParserBuilder.h"

namespace ZYNT {

// A model document in memory (NUL-terminated), the server's upload. Answers
// 0 when the document was walked and -1 when no XML reader could be opened
// on it; in both cases problems are errors in the model (a document that
// cannot be read is the error "Cannot read XML document", never an empty
// model without errors). Malformed documents never throw.
int loadXmlModelBuffer(const char* document, TimedAutomataSystem& system, bool newSyntax);

// A model document file; as loadXmlModelBuffer (a missing or unreadable
// file answers -1 with the error recorded).
int loadXmlModelFile(const char* path, TimedAutomataSystem& system, bool newSyntax);

// A textual model in memory (NUL-terminated), respectively from an open
// stream (not closed). True when the model holds no error after checking.
bool loadTextModelBuffer(const char* text, TimedAutomataSystem& system, bool newSyntax);
bool loadTextModelFile(std::FILE* stream, TimedAutomataSystem& system, bool newSyntax);

// One expression over the model's global names, typed by the checker when the
// model holds no error. The result is empty when the text left no
// expression; syntax errors are recorded in the model.
expression_t checkExpressionText(const char* text, TimedAutomataSystem& system, bool newSyntax);

// For readers of further texts over a model that was read before (queries,
// single expressions): moves the parser's running document position past
// the last position the model's table holds, so that the next text's
// positions, and the errors recorded at them, come after the model's own
// even when another model was read since (a failed upload restarts
// positions). Nothing moves when the running position is already past
// them. Call it before the parser entry, outside any parse; `builder` gets
// the skipped span marked. Throws TypeException when the document
// positions are used up.
void continueAfterModelTexts(ParserBuilder& builder, const TimedAutomataSystem& system);

}  // namespace ZYNT

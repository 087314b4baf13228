#pragma once

// The model library: a network of timed automata and its queries, read from
// model text, built into a parsed model and type-checked. Its map, in the
// order a model goes through it, with the header that holds each part:
//
// read    The readers announce what they recognise to a builder.
//           zynt/reader/ParserFrontEnd.h       the parser of the modelling and
//                                              query language, one text of a
//                                              chosen syntax kind at a time
//           zynt/reader/Scanner.h              its scanner: keywords, source
//                                              positions
//           zynt/reader/XmlReader.h            model documents (XML)
//           zynt/reader/XmlReading.h           the XML library's options and
//                                              safety, shared with other
//                                              readings of a document
//           zynt/reader/DocumentTags.h         their known elements
//           zynt/reader/ParserBuilder.h        the callbacks, and the protocol
//                                              every builder relies on
//
// build   The builder chain turns the callbacks into a parsed model.
//           zynt/reader/AbstractBuilder.h      root: refuses what it is not
//                                              given
//           zynt/reader/ExpressionBuilder.h    types and expressions
//           zynt/reader/StatementBuilder.h     declarations, functions,
//                                              statements
//           zynt/reader/SystemBuilder.h        templates, instances, the system
//                                              line: a whole model
//           zynt/reader/ExpressionBuilderStack.h  the builders' checked stacks
//
//         What is built:
//           zynt/model/System.h                TimedAutomataSystem, its
//                                              records and diagnostics
//           zynt/model/Declarations.h          variables and functions, and
//                                              their model text
//           zynt/model/Statement.h             statements of function bodies
//           zynt/model/Expression.h            expression trees; visitPreOrder
//           zynt/model/Type.h                  type trees; allPartsOf
//           zynt/model/Symbols.h               symbols and scope frames
//           zynt/model/Counted.h               the counted pointer behind those
//                                              handles
//           zynt/model/NodeKind.h              the node kinds
//           zynt/model/SystemVisitor.h         the walk of a whole model
//           zynt/model/PositionTable.h         positions back to element path,
//                                              line and column
//           zynt/model/SourceSpan.h            the positions a node covers
//           zynt/model/IntInterval.h           integer ranges
//           zynt/model/Exceptions.h            TypeException, NoParentException
//
// check   The type checker walks a built model and writes back what the
//         compiler reads.
//           zynt/checker/TypeChecker.h         the checker
//           zynt/checker/TypeClasses.h         the type classes of its rules
//
// load    The entries that read a model (document, text, one expression) and
//         then check it, as an upload does.
//           zynt/load/ModelEntryPoints.h       loadXmlModelBuffer and its
//                                              siblings
//
// Libraries, in the order they build on one another: zorvel_zynt_model;
// zorvel_zynt_reader and zorvel_zynt_checker, each on the model alone;
// zorvel_zynt_load on both. zorvel_zynt links them all, for the callers of
// this header. A header in a detail/ folder is for its own directory alone.

#include "zynt/checker/TypeChecker.h"
#include "zynt/checker/TypeClasses.h"
#include "zynt/load/ModelEntryPoints.h"
#include "zynt/model/Counted.h"
#include "zynt/model/Declarations.h"
#include "zynt/model/Exceptions.h"
#include "zynt/model/Expression.h"
#include "zynt/model/IntInterval.h"
#include "zynt/model/NodeKind.h"
#include "zynt/model/PositionTable.h"
#include "zynt/model/SourceSpan.h"
#include "zynt/model/Statement.h"
#include "zynt/model/Symbols.h"
#include "zynt/model/System.h"
#include "zynt/model/SystemVisitor.h"
#include "zynt/model/Type.h"
#include "zynt/reader/AbstractBuilder.h"
#include "zynt/reader/DocumentTags.h"
#include "zynt/reader/ExpressionBuilder.h"
#include "zynt/reader/ExpressionBuilderStack.h"
#include "zynt/reader/ParserBuilder.h"
#include "zynt/reader/ParserFrontEnd.h"
#include "zynt/reader/Scanner.h"
#include "zynt/reader/StatementBuilder.h"
#include "zynt/reader/SystemBuilder.h"
#include "zynt/reader/XmlReader.h"

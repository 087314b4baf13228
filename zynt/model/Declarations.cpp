#include "zynt/model/Declarations.h"

#include "zynt/model/ReleaseAhead.h"
#include "zynt/model/Statement.h"

#include <map>

namespace ZYNT {

FunctionRecord::~FunctionRecord() {
  delete body;
  body = nullptr;
}

// Functions and variables go first (before the lists the members would
// release earlier), each asking for the memory of those after it.
declarations_t::~declarations_t() {
  releaseAhead(
      functions, [](const FunctionRecord& f) { __builtin_prefetch(f.body); },
      [](const FunctionRecord& f) {
        if (f.body != nullptr) {
          __builtin_prefetch(f.body->stats.data());
          __builtin_prefetch(bodyOf(f.body->frame));
        }
      });
  releaseAhead(
      variables,
      [](const VariableRecord& v) {
        __builtin_prefetch(bodyOf(v.symbol));
        __builtin_prefetch(bodyOf(v.initialiser));
      },
      [](const VariableRecord&) {});
}

// An initialiser as model text: a list initialiser in braces, each element
// of a record named by its field ("{ x: 1, b: 0 }"), so that it reads back as
// the same initialiser. The list's type names the fields: the builder's
// record of the labels as written while the type checker keeps the list,
// or the declared record type (often a type name, or qualified) once the
// checker has put the elements in field order. Elements without a name
// (positional ones kept as written) print without one.
static std::string initialiserText(const expression_t& e) {
  if (e.isNull() || e.nodeKind() != EXPRESSION_LIST) {
    return e.text(false);
  }
  const type_t type = e.valueType();
  const int32_t fields = !type.isNull() && type.hasKind(TYPE_STRUCT) ? type.fieldCount() : 0;
  std::string result = "{ ";
  for (int32_t i = 0; i < e.operandCount(); ++i) {
    if (i > 0) {
      result += ", ";
    }
    if (i < fields && !type.fieldName(i).empty()) {
      result += type.fieldName(i) + ": ";
    }
    result += initialiserText(e.operand(i));
  }
  return result + " }";
}

std::string variableDeclarationText(const VariableRecord& v) {
  std::string result = v.symbol.declaredType().declaratorText(v.symbol.name());
  if (!v.initialiser.isNull()) {
    result += " = " + initialiserText(v.initialiser);
  }
  return result;
}

std::string functionDefinitionText(const FunctionRecord& f) {
  type_t type = f.symbol.declaredType();
  std::string result = type[0].declarationText() + " " + f.symbol.name() + "(";
  bool first = true;
  for (int32_t i = 1; i < type.childCount(); ++i) {
    if (type.childName(i).empty()) {
      continue;
    }
    if (!first) {
      result += ", ";
    }
    first = false;
    result += type[i].declaratorText(type.childName(i));
  }
  result += ")\n{\n";
  // The body declares each local at the start of the block that holds it;
  // bound variables of iterations are declared by their loops.
  if (f.body != nullptr) {
    result += f.body->text("    ");
  }
  return result + "}";
}

std::string constantsText(const declarations_t& d) {
  if (d.variables.empty()) {
    return std::string();
  }
  std::string result = "// constants\n";
  for (const VariableRecord& v : d.variables) {
    if (v.symbol.declaredType().nodeKind() == CONSTANT_VALUE) {
      result += variableDeclarationText(v) + ";\n";
    }
  }
  return result;
}

std::string typeDefinitionsText(const declarations_t& d) {
  std::string result;
  if (d.frame.isNull()) {
    return result;
  }
  for (int32_t i = 0; i < d.frame.symbolCount(); ++i) {
    type_t t = d.frame.symbolAt(i).declaredType();
    if (t.nodeKind() == TYPE_DEF) {
      if (result.empty()) {
        result = "// type definitions\n";
      }
      result += t.declarationText() + ";\n";
    }
  }
  return result;
}

std::string variablesText(const declarations_t& d, bool skipFirst) {
  auto it = d.variables.begin();
  if (skipFirst && it != d.variables.end()) {
    ++it;
  }
  if (it == d.variables.end()) {
    return std::string();
  }
  std::string result = "// variables\n";
  for (; it != d.variables.end(); ++it) {
    if (it->symbol.declaredType().nodeKind() != CONSTANT_VALUE) {
      result += variableDeclarationText(*it) + ";\n";
    }
  }
  return result;
}

std::string functionsText(const declarations_t& d) {
  if (d.functions.empty()) {
    return std::string();
  }
  std::string result = "// functions\n";
  for (const FunctionRecord& f : d.functions) {
    result += functionDefinitionText(f) + "\n\n";
  }
  return result;
}

namespace {

enum class DeclarationKind { Constant, TypeDefinition, Variable, Function };

const char* sectionHeader(DeclarationKind kind) {
  switch (kind) {
    case DeclarationKind::Constant:
      return "// constants\n";
    case DeclarationKind::TypeDefinition:
      return "// type definitions\n";
    case DeclarationKind::Variable:
      return "// variables\n";
    case DeclarationKind::Function:
      return "// functions\n";
  }
  return "";
}

// Declarations printed one after the other, each section header written
// where the kind of declaration changes.
class SectionWriter {
 public:
  void add(DeclarationKind kind, const std::string& text) {
    if (!started || kind != current) {
      if (started) {
        out += "\n";
      }
      out += sectionHeader(kind);
      started = true;
      current = kind;
    }
    out += text;
  }

  void variable(const VariableRecord& v) {
    const bool constant = v.symbol.declaredType().nodeKind() == CONSTANT_VALUE;
    add(constant ? DeclarationKind::Constant : DeclarationKind::Variable, variableDeclarationText(v) + ";\n");
  }

  void function(const FunctionRecord& f) { add(DeclarationKind::Function, functionDefinitionText(f) + "\n\n"); }

  std::string out;

 private:
  bool started = false;
  DeclarationKind current = DeclarationKind::Constant;
};

}  // namespace

std::string declarationsText(const declarations_t& d, bool skipFirst) {
  // A declaration may use any name declared before it (a constant its
  // type's name, an initialiser a function), so the print keeps the
  // order of declaration, which is the order of the scope's frame.
  std::map<const void*, const VariableRecord*> variables;
  auto it = d.variables.begin();
  if (skipFirst && it != d.variables.end()) {
    ++it;
  }
  for (; it != d.variables.end(); ++it) {
    variables[&*it] = &*it;
  }
  std::map<const void*, const FunctionRecord*> functions;
  for (const FunctionRecord& f : d.functions) {
    functions[&f] = &f;
  }
  SectionWriter writer;
  for (int32_t i = 0; !d.frame.isNull() && i < d.frame.symbolCount(); ++i) {
    const SymbolRef s = d.frame.symbolAt(i);
    const type_t t = s.declaredType();
    if (t.nodeKind() == TYPE_DEF) {
      writer.add(DeclarationKind::TypeDefinition, t.declarationText() + ";\n");
    } else if (auto v = variables.find(s.userData()); v != variables.end()) {
      writer.variable(*v->second);
      variables.erase(v);
    } else if (auto f = functions.find(s.userData()); f != functions.end()) {
      writer.function(*f->second);
      functions.erase(f);
    }
  }
  // Records whose symbols the frame does not hold (none in a model the
  // builders made) still print, after the rest in list order.
  for (const VariableRecord& v : d.variables) {
    if (variables.count(&v) != 0) {
      writer.variable(v);
    }
  }
  for (const FunctionRecord& f : d.functions) {
    if (functions.count(&f) != 0) {
      writer.function(f);
    }
  }
  return writer.out;
}

}  // namespace ZYNT

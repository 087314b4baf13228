#include "zynt/model/Declarations.h"

#include "zynt/model/Statement.h"

namespace ZYNT {

FunctionRecord::~FunctionRecord()
{
    delete body;
    body = nullptr;
}

// An initialiser as model text: a list initialiser in braces, its elements
// named where the declaration named them ("{ x: 1, 2 }" style), so that it
// reads back as the same initialiser.
static std::string initialiserText(const expression_t& e)
{
    if (e.isNull() || e.nodeKind() != EXPRESSION_LIST) {
        return e.text(false);
    }
    type_t record = e.valueType();
    std::string result = "{ ";
    for (int32_t i = 0; i < e.operandCount(); ++i) {
        if (i > 0) {
            result += ", ";
        }
        if (!record.isNull() && record.nodeKind() == TYPE_STRUCT && i < record.childCount() &&
            !record.childName(i).empty()) {
            result += record.childName(i) + ": ";
        }
        result += initialiserText(e.operand(i));
    }
    return result + " }";
}

std::string variableDeclarationText(const VariableRecord& v)
{
    std::string result = v.symbol.declaredType().declaratorText(v.symbol.name());
    if (!v.initialiser.isNull()) {
        result += " = " + initialiserText(v.initialiser);
    }
    return result;
}

std::string functionDefinitionText(const FunctionRecord& f)
{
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

std::string constantsText(const declarations_t& d)
{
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

std::string typeDefinitionsText(const declarations_t& d)
{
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

std::string variablesText(const declarations_t& d, bool skipFirst)
{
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

std::string functionsText(const declarations_t& d)
{
    if (d.functions.empty()) {
        return std::string();
    }
    std::string result = "// functions\n";
    for (const FunctionRecord& f : d.functions) {
        result += functionDefinitionText(f) + "\n\n";
    }
    return result;
}

std::string declarationsText(const declarations_t& d, bool skipFirst)
{
    return constantsText(d) + "\n" + typeDefinitionsText(d) + "\n" + variablesText(d, skipFirst) + "\n" +
           functionsText(d);
}

} // namespace ZYNT

#include "schema/SchemaTypes.h"

TypeClass ClassifyType(const std::string& lowerCaseType) {
    if (lowerCaseType.find("int") != std::string::npos) {
        return TYPE_INTEGER;
    }
    for (const char* word : {"float", "double", "decimal"}) {
        if (lowerCaseType.find(word) != std::string::npos) {
            return TYPE_REAL;
        }
    }
    return TYPE_OTHER;
}

std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

#include "schema/SchemaTypes.h"

#include <array>
#include <string_view>

namespace {

// MySQL's and MariaDB's names of the integer and the fixed- and floating-point types, synonyms included.
constexpr std::array<std::string_view, 12> INTEGER_NAMES = {"tinyint", "smallint", "mediumint", "middleint",
                                                            "int",     "integer",  "bigint",    "int1",
                                                            "int2",    "int3",     "int4",      "int8"};
constexpr std::array<std::string_view, 9> REAL_NAMES = {"float", "double", "decimal", "dec",   "numeric",
                                                        "fixed", "real",   "float4",  "float8"};

bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

TypeClass ClassifyType(const std::string& lowerCaseType) {
    // The name is the text up to its length, attributes or value list: "int" of "int(11) unsigned".
    std::size_t end = 0;
    while (end < lowerCaseType.size() && IsNameByte(lowerCaseType[end])) {
        ++end;
    }
    const std::string_view name(lowerCaseType.data(), end);
    for (const std::string_view integer : INTEGER_NAMES) {
        if (name == integer) {
            return TYPE_INTEGER;
        }
    }
    for (const std::string_view real : REAL_NAMES) {
        if (name == real) {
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

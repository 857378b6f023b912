#pragma once

#include <cstdint>
#include <string>

// A field of the catalog: table index in the low 16 bits, field index in the high 16 bits.
using FieldRef = std::int32_t;
inline constexpr FieldRef NO_FIELD = -1;
// Indexes are 16-bit, and table 65535 with field 65535 would read as NO_FIELD: a catalog holds at most
// this many tables, and a table at most this many fields.
inline constexpr int MAX_FIELDREF_ENTRIES = 65535;

inline constexpr FieldRef MakeFieldRef(int table, int field) {
    return static_cast<FieldRef>((static_cast<std::uint32_t>(field & 0xFFFF) << 16) |
                                 static_cast<std::uint32_t>(table & 0xFFFF));
}
inline constexpr int FieldRefTable(FieldRef ref) {
    return static_cast<int>(static_cast<std::uint32_t>(ref) & 0xFFFF);
}
inline constexpr int FieldRefField(FieldRef ref) {
    return static_cast<int>(static_cast<std::uint32_t>(ref) >> 16);
}

// The kind of a field's type; one bit each so that a set of kinds is a mask.
using TypeClass = std::int32_t;
inline constexpr TypeClass TYPE_INTEGER = 1;
inline constexpr TypeClass TYPE_REAL = 2;
inline constexpr TypeClass TYPE_OTHER = 4;

// Selection flags of a field.
inline constexpr int SEL_TABLE1 = 1;  // output column of table 1 (the referencing side)
inline constexpr int SEL_TABLE2 = 2;  // output column of table 2, and column of an inserted row
// On the key field of table 1: its check leaves out the rows whose key is NULL, which refer to no row.
inline constexpr int SEL_SKIP_NULL = 4;

// Classifies a lower-case type text by the type's name, the text before its length, attributes or value
// list: the integer types (tinyint to bigint, int1 to int8) are integer, float, double, decimal and their
// synonyms real; everything else (point, enum, bit, ...) is other, whatever words its text holds.
TypeClass ClassifyType(const std::string& lowerCaseType);

// Lower-cases ASCII A-Z only; bytes of UTF-8 sequences stay as they are.
std::string AsciiLower(std::string text);

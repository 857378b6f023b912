#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "schema/SchemaTypes.h"

// The one rule by which a data value is written into a statement; nullopt means the value is rejected.
std::optional<std::string> RenderValue(const std::string& text, TypeClass typeClass);

// Whether text is a number as SQL and a spreadsheet write one: [+-]? digits with at most one '.' (at least
// one digit), then ([eE] [+-]? digits+)?.
bool IsRealNumberText(std::string_view text);

// Whether a lower-case type text is BIT or BIT(n).
bool IsBitType(const std::string& lowerCaseType);

// A BIT value as a statement takes it: a number (the gateway reads a BIT value as its decimal text) or
// a bit literal b'0101', never quoted text, which the server would store as its characters' bytes.
// nullopt for anything else, the empty text included.
std::optional<std::string> RenderBitValue(const std::string& text);

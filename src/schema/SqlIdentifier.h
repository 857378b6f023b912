#pragma once

#include <string>

// Writes a table or field name into SQL text. A plain name (ASCII letters, digits, '_' and '$', not all
// digits, not a reserved word) is written exactly as it stands; any other is quoted with backticks, an
// embedded backtick doubled, so that no name from the database can change what a statement does.
std::string SqlIdentifier(const std::string& name);

bool IsReservedWord(const std::string& name);

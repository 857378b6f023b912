#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// MySQL's own escapes of a value in a TAB-separated line (the convention of SELECT ... INTO OUTFILE and
// of the extended gateway reply): \\ \t \n \r \0, and a value that is exactly \N is NULL.

// What an escaped field holds, measured without decoding it.
struct EscapedField {
    bool valid = false;       // false for a lone backslash at the end or an escape that is not one of ours
    bool isNull = false;      // the field is exactly \N
    std::size_t length = 0;   // bytes of the decoded value
};
EscapedField MeasureEscaped(std::string_view field);
// Writes the decoded bytes of a field that MeasureEscaped found valid and not NULL; returns the end.
char* DecodeEscaped(std::string_view field, char* out);

// Appends value with a backslash escape for each byte of `special` that occurs in it, using MySQL's
// letters: \\ for a backslash, \t, \n, \r, \0 for TAB, LF, CR and NUL.
void AppendEscaped(std::string& out, std::string_view value, std::string_view special);

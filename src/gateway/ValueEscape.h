#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// MySQL's own escapes of a value in a TAB-separated line (the convention of SELECT ... INTO OUTFILE and
// of the extended gateway reply): \\ \t \n \r \0, and a value that is exactly \N is NULL.

// What an escaped field holds, measured without decoding it.
struct EscapedField {
    bool valid = false;      // false for a lone backslash at the end or an escape that is not one of ours
    bool isNull = false;     // the field is exactly \N
    std::size_t length = 0;  // bytes of the decoded value
};
EscapedField MeasureEscaped(std::string_view field);
// Writes the decoded bytes of a field that MeasureEscaped found valid and not NULL; returns the end.
char* DecodeEscaped(std::string_view field, char* out);

// MySQL's escape of a byte (\\ \t \n \r \0, else the byte after a backslash), two characters.
std::string_view EscapeOf(char byte);

// Hands value on in pieces to emit(std::string_view), with a backslash escape for each byte of
// `special` that occurs in it.
template <typename Emit>
void EmitEscaped(std::string_view value, std::string_view special, Emit&& emit) {
    std::size_t at = 0;
    while (at < value.size()) {
        const std::size_t pos = value.find_first_of(special, at);
        if (pos == std::string_view::npos) {
            emit(value.substr(at));
            return;
        }
        if (pos > at) {
            emit(value.substr(at, pos - at));
        }
        emit(EscapeOf(value[pos]));
        at = pos + 1;
    }
}

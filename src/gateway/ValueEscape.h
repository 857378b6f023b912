#pragma once

#include <array>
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

// A set of bytes, looked up by a table of all 256: what one line's writer escapes, made once.
class ByteSet {
  public:
    constexpr explicit ByteSet(std::string_view bytes) {
        for (char byte : bytes) {
            m_has[static_cast<unsigned char>(byte)] = true;
        }
    }
    constexpr bool Has(char byte) const { return m_has[static_cast<unsigned char>(byte)]; }

  private:
    std::array<bool, 256> m_has{};
};

// Hands value on in pieces to emit(std::string_view), with a backslash escape for each byte of
// `special` that occurs in it. One look-up a byte: a value's bytes are mostly plain, and a search for
// the next of several bytes costs a call a byte.
template <typename Emit>
void EmitEscaped(std::string_view value, const ByteSet& special, Emit&& emit) {
    std::size_t start = 0;
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (special.Has(value[at])) {
            if (at > start) {
                emit(value.substr(start, at - start));
            }
            emit(EscapeOf(value[at]));
            start = at + 1;
        }
    }
    if (start < value.size()) {
        emit(value.substr(start));
    }
}

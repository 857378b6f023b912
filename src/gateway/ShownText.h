#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text that came from the server, made safe to show on a terminal: control bytes (C0 but TAB and LF, DEL,
// the C1 controls U+0080 to U+009F in UTF-8, and a byte of 0x80 to 0x9F where the text is not UTF-8) are
// written as \xHH, so that an escape sequence in an error text cannot recolour, retitle or rewrite the
// operator's terminal. Every other byte stays.
std::string EscapeControlBytes(std::string_view text);

// Length of the well-formed UTF-8 sequence of two to four bytes at text[i] (no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0 when the bytes there are not one (an ASCII byte included).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

#pragma once

#include <string>
#include <string_view>

// Text that came from the server, made safe to show on a terminal: control bytes (C0 but TAB and LF, DEL,
// the C1 controls U+0080 to U+009F in UTF-8, and a byte of 0x80 to 0x9F where the text is not UTF-8) are
// written as \xHH, so that an escape sequence in an error text cannot recolour, retitle or rewrite the
// operator's terminal. Every other byte stays.
std::string EscapeControlBytes(std::string_view text);

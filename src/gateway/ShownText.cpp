#include "gateway/ShownText.h"

namespace {

void AppendEscaped(std::string& out, unsigned char c) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\x";
    out += HEX[c >> 4];
    out += HEX[c & 0x0F];
}

bool IsContinuation(std::string_view text, std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
    if (at >= text.size()) {
        return false;
    }
    const auto c = static_cast<unsigned char>(text[at]);
    return c >= low && c <= high;
}

// The length of the well-formed UTF-8 sequence that starts at text[at] (no overlong forms, no surrogates,
// nothing past U+10FFFF); 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
        return 1;
    }
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::size_t length = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (!IsContinuation(text, at + 1, low, high)) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!IsContinuation(text, at + i)) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            AppendEscaped(out, c);
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceAt(text, i);
        if (length == 0) {
            // Not UTF-8 here: a byte of 0x80 to 0x9F is then a C1 control itself (0x9B, the one-byte CSI,
            // to a terminal that takes 8-bit controls); other bytes stay, as text in another code page.
            if (c <= 0x9F) {
                AppendEscaped(out, c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the C1 controls written in UTF-8.
            AppendEscaped(out, c);
            AppendEscaped(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

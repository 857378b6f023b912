#include "gateway/ShownText.h"

namespace {

void AppendEscaped(std::string& out, unsigned char c) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\x";
    out += HEX[c >> 4];
    out += HEX[c & 0x0F];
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
        const std::size_t length = c < 0x80 ? 1 : Utf8SequenceLength(text, i);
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

std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte, narrowed for the lead bytes below
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;  // overlong
        } else if (lead == 0xED) {
            high = 0x9F;  // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;  // beyond U+10FFFF
        }
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

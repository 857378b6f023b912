/*
 * Converts values between raw bytes and their backslash-escaped form in a TAB-separated line.
 * Reading takes two passes: MeasureEscaped checks a field and gives its decoded length, then
 * DecodeEscaped writes the bytes without checking them again. Writing goes through EscapeOf, which
 * gives the two characters for one byte.
 */
#include "gateway/ValueEscape.h"

#include <cstring>

namespace {

// The byte an escape letter stands for; -1 for a letter that is no escape of ours.
int Unescaped(char letter) {
    switch (letter) {
        case '\\':
            return '\\';
        case 't':
            return '\t';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case '0':
            return '\0';
        default:
            return -1;
    }
}

}  // namespace

EscapedField MeasureEscaped(std::string_view field) {
    EscapedField result;
    // Compared as a whole before the scan, because N is no letter that Unescaped knows: \N inside
    // a longer field, such as a\N, makes the field invalid.
    if (field == "\\N") {
        result.valid = true;
        result.isNull = true;
        return result;
    }
    std::size_t length = 0;
    std::size_t at = 0;
    while (at < field.size()) {
        const void* slash = std::memchr(field.data() + at, '\\', field.size() - at);
        if (slash == nullptr) {
            length += field.size() - at;
            break;
        }
        const auto pos = static_cast<std::size_t>(static_cast<const char*>(slash) - field.data());
        length += pos - at;
        if (pos + 1 >= field.size() || Unescaped(field[pos + 1]) < 0) {
            return result;
        }
        // The two characters of an escape decode to one byte, so the four characters a\tb measure
        // 1 + 1 + 1 = 3.
        ++length;
        at = pos + 2;
    }
    result.valid = true;
    result.length = length;
    return result;
}

// The caller provides room for the length that MeasureEscaped gave; no terminator is written.
char* DecodeEscaped(std::string_view field, char* out) {
    std::size_t at = 0;
    while (at < field.size()) {
        const void* slash = std::memchr(field.data() + at, '\\', field.size() - at);
        const std::size_t pos =
            slash ? static_cast<std::size_t>(static_cast<const char*>(slash) - field.data()) : field.size();
        if (pos > at) {
            std::memcpy(out, field.data() + at, pos - at);
            out += pos - at;
        }
        // With no backslash left, pos is field.size() and the run just copied was the last.
        if (pos + 1 >= field.size()) {
            break;
        }
        *out++ = static_cast<char>(Unescaped(field[pos + 1]));
        at = pos + 2;
    }
    return out;
}

std::string_view EscapeOf(char byte) {
    // The views returned point into static storage, so they stay valid after the call.
    static constexpr char PAIRS[] = "\\\\\\t\\n\\r\\0";
    switch (byte) {
        case '\\':
            return {PAIRS, 2};
        case '\t':
            return {PAIRS + 2, 2};
        case '\n':
            return {PAIRS + 4, 2};
        case '\r':
            return {PAIRS + 6, 2};
        case '\0':
            return {PAIRS + 8, 2};
        default: {
            // Not one of ours; a table of every byte keeps the view valid after the call.
            static const std::string OTHERS = [] {
                std::string all;
                for (int c = 0; c < 256; ++c) {
                    all += '\\';
                    all += static_cast<char>(c);
                }
                return all;
            }();
            return {OTHERS.data() + 2 * static_cast<unsigned char>(byte), 2};
        }
    }
}

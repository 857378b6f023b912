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

char EscapeLetter(char byte) {
    switch (byte) {
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\0':
            return '0';
        default:
            return byte;
    }
}

}  // namespace

EscapedField MeasureEscaped(std::string_view field) {
    EscapedField result;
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
        ++length;
        at = pos + 2;
    }
    result.valid = true;
    result.length = length;
    return result;
}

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
        if (pos + 1 >= field.size()) {
            break;
        }
        *out++ = static_cast<char>(Unescaped(field[pos + 1]));
        at = pos + 2;
    }
    return out;
}

void AppendEscaped(std::string& out, std::string_view value, std::string_view special) {
    std::size_t at = 0;
    while (at < value.size()) {
        const std::size_t pos = value.find_first_of(special, at);
        if (pos == std::string_view::npos) {
            out.append(value.substr(at));
            return;
        }
        out.append(value.substr(at, pos - at));
        out += '\\';
        out += EscapeLetter(value[pos]);
        at = pos + 1;
    }
}

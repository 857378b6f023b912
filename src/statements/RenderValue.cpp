/*
 * Turns data values into the text a SQL statement holds, or refuses them with nullopt. Integers
 * and reals are checked against a strict grammar and passed on unchanged and unquoted; other
 * classes are quoted and escaped, so they are never refused. BIT values have a check of their own,
 * which RenderValue doesn't apply: a caller has to ask IsBitType first and then choose
 * RenderBitValue.
 */
#include "statements/RenderValue.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// [+-]? digits+
bool IsInteger(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    const std::size_t digitsFrom = i;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    // A lone sign leaves i at digitsFrom and fails, as does the empty text; "12 " stops at the
    // space and fails. Size isn't checked, so a number too long for its column passes.
    return i > digitsFrom && i == text.size();
}


// Every byte of a UTF-8 multi-byte character is 0x80 or above, so none of them is taken for a
// backslash or a quote.
std::string QuoteText(const std::string& text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    for (char c : text) {
        if (c == '\\' || c == '\'') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '\'';
    return quoted;
}

}  // namespace

bool IsRealNumberText(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // Digits are counted on both sides of the point: "5." and ".5" pass, "." doesn't. A second
    // point ends the loop and fails the last test.
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i])) {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const std::size_t exponentFrom = i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
        if (i == exponentFrom) {
            return false;
        }
    }
    return i == text.size();
}

std::optional<std::string> RenderValue(const std::string& text, TypeClass typeClass) {
    switch (typeClass) {
        case TYPE_INTEGER:
            return IsInteger(text) ? std::optional<std::string>(text) : std::nullopt;
        case TYPE_REAL:
            return IsRealNumberText(text) ? std::optional<std::string>(text) : std::nullopt;
        default:
            // Anything that is not a number is written as text: the one form that can hold any value.
            return QuoteText(text);
    }
}

bool IsBitType(const std::string& lowerCaseType) {
    return lowerCaseType == "bit" || lowerCaseType.starts_with("bit(");
}

std::optional<std::string> RenderBitValue(const std::string& text) {
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        return text;
    }
    // The first character from index 2 on that is neither 0 nor 1 must be the closing quote: index
    // 6 of the 7 characters in b'0101'. In b'012' it is the 2, so the text is refused; b'' passes.
    const bool literal = text.size() >= 3 && (text[0] == 'b' || text[0] == 'B') && text[1] == '\'' &&
                         text.back() == '\'' &&
                         text.find_first_not_of("01", 2) == text.size() - 1;
    if (literal) {
        return text;
    }
    return std::nullopt;
}

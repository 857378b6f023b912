// Value rendering and the delete and insert builders, read back by a lexer of MySQL's own rules: every
// name must come back as one identifier and every value as one literal of exactly its text, so that no
// text can end its literal and add SQL of its own.
//
// Input: a type-class byte, a table name, a key name, then values (and, for the insert, names), all
// separated by 0xFF bytes.
#include <optional>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "statements/RenderValue.h"
#include "statements/Statements.h"

namespace {

struct Token {
    enum Kind { Word, Quoted, Text, Number, Mark } kind;
    std::string value;  // decoded
};

bool WordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// MySQL's escapes inside a quoted string (with NO_BACKSLASH_ESCAPES off, as the gateway makes sure).
char Unescaped(char c) {
    switch (c) {
        case '0':
            return '\0';
        case 'b':
            return '\b';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'Z':
            return '\x1a';
        default:
            return c;
    }
}

std::optional<std::vector<Token>> Lex(const std::string& sql) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == ' ') {
            ++i;
        } else if (c == '`') {
            std::string name;
            for (++i;; ++i) {
                if (i >= sql.size()) {
                    return std::nullopt;
                }
                if (sql[i] == '`') {
                    if (i + 1 < sql.size() && sql[i + 1] == '`') {
                        name += '`';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += sql[i];
            }
            tokens.push_back({Token::Quoted, name});
        } else if (c == '\'') {
            std::string text;
            for (++i;; ++i) {
                if (i >= sql.size()) {
                    return std::nullopt;
                }
                if (sql[i] == '\\') {
                    if (i + 1 >= sql.size()) {
                        return std::nullopt;
                    }
                    const char next = sql[++i];
                    if (next == '%' || next == '_') {
                        text += '\\';
                    }
                    text += Unescaped(next);
                } else if (sql[i] == '\'') {
                    if (i + 1 < sql.size() && sql[i + 1] == '\'') {
                        text += '\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                } else {
                    text += sql[i];
                }
            }
            tokens.push_back({Token::Text, text});
        } else if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < sql.size() && (WordByte(static_cast<unsigned char>(sql[end])) || sql[end] == '.' ||
                                        sql[end] == '+' || sql[end] == '-')) {
                ++end;
            }
            tokens.push_back({Token::Number, sql.substr(i, end - i)});
            i = end;
        } else if (WordByte(static_cast<unsigned char>(c))) {
            std::size_t end = i;
            while (end < sql.size() && WordByte(static_cast<unsigned char>(sql[end]))) {
                ++end;
            }
            tokens.push_back({Token::Word, sql.substr(i, end - i)});
            i = end;
        } else if (c == '(' || c == ')' || c == ',') {
            tokens.push_back({Token::Mark, std::string(1, c)});
            ++i;
        } else {
            return std::nullopt;  // a byte that may not stand bare in these statements
        }
    }
    return tokens;
}

// A plain name may begin with a digit, so it can come out of the lexer as a number.
bool IsName(const Token& token, const std::string& name) {
    return token.kind != Token::Text && token.kind != Token::Mark && token.value == name;
}

bool IsWord(const Token& token, const char* word) {
    return token.kind == Token::Word && token.value == word;
}

bool IsMark(const Token& token, char mark) {
    return token.kind == Token::Mark && token.value.size() == 1 && token.value[0] == mark;
}

// A rendered value as a token: text literals decode to the text, numbers stand as they were given.
bool IsValue(const Token& token, const std::string& text, TypeClass typeClass) {
    if (typeClass == TYPE_INTEGER || typeClass == TYPE_REAL) {
        return (token.kind == Token::Number || token.kind == Token::Word) && token.value == text;
    }
    return token.kind == Token::Text && token.value == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = FuzzParts(data, size);
    if (parts.size() < 4 || parts[0].empty()) {
        return 0;
    }
    static constexpr TypeClass CLASSES[] = {TYPE_INTEGER, TYPE_REAL, TYPE_OTHER};
    const TypeClass keyClass = CLASSES[static_cast<unsigned char>(parts[0][0]) % 3];
    const std::string& table = parts[1];
    const std::string& key = parts[2];
    const std::vector<std::string> values(parts.begin() + 3, parts.end());
    // Names that hold NUL cannot stand in SQL at all; the catalog never holds one (MySQL allows none).
    for (const std::string& name : {table, key}) {
        if (name.empty() || name.find('\0') != std::string::npos) {
            return 0;
        }
    }

    for (const std::string& value : values) {
        const std::optional<std::string> rendered = RenderValue(value, keyClass);
        if (!rendered) {
            FUZZ_CHECK(keyClass != TYPE_OTHER);
            continue;
        }
        const auto tokens = Lex(*rendered);
        FUZZ_CHECK(tokens && tokens->size() == 1 && IsValue(tokens->front(), value, keyClass));
    }

    if (const std::optional<std::string> statement = BuildOrphanDelete(table, key, keyClass, values)) {
        const auto tokens = Lex(*statement);
        FUZZ_CHECK(tokens.has_value());
        const std::vector<Token>& t = *tokens;
        FUZZ_CHECK(t.size() == 7 + 2 * values.size());
        FUZZ_CHECK(IsWord(t[0], "delete") && IsWord(t[1], "from") && IsName(t[2], table) &&
                   IsWord(t[3], "where") && IsName(t[4], key) && IsWord(t[5], "in") && IsMark(t[6], '('));
        for (std::size_t v = 0; v < values.size(); ++v) {
            FUZZ_CHECK(IsValue(t[7 + 2 * v], values[v], keyClass));
            FUZZ_CHECK(IsMark(t[8 + 2 * v], v + 1 < values.size() ? ',' : ')'));
        }
    }

    // The insert: the key, then each value under a name of its own (the next part), as text.
    std::vector<InsertField> extra;
    for (std::size_t v = 0; v + 1 < values.size(); v += 2) {
        if (!values[v].empty() && values[v].find('\0') == std::string::npos) {
            extra.push_back({values[v], TYPE_OTHER, values[v + 1]});
        }
    }
    const InsertField keyField{key, keyClass, values.empty() ? std::string() : values[0]};
    const RowInsert insert = BuildRowInsert(table, keyField, extra);
    if (insert.statement) {
        const auto tokens = Lex(*insert.statement);
        FUZZ_CHECK(tokens.has_value());
        const std::vector<Token>& t = *tokens;
        const std::size_t n = 1 + extra.size();
        FUZZ_CHECK(t.size() == 4 * n + 6);
        FUZZ_CHECK(IsWord(t[0], "insert") && IsWord(t[1], "into") && IsName(t[2], table) &&
                   IsMark(t[3], '('));
        FUZZ_CHECK(IsName(t[4], key));
        for (std::size_t f = 0; f < extra.size(); ++f) {
            FUZZ_CHECK(IsMark(t[5 + 2 * f], ',') && IsName(t[6 + 2 * f], extra[f].name));
        }
        const std::size_t at = 2 * n + 4;  // "values"
        FUZZ_CHECK(IsMark(t[at - 1], ')') && IsWord(t[at], "values") && IsMark(t[at + 1], '('));
        FUZZ_CHECK(IsValue(t[at + 2], keyField.text, keyClass));
        for (std::size_t f = 0; f < extra.size(); ++f) {
            FUZZ_CHECK(IsMark(t[at + 3 + 2 * f], ',') &&
                       IsValue(t[at + 4 + 2 * f], extra[f].text, TYPE_OTHER));
        }
        FUZZ_CHECK(IsMark(t.back(), ')'));
    } else {
        FUZZ_CHECK(keyClass != TYPE_OTHER && insert.rejectedField == key);
    }
    return 0;
}

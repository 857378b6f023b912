#include "statements/DeletedRows.h"

#include <dirent.h>

#include "settings/FileApi.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "gateway/DbQuery.h"
#include "schema/SchemaTypes.h"
#include "schema/SqlIdentifier.h"
#include "settings/ConnectionSettings.h"
#include "settings/PrivateProfile.h"
#include "statements/RenderValue.h"

namespace {

constexpr std::string_view FORMAT_LINE = "-- Keelwick copy of deleted rows, format 2";
constexpr std::size_t STATEMENT_BYTES = 256 * 1024;

// The session in which every row goes back, the same for Undo and for a replay by hand: times in UTC (a
// TIMESTAMP is written as seconds since the epoch, and no repeated hour of a local zone can shift it), a
// 0 in an AUTO_INCREMENT column kept as 0, zero dates taken as they were deleted, and every other value
// exact or refused (strict). MariaDB reads SET STATEMENT from its executable comment; MySQL reads the
// SET_VAR hints, and each takes the other's part for a comment.
// A plain reply holds NULL and empty text alike: a copy read from it could not put back either exactly.
constexpr const char* NO_NULLS_NO_COPY =
    "The gateway's reply does not tell NULL from empty text, so no exact copy of the rows can be made. Update "
    "the gateway, or turn the copy off in Settings....";

constexpr const char* SESSION_MODE = "STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO,NO_ENGINE_SUBSTITUTION";

// Foreign-key checks are off for the rows that go back, as in a dump's replay: they were orphans when they
// were deleted, and a declared key whose orphans are put back would refuse every one of them.
std::string InsertHead() {
    const std::string mode = SESSION_MODE;
    return "/*M!100301 SET STATEMENT time_zone='+00:00', sql_mode='" + mode +
           "', foreign_key_checks=0 FOR */ insert /*+ SET_VAR(time_zone='+00:00') SET_VAR(sql_mode='" + mode +
           "') SET_VAR(foreign_key_checks=0) */ into ";
}

const char HEX_DIGITS[] = "0123456789abcdef";

std::string Hex(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        text += HEX_DIGITS[c >> 4];
        text += HEX_DIGITS[c & 15];
    }
    return text;
}

std::optional<std::string> Unhex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// A name as a comment line shows it to a reader: bytes that would end the line, or hide, are written \xNN.
std::string Shown(std::string_view name) {
    std::string text;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

std::string Digest(const crypto_generichash_state& state) {
    crypto_generichash_state copy = state;
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash_final(&copy, digest, sizeof digest);
    return Hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

void HashInit(crypto_generichash_state& state) {
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
}

void HashAdd(crypto_generichash_state& state, std::string_view bytes) {
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool IsNumberText(std::string_view text) {
    return !text.empty() && RenderValue(std::string(text), TYPE_REAL).has_value();
}

bool IsZeroEpoch(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0.") == std::string_view::npos;
}

// The column as the copy reads it (alias a), and as a row-key comparison reads it.
std::string CopyExpression(const CopyColumn& column) {
    const std::string name = "a." + SqlIdentifier(column.name);
    switch (column.kind) {
        case CopyKind::Float:
            return "cast( " + name + " as double )";
        case CopyKind::Timestamp:
            return "unix_timestamp( " + name + " )";
        case CopyKind::Bit:
            return "cast( " + name + " as unsigned )";
        case CopyKind::Number:
        case CopyKind::Text:
        case CopyKind::Bytes:
            break;
    }
    return name;
}

// A copied value as SQL text that no server setting can read as anything else: numbers as their checked
// digits, every other value as a hex literal (characters with the utf8mb4 introducer, so that the
// connection's character set does not take part). compared: for the row key, where a TIMESTAMP stands
// as its epoch beside unix_timestamp().
std::string SqlValue(CopyKind kind, const std::optional<std::string>& value, bool compared) {
    if (!value) {
        return "NULL";
    }
    const std::string& text = *value;
    switch (kind) {
        case CopyKind::Number:
        case CopyKind::Float:
            if (IsNumberText(text)) {
                return text;
            }
            break;
        case CopyKind::Bit:
            if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
                return text;
            }
            return "x'" + Hex(text) + "'";
        case CopyKind::Timestamp:
            if (compared && IsNumberText(text)) {
                return text;
            }
            if (IsZeroEpoch(text)) {
                return "_utf8mb4 x'" + Hex("0000-00-00 00:00:00") + "'";
            }
            if (IsNumberText(text)) {
                return "from_unixtime( " + text + " )";
            }
            break;
        case CopyKind::Bytes:
            return "x'" + Hex(text) + "'";
        case CopyKind::Text:
            break;
    }
    return "_utf8mb4 x'" + Hex(text) + "'";
}

std::string KeyColumns(const DeleteTable& table) {
    std::string columns;
    for (int c : table.rowKey) {
        columns +=
            (columns.empty() ? "" : " , ") + CopyExpression(table.columns[static_cast<std::size_t>(c)]);
    }
    return table.rowKey.size() == 1 ? columns : "( " + columns + " )";
}

// head + "( k1 , k2 , ... )" with lists of at most maxListBytes each (a key longer than that alone gets a
// list of its own).
std::vector<std::string> KeyListStatements(const std::string& head, const std::vector<std::string>& keys,
                                           std::size_t maxListBytes) {
    std::vector<std::string> statements;
    std::string list;
    for (const std::string& key : keys) {
        if (!list.empty() && list.size() + key.size() + 3 > maxListBytes) {
            statements.push_back(head + "(  " + list + " )");
            list.clear();
        }
        list += (list.empty() ? "" : " , ") + key;
    }
    if (!list.empty()) {
        statements.push_back(head + "(  " + list + " )");
    }
    return statements;
}

std::string FileNamePart(const std::string& name) {
    std::string part;
    for (unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-';
        part += plain ? static_cast<char>(c) : '_';
    }
    return part.empty() ? "_" : part.substr(0, 64);
}

std::string TimeText(long long epoch) {
    const std::time_t time = static_cast<std::time_t>(epoch);
    std::tm local{};
    ::localtime_r(&time, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

std::string Quoted(const std::string& text) {
    return *RenderValue(text, TYPE_OTHER);
}

bool IsGenerated(const std::string& extra, bool hasExpression) {
    const std::string lower = AsciiLower(extra);
    return hasExpression || lower.find("generated") != std::string::npos ||
           lower.find("persistent") != std::string::npos || lower.find("virtual") != std::string::npos ||
           lower.find("stored") != std::string::npos;
}

}  // namespace

CopyKind CopyKindOf(const std::string& columnType) {
    if (HasTypeName(columnType, {"tinyint", "smallint", "mediumint", "int", "integer", "bigint", "decimal",
                                 "numeric", "dec", "fixed", "year"})) {
        return CopyKind::Number;
    }
    if (HasTypeName(columnType, {"float", "double", "real", "double precision"})) {
        return CopyKind::Float;
    }
    if (HasTypeName(columnType, {"bit"})) {
        return CopyKind::Bit;
    }
    if (HasTypeName(columnType, {"timestamp"})) {
        return CopyKind::Timestamp;
    }
    if (HasTypeName(columnType, {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob",
                                 "geometry", "point", "linestring", "polygon", "multipoint",
                                 "multilinestring", "multipolygon", "geometrycollection"})) {
        return CopyKind::Bytes;
    }
    return CopyKind::Text;
}

bool ReadDeleteTable(CDbQuery& db, const std::string& table, DeleteTable& out, std::string& error) {
    out = DeleteTable{};
    out.table = table;
    db.Query(
        "select c.column_name , c.column_type , c.extra , c.generation_expression , database() from "
        "information_schema.columns c where c.table_schema = database() and c.table_name = " +
        Quoted(table) + " order by c.ordinal_position");
    if (!db.GetError().empty()) {
        error = "The columns of " + table + " could not be read: " + db.GetError();
        return false;
    }
    if (!db.KnowsNulls()) {
        error = NO_NULLS_NO_COPY;
        return false;
    }
    for (int row = 0; db.SeekRow(row); ++row) {
        CopyColumn column;
        column.name = db.GetValue(0);
        column.type = AsciiLower(db.GetValue(1));
        column.kind = CopyKindOf(column.type);
        column.generated = IsGenerated(db.GetValue(2), !db.IsNull(3) && !db.GetValue(3).empty());
        out.database = db.GetValue(4);
        out.columns.push_back(std::move(column));
    }
    if (out.columns.empty()) {
        error = "The table " + table + " was not found in the database.";
        return false;
    }
    db.Query(
        "select s.index_name , s.column_name , s.nullable from information_schema.statistics s where "
        "s.table_schema = database() and s.table_name = " +
        Quoted(table) +
        " and s.non_unique = 0 order by s.index_name <> 'PRIMARY' , s.index_name , s.seq_in_index");
    if (!db.GetError().empty()) {
        error = "The keys of " + table + " could not be read: " + db.GetError();
        return false;
    }
    std::string index;
    std::vector<int> columns;
    bool usable = false;
    const auto take = [&] {
        if (usable && !columns.empty() && out.rowKey.empty()) {
            out.rowKey = columns;
        }
    };
    for (int row = 0; db.SeekRow(row); ++row) {
        if (row == 0 || db.GetValue(0) != index) {
            take();
            index = db.GetValue(0);
            columns.clear();
            usable = true;
        }
        int found = -1;
        for (std::size_t c = 0; c < out.columns.size(); ++c) {
            if (!db.IsNull(1) && out.columns[c].name == db.GetValue(1)) {
                found = static_cast<int>(c);
            }
        }
        // A key over an expression, or over a column that takes NULL, does not name a row.
        usable = usable && found >= 0 && db.GetValue(2).empty();
        columns.push_back(found);
    }
    take();
    return true;
}

std::string DeleteWithoutRowKeyNote(const CDbSchema& schema, int table) {
    std::string name;
    const int count = schema.GetTable(table, name);
    if (count <= 0) {
        return {};
    }
    for (int f = 0; f < count; ++f) {
        const std::string key = schema.GetKey(table, f);
        if (key == "PRI" || (key == "UNI" && !schema.GetFacts(table, f).nullable)) {
            return {};
        }
    }
    return name +
           " has no primary key and no unique key of NOT NULL columns, so the Delete can name its "
           "rows only by their key value: a row written with such a key after the copy is taken would "
           "be deleted without being in the copy. The rows deleted are counted against the copy, and a "
           "difference is said.";
}

std::string BuildRowCopyQuery(const OrphanDeleteBatch& batch, const DeleteTable& table) {
    std::string sql = "select ";
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        sql += (c == 0 ? "" : " , ") + CopyExpression(table.columns[c]);
    }
    return sql + batch.orphanRows;
}

std::vector<std::string> BuildCopiedRowsDeletes(const OrphanDeleteBatch& batch, const DeleteTable& table,
                                                const std::vector<std::string>& rowKeys,
                                                std::size_t maxListBytes) {
    if (table.rowKey.empty()) {
        return {batch.statement};
    }
    return KeyListStatements(batch.statement + " and " + KeyColumns(table) + " in ", rowKeys, maxListBytes);
}

std::vector<std::string> BuildCopiedRowsLeftQueries(const DeleteTable& table,
                                                    const std::vector<std::string>& rowKeys,
                                                    std::size_t maxListBytes) {
    if (table.rowKey.empty()) {
        return {};
    }
    return KeyListStatements(
        "select count(*) from " + SqlIdentifier(table.table) + " a where " + KeyColumns(table) + " in ",
        rowKeys, maxListBytes);
}

bool FailureProvesStatementEnded(const CDbQuery& db) {
    if (!db.AnsweredWithError()) {
        return false;
    }
    // The gateway lost its server (the statement may go on there without it), or PHP ended the gateway
    // itself (a time limit) while the server still worked on the statement.
    const std::string error = AsciiLower(db.GetError());
    for (const char* open : {"server has gone away", "lost connection", "the gateway stopped",
                             "can't connect", "connection was killed"}) {
        if (error.find(open) != std::string::npos) {
            return false;
        }
    }
    return true;
}

bool FailureIsRolledBackConflict(const CDbQuery& db) {
    if (!FailureProvesStatementEnded(db)) {
        return false;
    }
    // MySQL's and MariaDB's words for error 1213; the gateway passes the server's message on.
    const std::string error = AsciiLower(db.GetError());
    return error.find("deadlock found when trying to get lock") != std::string::npos ||
           error.find("wsrep detected deadlock/conflict") != std::string::npos;
}

std::string DefaultDeletedRowsFolder() {
    const std::string data = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
    if (data.empty()) {
        return {};
    }
    return data + "/" + APPLICATION_NAME + "/deleted";
}

std::string UntrustedCopyFolderReason(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        return {};
    }
    if (S_ISLNK(st.st_mode) && ::stat(folder.c_str(), &st) != 0) {
        return {};
    }
    if (!S_ISDIR(st.st_mode)) {
        return "The path " + folder + " for the copies of deleted rows is not a folder.";
    }
    if (st.st_uid != ::geteuid()) {
        return "The folder " + folder + " for the copies of deleted rows belongs to user id " +
               std::to_string(st.st_uid) +
               ", not to you, who could put a copy of their own there for Undo to run with your login. It is "
               "not used; keep the copies in a folder of your own.";
    }
    if (ModeLetsOthersWrite(st)) {
        return "The folder " + folder + " for the copies of deleted rows can be written by others (mode " +
               FileModeText(st.st_mode) +
               "), who could put a copy of their own there for Undo to run with "
               "your login. It is not used; make it private with: chmod 700 " +
               folder;
    }
    return {};
}

bool ReadKeepDeletedCopy(const std::string& profilePath) {
    const std::optional<std::string> value = ReadProfileString(profilePath, "Delete", "KeepCopy");
    return !value || *value != "0";
}

bool WriteKeepDeletedCopy(const std::string& profilePath, bool keep, std::string& error) {
    return WriteProfileStrings(profilePath, "Delete", {{"KeepCopy", keep ? "1" : "0"}}, error);
}

CDeletedRowsFile::~CDeletedRowsFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CDeletedRowsFile::Create(const std::string& folder, const DeleteTable& table, std::string& error) {
    if (folder.empty()) {
        error = "No folder for the copy of the deleted rows: neither XDG_DATA_HOME nor a home folder is set.";
        return false;
    }
    if (!MakePrivateFolder(folder, error)) {
        return false;
    }
    if (std::string reason = UntrustedCopyFolderReason(folder); !reason.empty()) {
        error = std::move(reason);
        return false;
    }
    m_table = table;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string stem =
        folder + "/" + FileNamePart(table.database) + "." + FileNamePart(table.table) + "." + stamp;
    for (int n = 1; n < 1000 && m_fd < 0; ++n) {
        const std::string path = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".sql";
        const int fd = ::open(path.c_str(), O_WRONLY | O_BINARY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_path = path;
        } else if (errno != EEXIST) {
            error =
                "The copy of the deleted rows could not be made in " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    if (m_fd < 0) {
        error =
            "The copy of the deleted rows could not be made in " + folder + ": too many files of this name.";
        return false;
    }
    HashInit(m_hash);
    std::string head = std::string(FORMAT_LINE) + "\n";
    head += "-- Rows deleted from " + Shown(table.table) + " of database " + Shown(table.database) + " on " +
            TimeText(now) + ".\n";
    head +=
        "-- Keelwick's \"Undo Delete\" and \"Deleted rows...\" put them back; by hand: mariadb DATABASE < "
        "FILE\n";
    head += "-- (either way a row whose key is in the table again is skipped). Lines below that begin with\n";
    head +=
        "-- \"-- \" are what Keelwick reads; it checks them against the marks, so do not edit this file.\n";
    head += "-- database " + Hex(table.database) + "\n";
    head += "-- table " + Hex(table.table) + "\n";
    head += "-- time " + std::to_string(static_cast<long long>(now)) + "\n";
    for (const CopyColumn& column : table.columns) {
        head += "-- column " + Hex(column.name) + " " + static_cast<char>(column.kind) + " " +
                (column.generated ? "1" : "0") + " " + Hex(column.type) + "\n";
    }
    head += "set names utf8mb4;\n";
    if (!Write(head, error) || !WriteMark("batch", error)) {
        Discard();
        return false;
    }
    m_before = m_last;
    return true;
}

bool CDeletedRowsFile::Write(const std::string& text, std::string& error) {
    std::size_t done = 0;
    while (done < text.size()) {
        std::size_t size = text.size() - done;
        if (m_writeLimit >= 0) {
            const long long room = m_writeLimit - m_bytes - static_cast<long long>(done);
            if (room <= 0) {
                errno = ENOSPC;
                error = "The copy of the deleted rows could not be written to " + m_path + ": " +
                        std::strerror(errno);
                m_bytes += static_cast<long long>(done);
                return false;
            }
            size = std::min(size, static_cast<std::size_t>(room));
        }
        const ssize_t written = ::write(m_fd, text.data() + done, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = "The copy of the deleted rows could not be written to " + m_path + ": " +
                    std::strerror(written < 0 ? errno : ENOSPC);
            m_bytes += static_cast<long long>(done);
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    m_bytes += static_cast<long long>(text.size());
    HashAdd(m_hash, text);
    return true;
}

bool CDeletedRowsFile::WriteMark(const char* word, std::string& error) {
    const std::string line =
        std::string("-- ") + word + " " + std::to_string(m_rows) + " " + Digest(m_hash) + "\n";
    if (!Write(line, error)) {
        return false;
    }
    if (::fsync(m_fd) != 0) {
        error = "The copy of the deleted rows could not be synced to disk (" + m_path +
                "): " + std::strerror(errno);
        return false;
    }
    m_last = Mark{m_bytes, m_rows, m_hash};
    return true;
}

bool CDeletedRowsFile::CutBack(const Mark& mark, std::string& error) {
    if (::ftruncate(m_fd, static_cast<off_t>(mark.bytes)) != 0 ||
        ::lseek(m_fd, static_cast<off_t>(mark.bytes), SEEK_SET) < 0 || ::fsync(m_fd) != 0) {
        error += (error.empty() ? "" : " ") +
                 std::string("The copy could not be cut back to its last whole batch (") + m_path +
                 "): " + std::strerror(errno);
        return false;
    }
    m_bytes = mark.bytes;
    m_rows = mark.rows;
    m_hash = mark.hash;
    return true;
}

bool CDeletedRowsFile::AppendBatch(CDbQuery& db, std::vector<std::string>& rowKeys, std::string& error) {
    rowKeys.clear();
    if (m_fd < 0) {
        error = "The copy of the deleted rows is closed.";
        return false;
    }
    if (!db.KnowsNulls()) {
        error = NO_NULLS_NO_COPY;
        return false;
    }
    const std::vector<CopyColumn>& columns = m_table.columns;
    if (db.GetColumnCount() != static_cast<int>(columns.size())) {
        error = "The copy query of " + m_table.table + " answered with " +
                std::to_string(db.GetColumnCount()) + " columns where " + std::to_string(columns.size()) +
                " were asked for.";
        return false;
    }
    std::string names;
    std::string update;
    for (const CopyColumn& column : columns) {
        if (!column.generated) {
            names += (names.empty() ? "" : " , ") + SqlIdentifier(column.name);
            if (update.empty()) {
                update = " on duplicate key update " + SqlIdentifier(column.name) + " = " +
                         SqlIdentifier(column.name);
            }
        }
    }
    const std::string head = InsertHead() + SqlIdentifier(m_table.table) + " ( " + names + " ) values ";
    // A name with a line break would break the one statement a line of a replay by hand; such a statement
    // goes as a prepared one from its hex text, which keeps the line whole.
    bool brokenName = m_table.table.find_first_of("\r\n") != std::string::npos;
    for (const CopyColumn& column : columns) {
        brokenName = brokenName || column.name.find_first_of("\r\n") != std::string::npos;
    }
    const auto statementLine = [&](const std::string& statement) {
        if (!brokenName) {
            return statement + ";\n";
        }
        return "set @keelwick_undo = _utf8mb4 x'" + Hex(statement) +
               "'; prepare keelwick_undo from @keelwick_undo; execute keelwick_undo; deallocate prepare "
               "keelwick_undo;\n";
    };

    std::string text;
    std::string statement;
    long long rows = 0;
    std::vector<std::optional<std::string>> values(columns.size());
    for (int row = 0; db.SeekRow(row); ++row) {
        std::string data = "-- row";
        std::string tuple = "( ";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const int index = static_cast<int>(c);
            values[c] = db.IsNull(index) ? std::nullopt : std::optional<std::string>(db.GetValue(index));
            data += values[c] ? " =" + Hex(*values[c]) : std::string(" N");
            if (!columns[c].generated) {
                tuple += (tuple.size() == 2 ? "" : " , ") + SqlValue(columns[c].kind, values[c], false);
            }
        }
        tuple += " )";
        std::string key;
        for (int c : m_table.rowKey) {
            const std::size_t k = static_cast<std::size_t>(c);
            key += (key.empty() ? "" : " , ") + SqlValue(columns[k].kind, values[k], true);
        }
        rowKeys.push_back(m_table.rowKey.size() == 1 ? key : "( " + key + " )");
        text += data + "\n";
        if (!statement.empty() && statement.size() + tuple.size() + update.size() > STATEMENT_BYTES) {
            text += statementLine(statement + update);
            statement.clear();
        }
        statement += statement.empty() ? head + tuple : " , " + tuple;
        ++rows;
    }
    if (!statement.empty()) {
        text += statementLine(statement + update);
    }
    const Mark before = m_last;
    m_rows += rows;
    if (!Write(text, error) || !WriteMark("batch", error)) {
        error += " Nothing of this batch was deleted.";
        CutBack(before, error);
        rowKeys.clear();
        return false;
    }
    m_before = before;
    return true;
}

bool CDeletedRowsFile::DropLastBatch(std::string& error) {
    if (m_fd < 0) {
        return true;
    }
    if (!CutBack(m_before, error)) {
        return false;
    }
    m_last = m_before;
    return true;
}

void CDeletedRowsFile::Discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
}

bool CDeletedRowsFile::Finish(std::string& error) {
    if (m_fd < 0) {
        return true;
    }
    const bool written = WriteMark("end", error);
    ::close(m_fd);
    m_fd = -1;
    return written;
}

namespace {

// A copy as read back from its file and checked.
struct CopyContents {
    DeletedRowsCopy copy;
    std::vector<CopyColumn> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
};

std::string FileProblem(const std::string& path, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return "It cannot be read: " + std::string(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return "It is not a plain file.";
    }
    if (st.st_uid != ::geteuid()) {
        return "It belongs to user id " + std::to_string(st.st_uid) + ", not to you; it is not put back.";
    }
    if (ModeLetsOthersWrite(st)) {
        return "It can be written by others (mode " + FileModeText(st.st_mode) + "); it is not put back.";
    }
    return UntrustedCopyFolderReason(FolderOfPath(path));
}

// Reads and checks the copy at path; contents.copy.problem says why it may not be put back, if so. With
// keepRows false the rows are counted, not kept.
CopyContents ReadCopy(const std::string& path, bool keepRows) {
    CopyContents contents;
    DeletedRowsCopy& copy = contents.copy;
    copy.path = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        copy.problem = "It cannot be read: " + std::string(std::strerror(errno));
        return contents;
    }
    copy.problem = FileProblem(path, fd);
    std::FILE* file = copy.problem.empty() ? ::fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        ::close(fd);
        if (copy.problem.empty()) {
            copy.problem = "It cannot be read: " + std::string(std::strerror(errno));
        }
        return contents;
    }
    crypto_generichash_state hash;
    HashInit(hash);
    std::string line;
    bool first = true;
    bool ended = false;
    bool cut = false;
    long long rows = 0;
    std::string problem;
    const auto fail = [&problem](std::string text) {
        if (problem.empty()) {
            problem = std::move(text);
        }
    };
    char buffer[1 << 16];
    std::string pending;
    bool more = true;
    while (more && problem.empty()) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        more = got > 0;
        pending.append(buffer, got);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos && problem.empty();
             start = end + 1) {
            const std::string_view text(pending.data() + start, end - start);
            if (ended) {
                fail("It holds text after its end mark: it was changed.");
                break;
            }
            if (first) {
                first = false;
                if (text != FORMAT_LINE) {
                    fail(text.starts_with("-- Rows deleted from ")
                             ? "It is a copy in the first form, which Undo no longer reads (it held only "
                               "SQL); "
                               "run it by hand in a session without NO_BACKSLASH_ESCAPES: mariadb DATABASE < "
                               "FILE."
                             : "It is not a copy of deleted rows that this version of Keelwick wrote.");
                    break;
                }
            }
            const bool mark = text.starts_with("-- batch ") || text.starts_with("-- end ");
            if (mark) {
                const bool end = text.starts_with("-- end ");
                const std::string_view rest = text.substr(end ? 7 : 9);
                const std::size_t space = rest.find(' ');
                const std::string counted(rest.substr(0, space));
                if (space == std::string_view::npos || counted != std::to_string(rows) ||
                    rest.substr(space + 1) != Digest(hash)) {
                    fail("Its rows do not match its checksum: it was changed or damaged.");
                    break;
                }
                ended = end;
            } else if (text.starts_with("-- row")) {
                std::vector<std::optional<std::string>> values;
                std::string_view rest = text.substr(6);
                while (!rest.empty() && problem.empty()) {
                    const std::size_t next = rest.find(' ', 1);
                    const std::string_view token =
                        rest.substr(1, next == std::string_view::npos ? rest.npos : next - 1);
                    if (rest[0] != ' ' || token.empty()) {
                        fail("A row of it cannot be read: it was changed or damaged.");
                    } else if (token == "N") {
                        values.emplace_back(std::nullopt);
                    } else if (std::optional<std::string> value =
                                   token[0] == '=' ? Unhex(token.substr(1)) : std::nullopt) {
                        values.emplace_back(std::move(*value));
                    } else {
                        fail("A row of it cannot be read: it was changed or damaged.");
                    }
                    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
                }
                if (values.size() != contents.columns.size()) {
                    fail("A row of it does not have the copy's columns: it was changed or damaged.");
                }
                ++rows;
                if (keepRows && problem.empty()) {
                    contents.rows.push_back(std::move(values));
                }
            } else if (text.starts_with("-- database ") || text.starts_with("-- table ")) {
                const bool database = text.starts_with("-- database ");
                const std::optional<std::string> name = Unhex(text.substr(database ? 12 : 9));
                if (!name || rows > 0) {
                    fail("Its head cannot be read: it was changed or damaged.");
                } else {
                    (database ? copy.database : copy.table) = *name;
                }
            } else if (text.starts_with("-- time ")) {
                copy.time = std::atoll(std::string(text.substr(8)).c_str());
            } else if (text.starts_with("-- column ")) {
                const std::string_view rest = text.substr(10);
                const std::size_t space = rest.find(' ');
                const std::optional<std::string> name = Unhex(rest.substr(0, space));
                if (!name || space == std::string_view::npos || rest.size() < space + 5 || rows > 0) {
                    fail("Its columns cannot be read: it was changed or damaged.");
                } else {
                    CopyColumn column;
                    column.name = *name;
                    column.kind = static_cast<CopyKind>(rest[space + 1]);
                    column.generated = rest[space + 3] == '1';
                    column.type = Unhex(rest.substr(space + 5)).value_or(std::string());
                    contents.columns.push_back(std::move(column));
                }
            }
            HashAdd(hash, text);
            HashAdd(hash, "\n");
        }
        pending.erase(0, start);
        cut = !pending.empty();
    }
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    copy.rows = rows;
    if (!problem.empty()) {
        copy.problem = problem;
    } else if (readFailed) {
        copy.problem = "It could not be read to its end.";
    } else if (first) {
        copy.problem = "It is empty.";
    } else if (!ended) {
        copy.problem =
            cut ? "It was cut short in the middle of a line."
                : "It has no end mark: it was cut short, or the Delete that wrote it did not finish.";
        copy.problem += " Its whole lines can still be run by hand (mariadb DATABASE < FILE).";
    } else if (copy.table.empty() || contents.columns.empty()) {
        copy.problem = "It names no table or no columns: it was changed or damaged.";
    }
    return contents;
}

}  // namespace

std::vector<DeletedRowsCopy> ListDeletedRowCopies(const std::string& folder) {
    std::vector<DeletedRowsCopy> copies;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return copies;
    }
    const std::string folderProblem = UntrustedCopyFolderReason(folder);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= 4 || !name.ends_with(".sql") || name[0] == '.') {
            continue;
        }
        const std::string path = folder + "/" + name;
        DeletedRowsCopy copy = ReadCopy(path, false).copy;
        if (!folderProblem.empty()) {
            copy.problem = folderProblem;
        }
        copies.push_back(std::move(copy));
    }
    ::closedir(dir);
    std::sort(copies.begin(), copies.end(), [](const DeletedRowsCopy& a, const DeletedRowsCopy& b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    return copies;
}

namespace {

// How many rows of the table, found by the copy's row keys, hold other values than the copy in the columns
// that were written; -1 when that cannot be told (no row key, or the read failed).
long long RowsUnlikeTheCopy(CDbQuery& db, const DeleteTable& table, const CopyContents& contents,
                            const std::vector<std::size_t>& written) {
    if (table.rowKey.empty()) {
        return -1;
    }
    // The row key as the copy holds it: the copy's columns of the table's key, by name.
    std::vector<std::size_t> keyOfCopy;
    for (int k : table.rowKey) {
        const std::string& name = table.columns[static_cast<std::size_t>(k)].name;
        const auto found = std::find_if(contents.columns.begin(), contents.columns.end(),
                                        [&name](const CopyColumn& c) { return c.name == name; });
        if (found == contents.columns.end()) {
            return -1;
        }
        keyOfCopy.push_back(static_cast<std::size_t>(found - contents.columns.begin()));
    }
    const auto keyText = [&](const std::vector<std::optional<std::string>>& values,
                             const std::vector<std::size_t>& at) {
        std::string key;
        for (std::size_t i = 0; i < at.size(); ++i) {
            const CopyColumn& column = table.columns[static_cast<std::size_t>(table.rowKey[i])];
            key += (key.empty() ? "" : " , ") + SqlValue(column.kind, values[at[i]], true);
        }
        return table.rowKey.size() == 1 ? key : "( " + key + " )";
    };
    std::unordered_map<std::string, std::size_t> rowOfKey;
    std::vector<std::string> keys;
    for (std::size_t r = 0; r < contents.rows.size(); ++r) {
        keys.push_back(keyText(contents.rows[r], keyOfCopy));
        rowOfKey.emplace(keys.back(), r);
    }
    std::string columns;
    for (std::size_t w : written) {
        CopyColumn column = contents.columns[w];
        columns += (columns.empty() ? "" : " , ") + CopyExpression(column);
    }
    long long changed = 0;
    const std::size_t keyColumns = written.size();
    std::string keyExpressions;
    for (int k : table.rowKey) {
        keyExpressions += " , " + CopyExpression(table.columns[static_cast<std::size_t>(k)]);
    }
    for (const std::string& sql :
         KeyListStatements("select " + columns + keyExpressions + " from " + SqlIdentifier(table.table) +
                               " a where " + KeyColumns(table) + " in ",
                           keys, STATEMENT_BYTES)) {
        db.Query(sql);
        if (!db.GetError().empty()) {
            return -1;
        }
        for (int row = 0; db.SeekRow(row); ++row) {
            std::vector<std::optional<std::string>> values;
            for (int c = 0; c < db.GetColumnCount(); ++c) {
                values.push_back(db.IsNull(c) ? std::nullopt : std::optional<std::string>(db.GetValue(c)));
            }
            std::vector<std::size_t> at;
            for (std::size_t k = 0; k < table.rowKey.size(); ++k) {
                at.push_back(keyColumns + k);
            }
            const auto found = rowOfKey.find(keyText(values, at));
            if (found == rowOfKey.end()) {
                continue;
            }
            for (std::size_t w = 0; w < written.size(); ++w) {
                if (values[w] != contents.rows[found->second][written[w]]) {
                    ++changed;
                    break;
                }
            }
        }
    }
    return changed;
}

}  // namespace

RestoreResult RestoreDeletedRows(CDbQuery& db, const std::string& path, const RestoreExpectation& expect,
                                 const std::function<bool(std::size_t, std::size_t)>& step) {
    RestoreResult result;
    CopyContents contents = ReadCopy(path, true);
    const DeletedRowsCopy& copy = contents.copy;
    if (!copy.problem.empty()) {
        result.error = "The copy " + path + " is not put back. " + copy.problem;
        return result;
    }
    if (!expect.database.empty() && copy.database != expect.database) {
        result.error = "The copy " + path + " holds rows of the database " + copy.database + ", not of " +
                       expect.database + ", which the settings name; nothing was put back.";
        return result;
    }
    if (!expect.table.empty() && copy.table != expect.table) {
        result.error = "The copy " + path + " holds rows of the table " + copy.table + ", not of " +
                       expect.table + "; nothing was put back.";
        return result;
    }
    DeleteTable table;
    std::string error;
    if (!ReadDeleteTable(db, copy.table, table, error)) {
        result.error = error + " Nothing was put back.";
        return result;
    }
    if (table.database != copy.database) {
        result.error = "The copy " + path + " holds rows of the database " + copy.database +
                       ", but the gateway works on " + table.database + "; nothing was put back.";
        return result;
    }
    // Columns by name, as the table has them now; the server computes its generated ones itself.
    std::vector<std::size_t> written;
    std::string names;
    for (std::size_t c = 0; c < contents.columns.size(); ++c) {
        const CopyColumn& column = contents.columns[c];
        const auto now = std::find_if(table.columns.begin(), table.columns.end(),
                                      [&column](const CopyColumn& t) { return t.name == column.name; });
        if (now == table.columns.end()) {
            if (column.generated) {
                continue;
            }
            result.error = "The table " + copy.table + " has no column " + column.name +
                           " any more, which the copy holds; nothing was put back.";
            return result;
        }
        if (column.generated || now->generated) {
            continue;
        }
        written.push_back(c);
        names += (names.empty() ? "" : " , ") + SqlIdentifier(column.name);
    }
    if (written.empty()) {
        result.error = "The copy " + path + " holds no column that can be written; nothing was put back.";
        return result;
    }
    const std::string update = " on duplicate key update " + names.substr(0, names.find(" , ")) + " = " +
                               names.substr(0, names.find(" , "));
    const std::string head = InsertHead() + SqlIdentifier(copy.table) + " ( " + names + " ) values ";
    std::vector<std::pair<std::string, long long>> statements;
    std::string statement;
    long long rows = 0;
    for (const auto& row : contents.rows) {
        std::string tuple = "( ";
        for (std::size_t w = 0; w < written.size(); ++w) {
            tuple +=
                (w == 0 ? "" : " , ") + SqlValue(contents.columns[written[w]].kind, row[written[w]], false);
        }
        tuple += " )";
        if (!statement.empty() && statement.size() + tuple.size() + update.size() > STATEMENT_BYTES) {
            statements.emplace_back(statement + update, rows);
            statement.clear();
            rows = 0;
        }
        statement += statement.empty() ? head + tuple : " , " + tuple;
        ++rows;
    }
    if (!statement.empty()) {
        statements.emplace_back(statement + update, rows);
    }

    bool countsKnown = true;
    for (std::size_t s = 0; s < statements.size(); ++s) {
        if (step && !step(s, statements.size())) {
            result.error = "Putting the rows back was stopped after " + std::to_string(s) + " of " +
                           std::to_string(statements.size()) +
                           " statements; putting the copy back again skips "
                           "the rows that are back.";
            return result;
        }
        db.Execute(statements[s].first);
        if (!db.GetError().empty()) {
            result.error = db.GetError();
            if (s > 0) {
                result.error +=
                    "\n" + std::to_string(s) + " of " + std::to_string(statements.size()) +
                    " statements had put their rows back; putting the copy back again skips those.";
            }
            return result;
        }
        const long long affected = db.GetAffectedRows();
        if (affected < 0) {
            countsKnown = false;
            result.rowsBack += statements[s].second;
        } else {
            result.rowsBack += affected;
            result.rowsThereAgain += statements[s].second - affected;
        }
    }
    if (!countsKnown) {
        result.note =
            "The gateway did not say how many rows went in, so rows that were there again are counted "
            "as put back.";
    }
    if (table.rowKey.empty()) {
        // Nothing tells a row that is still there from one that went, so none is skipped.
        result.note +=
            (result.note.empty() ? "" : " ") + copy.table +
            " has no primary key and no unique key of NOT NULL columns, so a row of the copy that "
            "was still in the table cannot be told from one that went: such a row is there twice now.";
    }
    db.Query(
        "select t.trigger_name from information_schema.triggers t where t.event_object_schema = database() "
        "and t.event_object_table = " +
        Quoted(copy.table) + " and t.event_manipulation = 'INSERT' and t.action_timing = 'BEFORE'");
    if (db.GetError().empty() && db.GetRowCount() > 0 && result.rowsBack > 0) {
        std::string triggers;
        for (int row = 0; db.SeekRow(row); ++row) {
            triggers += (row == 0 ? "" : ", ") + db.GetValue(0);
        }
        const long long changed = RowsUnlikeTheCopy(db, table, contents, written);
        std::string said = "The table's BEFORE INSERT trigger (" + triggers + ") ran for the rows put back";
        if (changed < 0) {
            said += " and may have changed their values.";
        } else if (changed == 0) {
            said.clear();
        } else if (result.rowsThereAgain == 0) {
            said +=
                " and changed the values of " + std::to_string(changed) + (changed == 1 ? " row." : " rows.");
        } else {
            said += "; " + std::to_string(changed) + (changed == 1 ? " row differs" : " rows differ") +
                    " from the copy now, the rows that were there again among them.";
        }
        if (!said.empty()) {
            result.note += (result.note.empty() ? "" : " ") + said;
        }
    }
    return result;
}

std::string RestoreResultText(const RestoreResult& result) {
    const auto rows = [](long long n) { return n == 1 ? std::string("1 row") : std::to_string(n) + " rows"; };
    std::string text = rows(result.rowsBack) + " put back";
    if (result.rowsThereAgain > 0) {
        text += "; " +
                (result.rowsThereAgain == 1 ? std::string("1 was")
                                            : std::to_string(result.rowsThereAgain) + " were") +
                " there again";
    }
    text += ".";
    if (!result.note.empty()) {
        text += " " + result.note;
    }
    if (!result.error.empty()) {
        text += "\n" + result.error;
    }
    return text;
}

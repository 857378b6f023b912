#include "statements/DeletedRows.h"

#include "settings/FileApi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "gateway/DbQuery.h"
#include "schema/SchemaTypes.h"
#include "schema/SqlIdentifier.h"
#include "settings/ConnectionSettings.h"
#include "settings/PrivateProfile.h"

namespace {

constexpr const char* END_MARK = "-- end of copy";
constexpr std::size_t STATEMENT_BYTES = 256 * 1024;

bool IsFloat(const std::string& type) { return HasTypeName(type, {"float"}); }
bool IsBit(const std::string& type) { return HasTypeName(type, {"bit"}); }
// Values that are bytes, not characters: written as hex, so no character set takes part.
bool IsBytes(const std::string& type) {
    return HasTypeName(type, {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob", "geometry",
                         "point", "linestring", "polygon", "multipoint", "multilinestring", "multipolygon",
                         "geometrycollection"});
}

const CopyField* FieldNamed(const std::vector<CopyField>& fields, const std::string& name) {
    for (const CopyField& field : fields) {
        if (field.name == name) {
            return &field;
        }
    }
    return nullptr;
}

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "x'";
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text + "'";
}

// Quoted with the escapes of MySQL's string literals, so the statement stays on one line.
std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        switch (c) {
            case '\\': quoted += "\\\\"; break;
            case '\'': quoted += "\\'"; break;
            case '\0': quoted += "\\0"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            case '\x1a': quoted += "\\Z"; break;
            default: quoted += c;
        }
    }
    return quoted + "'";
}

std::string FileNamePart(const std::string& name) {
    std::string part;
    for (unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-';
        part += plain ? static_cast<char>(c) : '_';
    }
    return part.empty() ? "_" : part;
}

}  // namespace

std::string BuildRowCopyQuery(const OrphanDeleteBatch& batch, const std::vector<CopyField>& fields) {
    std::string sql = "select a.*";
    for (const CopyField& field : fields) {
        if (IsFloat(field.type)) {
            sql += " , cast( a." + SqlIdentifier(field.name) + " as double )";
        }
    }
    return sql + batch.orphanRows;
}

std::string DefaultDeletedRowsFolder() {
    const std::string data = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
    if (data.empty()) {
        return {};
    }
    return data + "/" + APPLICATION_NAME + "/deleted";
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

bool CDeletedRowsFile::Create(const std::string& folder, const std::string& database, const std::string& table,
                              std::string& error) {
    if (folder.empty()) {
        error = "No folder for the copy of the deleted rows: neither XDG_DATA_HOME nor a home folder is set.";
        return false;
    }
    if (!MakePrivateFolder(folder, error)) {
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string stem = folder + "/" + FileNamePart(database) + "." + FileNamePart(table) + "." + stamp;
    for (int n = 1; n < 1000; ++n) {
        const std::string path = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".sql";
        const int fd = ::open(path.c_str(), O_WRONLY | O_BINARY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_path = path;
            m_table = SqlIdentifier(table);
            return WriteAll("-- Rows deleted from " + m_table + " of database " + database +
                                "; each line puts some of them back.\n",
                            error);
        }
        if (errno != EEXIST) {
            error = "The copy of the deleted rows could not be made in " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    error = "The copy of the deleted rows could not be made in " + folder + ": too many files of this name.";
    return false;
}

bool CDeletedRowsFile::WriteAll(const std::string& text, std::string& error) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(m_fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = "The copy of the deleted rows could not be written to " + m_path + ": " + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    m_bytes += static_cast<long long>(text.size());
    return true;
}

bool CDeletedRowsFile::Rewind(Mark mark, std::string& error) {
    if (m_fd < 0 || mark.bytes >= m_bytes) {
        return true;
    }
    if (::ftruncate(m_fd, static_cast<off_t>(mark.bytes)) != 0 ||
        ::lseek(m_fd, static_cast<off_t>(mark.bytes), SEEK_SET) < 0 || ::fsync(m_fd) != 0) {
        error = "The copy of the deleted rows could not be cut back (" + m_path + "): " + std::strerror(errno);
        return false;
    }
    m_bytes = mark.bytes;
    m_rows = mark.rows;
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

bool CDeletedRowsFile::AppendRows(CDbQuery& query, const std::vector<CopyField>& fields, std::string& error) {
    if (!query.KnowsNulls()) {
        error = "The gateway's reply does not tell NULL from empty text, so no exact copy of the rows can be "
                "made. Nothing was deleted. Update the gateway, or turn the copy off in Settings....";
        return false;
    }
    // The columns of a.* come first, then the exact value of each FLOAT field the catalog knows.
    int floats = 0;
    for (const CopyField& field : fields) {
        floats += IsFloat(field.type) ? 1 : 0;
    }
    const int columns = query.GetColumnCount() - floats;
    std::vector<const CopyField*> fieldOf;
    std::vector<int> exactOf(static_cast<std::size_t>(columns > 0 ? columns : 0), -1);
    std::string names;
    for (int c = 0; c < columns; ++c) {
        std::string name;
        query.GetColumnName(c, name);
        fieldOf.push_back(FieldNamed(fields, name));
        names += (c == 0 ? "" : " , ") + SqlIdentifier(name);
    }
    int extra = columns;
    for (const CopyField& field : fields) {
        if (!IsFloat(field.type)) {
            continue;
        }
        for (int c = 0; c < columns; ++c) {
            if (fieldOf[static_cast<std::size_t>(c)] == &field) {
                exactOf[static_cast<std::size_t>(c)] = extra;
            }
        }
        ++extra;
    }
    const std::string head = "insert into " + m_table + " ( " + names + " ) values ";
    std::string statement;
    std::string text;
    for (int row = 0; query.SeekRow(row); ++row) {
        std::string values = "( ";
        for (int c = 0; c < columns; ++c) {
            values += c == 0 ? "" : " , ";
            const int from = exactOf[static_cast<std::size_t>(c)] >= 0 ? exactOf[static_cast<std::size_t>(c)] : c;
            if (query.IsNull(from)) {
                values += "NULL";
                continue;
            }
            const std::string_view value = query.ValueView(from);
            const CopyField* field = fieldOf[static_cast<std::size_t>(c)];
            if (field != nullptr && IsBit(field->type) && !value.empty() &&
                value.find_first_not_of("0123456789") == std::string_view::npos) {
                values += value;
            } else if (field != nullptr && IsBytes(field->type)) {
                values += Hex(value);
            } else {
                values += Quoted(value);
            }
        }
        values += " )";
        if (!statement.empty() && statement.size() + values.size() + 3 > STATEMENT_BYTES) {
            text += statement + ";\n";
            statement.clear();
        }
        statement += statement.empty() ? head + values : " , " + values;
        ++m_rows;
    }
    if (!statement.empty()) {
        text += statement + ";\n";
    }
    if (!WriteAll(text, error)) {
        return false;
    }
    if (::fsync(m_fd) != 0) {
        error = "The copy of the deleted rows could not be flushed to disk (" + m_path + "): " +
                std::strerror(errno);
        return false;
    }
    return true;
}

bool CDeletedRowsFile::Finish(std::string& error) {
    if (m_fd < 0) {
        return true;
    }
    const bool written = WriteAll(std::string(END_MARK) + "\n", error);
    const bool synced = written && ::fsync(m_fd) == 0;
    if (written && !synced) {
        error = "The copy of the deleted rows could not be flushed to disk (" + m_path + "): " + std::strerror(errno);
    }
    ::close(m_fd);
    m_fd = -1;
    return synced;
}

bool ReadDeletedRows(const std::string& path, std::vector<std::string>& statements, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "The copy of the deleted rows cannot be read: " + path + ": " + std::strerror(errno);
        return false;
    }
    statements.clear();
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("insert into ") && line.ends_with(";")) {
            line.pop_back();
            statements.push_back(line);
        }
    }
    if (file.bad()) {
        error = "The copy of the deleted rows cannot be read: " + path;
        return false;
    }
    return true;
}

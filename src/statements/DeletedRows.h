#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "statements/Statements.h"

class CDbQuery;

// A field of table 1 as the catalog holds it: what the copy of deleted rows needs to write its values back
// exactly.
struct CopyField {
    std::string name;
    std::string type;
};

// The full rows that a batch of the Delete removes, read before it is sent: select a.* with the delete's
// own condition. A FLOAT is written by the server rounded to six digits, so its exact value comes as
// well, as a double, in one more column per FLOAT field of the catalog, after the columns of a.*.
std::string BuildRowCopyQuery(const OrphanDeleteBatch& batch, const std::vector<CopyField>& fields);

// $XDG_DATA_HOME/Keelwick/deleted, with ~/.local/share when XDG_DATA_HOME is not set; empty when no home
// folder is known.
std::string DefaultDeletedRowsFolder();

// Whether a Delete first writes a copy of the rows it removes: profile section "Delete", key "KeepCopy"
// (1 or 0); on unless the profile says 0.
bool ReadKeepDeletedCopy(const std::string& profilePath);
bool WriteKeepDeletedCopy(const std::string& profilePath, bool keep, std::string& error);

// One file of insert statements that puts the deleted rows of one Delete back: made 0600 in a 0700
// folder, named by database, table and time, each batch's rows on disk before that batch's delete goes.
// The values are the extended reply's bytes: NULL as NULL, binary strings as hex literals, BIT as its
// number, text quoted with backslash escapes (the gateway's session reads them so), one statement a line.
class CDeletedRowsFile {
  public:
    CDeletedRowsFile() = default;
    ~CDeletedRowsFile();
    CDeletedRowsFile(const CDeletedRowsFile&) = delete;
    CDeletedRowsFile& operator=(const CDeletedRowsFile&) = delete;

    // Makes the folder and a new file in it; false with the reason in error.
    bool Create(const std::string& folder, const std::string& database, const std::string& table,
                std::string& error);
    // Appends the rows of the copy query's result that query holds, and flushes them to disk.
    bool AppendRows(CDbQuery& query, const std::vector<CopyField>& fields, std::string& error);
    // Marks the file complete and closes it.
    bool Finish(std::string& error);
    // Closes the file and removes it: for a Delete that deleted nothing.
    void Discard();

    // Where the file stands, and a way back there: the rows of a batch whose delete never ran are no
    // deleted rows, and must not come back as second copies on an Undo.
    struct Mark {
        long long bytes = 0;
        long long rows = 0;
    };
    Mark Position() const { return {m_bytes, m_rows}; }
    bool Rewind(Mark mark, std::string& error);

    const std::string& Path() const { return m_path; }
    long long Rows() const { return m_rows; }

  private:
    bool WriteAll(const std::string& text, std::string& error);

    std::string m_path;
    std::string m_table;
    int m_fd = -1;
    long long m_rows = 0;
    long long m_bytes = 0;
};

// The statements of a copy, in order; false with the reason in error when it cannot be read.
bool ReadDeletedRows(const std::string& path, std::vector<std::string>& statements, std::string& error);

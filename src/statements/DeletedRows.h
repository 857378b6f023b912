#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "settings/GenericHash.h"

#include "schema/DbSchema.h"
#include "statements/Statements.h"

class CDbQuery;

// How the copy reads a column's value, and how it writes it back so that nothing is lost on the way.
enum class CopyKind : char {
    Number = 'n',     // an integer, decimal or year: its digits, as the server wrote them
    Text = 's',       // characters: their UTF-8 bytes, written back as a utf8mb4 hex literal
    Bytes = 'b',      // a binary string, blob or geometry: its bytes, written back as a hex literal
    Bit = 'i',        // a BIT: its value as an unsigned number
    Float = 'f',      // a FLOAT or DOUBLE: read as a double, which every float holds exactly
    Timestamp = 't',  // a TIMESTAMP: seconds since the epoch, so that no time zone takes part
};

// CopyKind of a column type as information_schema (or desc) writes it.
CopyKind CopyKindOf(const std::string& columnType);

struct CopyColumn {
    std::string name;
    std::string type;
    CopyKind kind = CopyKind::Text;
    bool generated = false;  // the server computes it: copied, never written back
};

// Table 1 as a Delete finds it when it starts, read afresh from the server: every column (INVISIBLE ones
// too, which neither desc's order nor "select *" can be trusted with) and the key by which a row is named.
struct DeleteTable {
    std::string database;
    std::string table;
    std::vector<CopyColumn> columns;
    // Columns (indexes into columns) of the primary key, or else of the first unique key whose columns
    // all refuse NULL; empty when the table has neither, and a row cannot be named apart from its twins.
    std::vector<int> rowKey;
};

// Reads the columns and keys of table in the gateway's database; false with the reason in error.
bool ReadDeleteTable(CDbQuery& db, const std::string& table, DeleteTable& out, std::string& error);

// Empty when the catalog shows a key by which each row of the table is named (a primary key, or a unique
// key of one NOT NULL column); otherwise the sentence that the question before a Delete shows: such a
// Delete removes rows by their key-1 value alone, so a row written after the copy may go with them.
std::string DeleteWithoutRowKeyNote(const CDbSchema& schema, int table);

// The rows of one batch, every column by name, read before the batch's delete is sent.
std::string BuildRowCopyQuery(const OrphanDeleteBatch& batch, const DeleteTable& table);

// The delete of a batch restricted to the rows its copy holds (by the row key, with the batch's own orphan
// and key tests as well); rowKeys are the copied rows' keys as CDeletedRowsFile::AppendBatch gives them,
// in lists of at most maxListBytes a statement, so a statement is at most that much longer than the
// batch's own (plan the batches at half the size a request may have). Without a row key: the batch's own
// statement.
std::vector<std::string> BuildCopiedRowsDeletes(const OrphanDeleteBatch& batch, const DeleteTable& table,
                                                const std::vector<std::string>& rowKeys,
                                                std::size_t maxListBytes = DEFAULT_DELETE_BATCH_BYTES / 2);

// Queries whose counts add up to how many of the copied rows are still in the table (empty without a row
// key: then no such count can be had).
std::vector<std::string> BuildCopiedRowsLeftQueries(const DeleteTable& table,
                                                    const std::vector<std::string>& rowKeys,
                                                    std::size_t maxListBytes = DEFAULT_DELETE_BATCH_BYTES /
                                                                               2);

// Whether the failure of the last request proves that its statement is over (the server answered it with
// an error, and did not merely lose the gateway), so that reading the table now tells what it did.
bool FailureProvesStatementEnded(const CDbQuery& db);

// Whether the server refused the last statement as the loser of a deadlock, or (on a Galera cluster) of a
// certification conflict with a write on another node: either way it rolled the statement back whole, so
// nothing of it ran and it may be sent again.
bool FailureIsRolledBackConflict(const CDbQuery& db);

// $XDG_DATA_HOME/Keelwick/deleted, with ~/.local/share when XDG_DATA_HOME is not set; empty when no home
// folder is known.
std::string DefaultDeletedRowsFolder();

// Empty when the copies in folder may be trusted; otherwise why not. Whoever else can write the folder
// could put a copy of their own there, and Undo would run it with the operator's login.
std::string UntrustedCopyFolderReason(const std::string& folder);

// Whether a Delete first writes a copy of the rows it removes: profile section "Delete", key "KeepCopy"
// (1 or 0); on unless the profile says 0.
bool ReadKeepDeletedCopy(const std::string& profilePath);
bool WriteKeepDeletedCopy(const std::string& profilePath, bool keep, std::string& error);

// The copy of the rows that one Delete removes, one file, 0600 in a 0700 folder of the operator's own,
// named by database, table and time. Batch by batch: the rows as data lines that Undo reads exactly, then
// insert statements that put them back when the file is replayed by hand (mariadb DATABASE < FILE), then a
// mark with the rows so far and a checksum of everything before it; the whole batch is on disk before its
// delete is sent. A last mark says that the Delete finished.
class CDeletedRowsFile {
  public:
    CDeletedRowsFile() = default;
    ~CDeletedRowsFile();
    CDeletedRowsFile(const CDeletedRowsFile&) = delete;
    CDeletedRowsFile& operator=(const CDeletedRowsFile&) = delete;

    // Makes the folder (or checks the one there) and a new file in it; false with the reason in error.
    bool Create(const std::string& folder, const DeleteTable& table, std::string& error);
    // Appends the rows of the copy query's result that db holds as one batch, and syncs it to disk. Gives
    // the rows' keys for BuildCopiedRowsDeletes. On a failure (a short write, a full disk) the file is cut
    // back to the batch before, and false says why.
    bool AppendBatch(CDbQuery& db, std::vector<std::string>& rowKeys, std::string& error);
    // Takes the last batch out again: its delete provably removed none of its rows.
    bool DropLastBatch(std::string& error);
    // Writes the end mark and closes the file.
    bool Finish(std::string& error);
    // Closes the file and removes it: for a Delete that deleted nothing.
    void Discard();

    const std::string& Path() const { return m_path; }
    long long Rows() const { return m_rows; }
    long long LastBatchRows() const { return m_rows - m_before.rows; }

    // For tests: every write after this many more bytes fails as a full disk does.
    void FailWritesAfter(long long bytes) { m_writeLimit = m_bytes + bytes; }

  private:
    struct Mark {
        long long bytes = 0;
        long long rows = 0;
        crypto_generichash_state hash{};
    };
    bool Write(const std::string& text, std::string& error);
    bool CutBack(const Mark& mark, std::string& error);
    bool WriteMark(const char* word, std::string& error);

    DeleteTable m_table;
    std::string m_path;
    int m_fd = -1;
    long long m_rows = 0;
    long long m_bytes = 0;
    long long m_writeLimit = -1;
    crypto_generichash_state m_hash{};
    Mark m_last;    // the end of the last whole batch
    Mark m_before;  // the end of the batch before it
};

// One copy in the folder, as "Deleted rows..." lists it.
struct DeletedRowsCopy {
    std::string path;
    long long time = 0;  // when the Delete began, seconds since the epoch
    std::string database;
    std::string table;
    long long rows = 0;
    std::string problem;  // empty when the copy is whole and may be put back; otherwise why not
};

// Every copy in folder (files ending in .sql), newest first; none when the folder does not exist.
std::vector<DeletedRowsCopy> ListDeletedRowCopies(const std::string& folder);

// What putting a copy back did.
struct RestoreResult {
    long long rowsBack = 0;        // rows inserted
    long long rowsThereAgain = 0;  // rows skipped, as a row with their key is in the table again
    std::string note;              // something the operator should know although it went well
    std::string error;             // empty when every row of the copy was put back or found there
};

// What the caller expects of the copy: the profile's database (always), and for an Undo the table.
struct RestoreExpectation {
    std::string database;
    std::string table;  // empty: any table
};

// Puts the rows of the copy at path back through db: checks the copy whole (end mark, rows, checksum) and
// of the database (and table) expected before anything is inserted, then inserts every column by name
// (generated ones left out) in the same session settings as the file's own statements, skipping a row whose
// key is there again. step is told before each statement (done, total) and may answer false to stop.
RestoreResult RestoreDeletedRows(CDbQuery& db, const std::string& path, const RestoreExpectation& expect,
                                 const std::function<bool(std::size_t, std::size_t)>& step = {});

// "2 rows put back; 1 was there again." and the note or the error after it.
std::string RestoreResultText(const RestoreResult& result);

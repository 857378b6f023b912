// Export of the results list: the formats by extension, the status columns, the list's order, the file
// written whole or not at all, and the progress box of a large list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <string>
#include <vector>

#include "ModalDriver.h"
#include "UiTest.h"
#include "app/ResultsExport.h"
#include "app/ResultsList.h"
#include "support/ResultBuilder.h"

namespace {

// Opened without text translation, so the line ends are compared as they were written; a file that
// is not there gives a text that no expected content equals.
std::string ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return file.readAll().toStdString();
}

CResultSet Escaped(const std::vector<std::string>& lines) {
    CResultSet result;
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(result.ParseEscapedHeader(lines.front()));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(result.AddEscapedRow(lines[i]), CResultSet::RowStatus::Added) << lines[i];
    }
    return result;
}

TEST(ResultsExportTest, WritesTheWholeListInItsOrderWithTheStatusColumns) {
    CResultsList list;
    list.Fill(Escaped({"id\tname\t", "2\tB, \"b\"\t", "1\t\\N\t", "3\tc\\td\t", "4\t=1+1\t"}), "id", true,
              {{'a', "id", "t", true}, {'a', "name", "t", false}});
    list.Model().MarkRows("3", false, ROW_DELETED);
    list.SortByColumn(1, Qt::AscendingOrder);

    QTemporaryDir folder;
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        // A .csv file is for a spreadsheet: the formula is kept from running there, and only there.
        {"rows.csv",
         "Delete,id,name,Add\r\n,1,,\r\n,2,\"B, \"\"b\"\"\",\r\nDone,3,c\td,Unable\r\n,4,'=1+1,\r\n"},
        {"rows.TSV",
         "Delete\tid\tname\tAdd\n\t1\tNULL\t\n\t2\tB, \"b\"\t\nDone\t3\tc\\td\tUnable\n\t4\t=1+1\t\n"},
        {"rows.json",
         "[\n{\"Delete\":\"\",\"id\":\"1\",\"name\":null,\"Add\":\"\"},\n"
         "{\"Delete\":\"\",\"id\":\"2\",\"name\":\"B, \\\"b\\\"\",\"Add\":\"\"},\n"
         "{\"Delete\":\"Done\",\"id\":\"3\",\"name\":\"c\\td\",\"Add\":\"Unable\"},\n"
         "{\"Delete\":\"\",\"id\":\"4\",\"name\":\"=1+1\",\"Add\":\"\"}\n]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        const std::optional<OutputFormat> format = ExportFormatOf(path);
        ASSERT_TRUE(format.has_value());
        EXPECT_EQ(ExportResults(nullptr, list.Model(), path, *format), QString());
        EXPECT_EQ(ReadAll(path), c.expected);
    }
    EXPECT_FALSE(ExportFormatOf("rows.txt").has_value());
    EXPECT_FALSE(ExportFormatOf("rows").has_value());
}

TEST(ResultsExportTest, AFileThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
    CResultsList list;
    list.Fill(MakeResult({"k"}, {{"1"}}), "k", false);
    QTemporaryDir folder;
    const QString path = folder.filePath("no such folder/rows.csv");
    const QString error = ExportResults(nullptr, list.Model(), path, OutputFormat::Csv);
    // Only the start is compared, since the reason that follows may differ between systems.
    EXPECT_TRUE(error.startsWith("The file " + path + " could not be written: ")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

// A save renames a file written beside its target over it: for a FIFO or a device that would put a
// regular file in its place and tell of a success that never reached it. Each is refused, left as it was.
TEST(ResultsExportTest, ATargetThatIsNoRegularFileIsRefusedAndLeftAsItWas) {
    CResultsList list;
    list.Fill(MakeResult({"k"}, {{"1"}}), "k", false);
    QTemporaryDir folder;
    const std::string fifo = folder.filePath("pipe.csv").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = folder.filePath("link.csv").toStdString();
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.csv"));
    const struct {
        std::string path;
        const char* what;
        mode_t type;
    } cases[] = {
        {fifo, "a FIFO", S_IFIFO},
        {link, "a FIFO", S_IFIFO},
        {folder.filePath("folder.csv").toStdString(), "a folder", S_IFDIR},
        {"/dev/full", "a device", S_IFCHR},
        {"/dev/null", "a device", S_IFCHR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat before {};
        if (::stat(c.path.c_str(), &before) != 0) {
            continue;  // no such device here
        }
        const QString path = QString::fromStdString(c.path);
        EXPECT_EQ(ExportResults(nullptr, list.Model(), path, OutputFormat::SpreadsheetCsv),
                  QStringLiteral("The file %1 could not be written: it is %2, not a regular file; Export writes "
                                 "only regular files.")
                      .arg(path, QString::fromLatin1(c.what)));
        struct stat after {};
        ASSERT_EQ(::stat(c.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, c.type);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    // What the folder held is as it was: no file written beside the FIFO either.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(), 3);
}

TEST(ResultsExportTest, ALargeListShowsProgressAndACancelLeavesNoFile) {
    std::vector<std::vector<std::string>> rows;
    for (int n = 0; n < 120000; ++n) {
        rows.push_back({std::to_string(n)});
    }
    CResultsList list;
    list.Fill(MakeResult({"k"}, rows), "k", false);
    QTemporaryDir folder;
    const QString path = folder.filePath("rows.tsv");

    bool sawProgress = false;
    WhenModal<QProgressDialog>([&](QProgressDialog* progress) {
        // Stays false if no box came up, or if its range is not the number of rows.
        sawProgress = progress->maximum() == 120000;
    });
    EXPECT_EQ(ExportResults(nullptr, list.Model(), path, OutputFormat::Tsv), QString());
    EXPECT_TRUE(sawProgress);
    const std::string written = ReadAll(path);
    // One line for each of the 120,000 rows and one for the headers.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 120001);
    EXPECT_TRUE(written.ends_with("\t119999\t\n"));

    // Cancelled from the box's first turn, before the slices are done: no file under the name, no error.
    QFile::remove(path);
    // A timer of 0 ms fires the first time the export lets events be handled, which is while the
    // box is up. The box belongs to the export, so it has to be searched for among the top-level
    // windows.
    QTimer::singleShot(0, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* progress = qobject_cast<QProgressDialog*>(window); progress && progress->isVisible()) {
                progress->cancel();
            }
        }
    });
    bool cancelled = false;
    // The returned text is empty after a cancel as after a success, so only the flag tells the two
    // apart.
    EXPECT_EQ(ExportResults(nullptr, list.Model(), path, OutputFormat::Tsv, &cancelled), QString());
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(QFile::exists(path));
    // Looks at the whole folder, so a partial file under another name would show too.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty()) << "no half-written file is left";
}

class ExportCommandTest : public UiTest {};

TEST_F(ExportCommandTest, TheButtonSitsInTheColumnBelowSettingsAndWaitsForAList) {
    auto* exportButton = Control<QPushButton>(IDC_EXPORT);
    auto* settings = Control<QPushButton>(IDC_SETTINGS);
    ASSERT_NE(exportButton, nullptr);
    EXPECT_EQ(exportButton->text(), "Export...");
    EXPECT_EQ(exportButton->accessibleName(), "Export...");
    EXPECT_FALSE(exportButton->isEnabled()) << "nothing to export before the first check";
    EXPECT_EQ(exportButton->x(), settings->x());
    EXPECT_EQ(exportButton->width(), settings->width());
    EXPECT_GT(exportButton->y(), settings->geometry().bottom());
    EXPECT_LT(exportButton->geometry().bottom(), Control<QPushButton>(IDC_ABOUT)->y());
}

TEST_F(ExportCommandTest, TheSaveBoxNamesTheFileAndItsExtensionTheFormat) {
    dialog->ResultsList()->Fill(MakeResult({"k"}, {{"1"}}), "k", false);
    QTemporaryDir folder;
    const struct {
        QString typed;
        const char* filter;  // the file type chosen in the box
        QString written;     // the file that comes out, empty for none
        const char* content;
    } cases[] = {
        {"a.json", "CSV (*.csv)", "a.json", "[\n{\"Delete\":\"\",\"k\":\"1\",\"Add\":\"\"}\n]\n"},
        {"b", "TSV, tab-separated (*.tsv)", "b.tsv", "Delete\tk\tAdd\n\t1\t\n"},
        {"c.txt", "CSV (*.csv)", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        WhenModal<QFileDialog>([&](QFileDialog* box) {
            EXPECT_EQ(box->acceptMode(), QFileDialog::AcceptSave);
            box->selectNameFilter(QString::fromLatin1(c.filter));
            const QString typed = folder.filePath(c.typed);
            // Typed as a user types it: the folder, then the name in the box's name field. The box reads
            // its first folder (the home folder) on a thread of its own and may go back there when that
            // ends late, and selectFile leaves a name field that has the focus alone: the name is typed
            // again until the box holds it.
            const auto type = [box, &folder, name = c.typed] {
                box->setDirectory(folder.path());
                if (auto* edit = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    edit->setText(name);
                } else {
                    box->selectFile(folder.filePath(name));
                }
            };
            type();
            WhenTrue(
                [box, typed, type] {
                    if (box->selectedFiles() == QStringList{typed}) {
                        return true;
                    }
                    type();
                    return false;
                },
                [box] { QMetaObject::invokeMethod(box, "accept"); }, "the typed name in the save box");
        });
        MessageBoxRecorder boxes;
        dialog->OnExport();
        if (c.written.isEmpty()) {
            ASSERT_EQ(boxes.seen.size(), 1);
            EXPECT_EQ(boxes.seen.front().caption, "Export");
            EXPECT_TRUE(boxes.seen.front().text.contains("c.txt")) << boxes.seen.front().text.toStdString();
            EXPECT_TRUE(QDir(folder.path()).entryList({"c*"}, QDir::Files).isEmpty());
        } else {
            // The export says where the rows went, so that it never ends without a word.
            ASSERT_EQ(boxes.seen.size(), 1);
            EXPECT_EQ(boxes.seen.front().caption, "Export");
            EXPECT_TRUE(boxes.seen.front().text.endsWith(" written to " + folder.filePath(c.written) + "."))
                << boxes.seen.front().text.toStdString();
            EXPECT_EQ(ReadAll(folder.filePath(c.written)), c.content);
        }
    }
}

}  // namespace

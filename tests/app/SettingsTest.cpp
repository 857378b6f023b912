// The settings dialog: what it reads, what OK and Cancel store, and the warning about a password in clear.
#include <QAbstractItemView>
#include <QFile>
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "ModalDriver.h"
#include "statements/DeleteEffects.h"
#include "statements/DeletedRows.h"
#include "UiTest.h"
#include "dialogs/DialogUnits.h"
#include "dialogs/SettingsDlg.h"
#include "settings/WindowState.h"
#include "support/CatalogBuilder.h"
#include "support/ScriptedHttpServer.h"

namespace {

// Fixture for the settings tests. The tests share two pieces of state: the main window in `dialog`
// and the profile at DefaultProfilePath(), which the settings dialog reads and where its results
// are looked up. A test that only looks at the dialog builds a CSettingsDlg itself; one that needs
// the effect of OK or Cancel on the main window goes through WithSettingsDialog. Inner controls
// are found by object name, which is the control's number as text.
class SettingsTest : public UiTest {
  protected:
    // Raw bytes, so that a test can compare the profile before and after or look for a key as it
    // is written. A profile that is missing or cannot be opened gives an empty array, just like an
    // empty one.
    static QByteArray ProfileBytes() {
        QFile file(QString::fromStdString(DefaultProfilePath()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QLineEdit* Edit(QDialog* settings, int id) {
        // EXPECT_NE rather than ASSERT_NE, because the fatal form cannot be used in a function
        // that returns a value. A null pointer is therefore still returned, and the id in the
        // message tells which box was missing.
        auto* edit = settings->findChild<QLineEdit*>(QString::number(id));
        EXPECT_NE(edit, nullptr) << id;
        return edit;
    }
    // Opens the dialog through the main window's button and runs action in it.
    void WithSettingsDialog(const std::function<void(CSettingsDlg*)>& action) {
        bool ran = false;
        // Registered before the click, because the click returns only after the dialog has closed.
        // For the same reason action has to close the dialog itself, by OK, Cancel, Esc or
        // reject().
        WhenModal<CSettingsDlg>([&](CSettingsDlg* settings) {
            ran = true;
            action(settings);
        });
        Control<QPushButton>(IDC_SETTINGS)->click();
        // Without this check a button that opened nothing would skip all the expectations inside
        // action, and the test would still pass.
        EXPECT_TRUE(ran);
    }
};

TEST_F(SettingsTest, FirstStartShowsLocalhostAndThreeEmptyBoxesInTheTemplateLayout) {
    // No profile means first start, so what the boxes show below are the defaults.
    std::filesystem::remove(DefaultProfilePath());
    CSettingsDlg settings(dialog.get());
    // Positions are given in dialog units and converted with the dialog's own font, so the
    // expected pixels follow the font in use.
    const DialogUnits du(settings.font());
    EXPECT_EQ(settings.windowTitle(), "Settings...");
    EXPECT_EQ(settings.size(), du.Size(188, 237));
    struct Box {
        int id, y;
        const char* name;
        const char* value;
    };
    for (const Box& b : {Box{1020, 26, "Host:", "localhost"}, Box{1021, 54, "User:", ""},
                         Box{1022, 82, "Password:", ""}, Box{1023, 125, "Database:", ""},
                         Box{1024, 170, "CA file, trusted besides the system's:", ""}}) {
        QLineEdit* edit = Edit(&settings, b.id);
        // The CA file box is 162 units wide and ends at 175, below the two buttons; the others are
        // 98 wide and end at 111, left of the button column that starts at 131.
        EXPECT_EQ(edit->geometry(), du.Rect(13, b.y, b.id == 1024 ? 162 : 98, 14));
        EXPECT_EQ(edit->accessibleName(), b.name);
        EXPECT_EQ(edit->text(), b.value);
        EXPECT_EQ(edit->maxLength(), 32767);  // no limit of the dialog's own
    }
    EXPECT_EQ(Edit(&settings, 1022)->echoMode(), QLineEdit::Password);
    auto* ok = settings.findChild<QPushButton*>("1");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->geometry(), du.Rect(131, 7, 50, 14));
    EXPECT_EQ(settings.findChild<QPushButton*>("2")->geometry(), du.Rect(131, 28, 50, 14));
    // The tab order: OK, Cancel, then the boxes.
    QStringList order;
    // The focus chain is a ring, so the walk starts at OK and stops when it comes round to OK
    // again. Widgets that Tab does not stop at, such as labels, are passed over.
    QWidget* widget = ok;
    do {
        if (widget->focusPolicy() & Qt::TabFocus) {
            order << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != ok);
    EXPECT_EQ(order, (QStringList{"1", "2", "1020", "1021", "1022", "1023", "1024", "1025", "1026", "1027"}));
    auto* keepCopy = settings.findChild<QCheckBox*>("1025");
    ASSERT_NE(keepCopy, nullptr);
    EXPECT_TRUE(keepCopy->isChecked()) << "a copy is kept unless the operator turns it off";
    EXPECT_EQ(keepCopy->geometry(), du.Rect(7, 196, 174, 10));
    auto* ask = settings.findChild<QCheckBox*>("1026");
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ask->isChecked()) << "a Delete asks unless the operator turns it off";
    EXPECT_EQ(ask->geometry(), du.Rect(7, 208, 174, 10));
    auto* allowCascades = settings.findChild<QCheckBox*>("1027");
    ASSERT_NE(allowCascades, nullptr);
    EXPECT_FALSE(allowCascades->isChecked()) << "a Delete that changes other tables is refused unless allowed";
    EXPECT_EQ(allowCascades->geometry(), du.Rect(7, 220, 174, 10));
    // The focus starts where one comes to type, not on OK, which Enter would press at once.
    EXPECT_EQ(settings.focusWidget(), settings.findChild<QLineEdit*>("1020"));
    ExpectAccessibleNames(&settings);
}

TEST_F(SettingsTest, OkStoresAllFourExactlyAsTypedAndDisablesTheResultsList) {
    UseGateway("gateway.example:8080", "old-user", "old-secret", "old-db");
    // Enabled first, so that the last check sees OK disable the list instead of finding it
    // disabled already.
    Control<QAbstractItemView>(IDC_LIST)->setEnabled(true);
    WithSettingsDialog([](CSettingsDlg* settings) {
        EXPECT_EQ(Edit(settings, 1020)->text(), "gateway.example:8080");
        EXPECT_EQ(Edit(settings, 1022)->text(), "old-secret");  // shown masked
        // An emptied Host must stay empty and not turn back into the "localhost" of a first start.
        // The password box is left alone to show that an untouched value survives OK.
        Edit(settings, 1020)->setText("");
        Edit(settings, 1021)->setText(" reader ");
        Edit(settings, 1023)->setText("shöp");
        // Each check box is set to the opposite of its first-start state, so a value that was
        // never stored would show up as the default.
        settings->findChild<QCheckBox*>("1025")->setChecked(false);
        settings->findChild<QCheckBox*>("1026")->setChecked(false);
        settings->findChild<QCheckBox*>("1027")->setChecked(true);
        QTest::keyClick(Edit(settings, 1023), Qt::Key_Return);  // Enter is OK
    });
    EXPECT_FALSE(ReadKeepDeletedCopy(DefaultProfilePath()));
    EXPECT_FALSE(ReadAskBeforeDelete(DefaultProfilePath()));
    EXPECT_TRUE(ReadAllowCascades(DefaultProfilePath()));
    // A second opening shows that the dialog itself reads the stored choices; it is left by
    // Cancel, so it stores nothing.
    WithSettingsDialog([](CSettingsDlg* settings) {
        EXPECT_FALSE(settings->findChild<QCheckBox*>("1025")->isChecked());
        EXPECT_FALSE(settings->findChild<QCheckBox*>("1026")->isChecked());
        EXPECT_TRUE(settings->findChild<QCheckBox*>("1027")->isChecked());
        settings->findChild<QPushButton*>("2")->click();
    });
    const ConnectionSettings stored = ReadConnectionSettings();
    EXPECT_EQ(stored.host, "");
    // The profile's own rules trim the blanks around a value when it is read back.
    EXPECT_EQ(stored.user, "reader");
    EXPECT_EQ(stored.password, "old-secret");
    EXPECT_EQ(stored.database, "shöp");
    const QByteArray profile = ProfileBytes();
    EXPECT_TRUE(profile.contains("Host=")) << profile.toStdString();
    // ReadConnectionSettings() has just returned this password, so the profile does hold it, but
    // not as plain text. The "Host=" check before it rules out an empty read, which would pass
    // here too.
    EXPECT_FALSE(profile.contains("old-secret"));
    EXPECT_FALSE(Control<QAbstractItemView>(IDC_LIST)->isEnabled());
}

// The window shows which database it works on; another Host, User or Database makes it forget what it
// read of the old one, as at the start, while another password alone keeps it.
TEST_F(SettingsTest, AnotherDatabaseEmptiesTheTreesAndTheCatalogAnotherPasswordDoesNot) {
    UseGateway("gateway.example", "reader", "secret", "shop");
    app->m_schema = MakeCatalog({{"orders", {{"id", "int(11)"}, {"customer_id", "int(11)"}}},
                                 {"customers", {{"id", "int(11)"}}}});
    dialog->FillTrees();
    auto* tree1 = Control<QTreeWidget>(IDC_TREE1);
    // Selecting a column sets m_field1, so that the loop can tell whether the selection was kept
    // or forgotten.
    tree1->setCurrentItem(tree1->topLevelItem(0)->child(1));
    ASSERT_NE(dialog->m_field1, NO_FIELD);
    struct Change {
        int box;
        const char* text;
        bool forgets;
        const char* caption;
    };
    // The order matters: the password change has to come first, while there are still two tables
    // to keep. After the Database change the trees and the catalog are empty.
    for (const Change& c : {Change{1022, "other-secret", false, "Keelwick - shop on gateway.example"},
                            Change{1023, "shop_copy", true, "Keelwick - shop_copy on gateway.example"}}) {
        SCOPED_TRACE(c.box);
        WithSettingsDialog([&c](CSettingsDlg* settings) {
            Edit(settings, c.box)->setText(c.text);
            settings->findChild<QPushButton*>("1")->click();
        });
        EXPECT_EQ(dialog->windowTitle(), c.caption);
        EXPECT_EQ(tree1->topLevelItemCount(), c.forgets ? 0 : 2);
        EXPECT_EQ(Control<QTreeWidget>(IDC_TREE2)->topLevelItemCount(), c.forgets ? 0 : 2);
        EXPECT_EQ(app->m_schema.GetTableCount(), c.forgets ? 0 : 2);
        EXPECT_EQ(dialog->m_field1 == NO_FIELD, c.forgets);
        EXPECT_EQ(Control<QPushButton>(IDC_CHECK)->isEnabled(), false);
    }
    // Relationships... has nothing to relate until Update has read the new database.
    MessageBoxRecorder boxes;
    Control<QPushButton>(IDC_RELATIONSHIPS)->click();
    // ASSERT, because the next line indexes the first box and must not run when none was recorded.
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, "Press Update to read the database first.");
}

TEST_F(SettingsTest, CancelAndEscStoreNothingAndLeaveTheResultsListAlone) {
    UseGateway("gateway.example", "reader", "secret", "shop");
    // Both ways out are compared with this one copy, since neither may change a byte of the
    // profile.
    const QByteArray before = ProfileBytes();
    Control<QAbstractItemView>(IDC_LIST)->setEnabled(true);
    for (bool escape : {false, true}) {
        WithSettingsDialog([escape](CSettingsDlg* settings) {
            // Host and password are both changed, so that a dialog that stored them anyway would
            // be noticed.
            Edit(settings, 1020)->setText("elsewhere.example");
            Edit(settings, 1022)->setText("changed");
            if (escape) {
                QTest::keyClick(settings, Qt::Key_Escape);
            } else {
                settings->findChild<QPushButton*>("2")->click();
            }
        });
        EXPECT_EQ(ProfileBytes(), before);
        EXPECT_TRUE(Control<QAbstractItemView>(IDC_LIST)->isEnabled());
    }
}

TEST_F(SettingsTest, AProfileThatCannotBeWrittenIsSaidAndTheDialogKeepsTheValues) {
    // The profile's folder is taken by a plain file, so nothing can be written there.
    const std::filesystem::path folder = std::filesystem::path(DefaultProfilePath()).parent_path();
    // Removes the profile together with its folder; the file then written in its place is closed
    // again before the dialog opens, as the stream is a temporary.
    std::filesystem::remove_all(folder);
    { std::ofstream(folder.string()) << "not a folder"; }
    Control<QAbstractItemView>(IDC_LIST)->setEnabled(true);
    MessageBoxRecorder boxes;
    bool stillOpen = false;
    WithSettingsDialog([&](CSettingsDlg* settings) {
        Edit(settings, 1020)->setText("gateway.example");
        settings->findChild<QPushButton*>("1")->click();
        // Has to be looked at while the dialog is still running, so the result is carried out in
        // stillOpen and checked afterwards.
        stillOpen = settings->isVisible() && Edit(settings, 1020)->text() == "gateway.example";
        // The failed OK left the dialog open; without this the click in WithSettingsDialog would
        // not return.
        settings->reject();
    });
    // Done before the assertions, since a failed ASSERT_EQ leaves the test at once and the plain
    // file would stay in the folder's place.
    std::filesystem::remove(folder);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].caption, "Error");
    EXPECT_TRUE(boxes.seen[0].text.startsWith("The settings could not be saved: "))
        << boxes.seen[0].text.toStdString();
    EXPECT_TRUE(Control<QAbstractItemView>(IDC_LIST)->isEnabled());
}

// The CA file is stored with the rest; one that cannot serve is said at OK, and the dialog stays open
// with what was typed, so that no HTTPS request later fails on it without a word.
TEST_F(SettingsTest, TheCaFileIsStoredAndOneThatCannotBeReadIsSaidAtOk) {
    const std::string folder = std::filesystem::path(DefaultProfilePath()).parent_path().string();
    // Holds just the PEM markers and a few characters between them, which is enough for OK to
    // accept it below.
    const std::string pem = folder + "/company-ca.pem";
    { std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"; }
    const std::string missing = folder + "/missing.pem";
    MessageBoxRecorder boxes;
    bool stillOpen = false;
    WithSettingsDialog([&](CSettingsDlg* settings) {
        // Two attempts in one opening: the missing file is refused and leaves the dialog open,
        // then the readable one is accepted in the same dialog and closes it.
        Edit(settings, 1024)->setText(QString::fromStdString(missing));
        settings->findChild<QPushButton*>("1")->click();
        stillOpen = settings->isVisible() && Edit(settings, 1024)->text() == QString::fromStdString(missing);
        Edit(settings, 1024)->setText(QString::fromStdString(pem));
        settings->findChild<QPushButton*>("1")->click();
    });
    EXPECT_TRUE(stillOpen);
    // One box for two presses of OK, so the readable file was accepted without a message.
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text.toStdString(),
              "The CA file " + missing + " cannot be read: No such file or directory.");
    EXPECT_EQ(ReadConnectionSettings().caFile, pem);

    WithSettingsDialog([&](CSettingsDlg* settings) {
        EXPECT_EQ(Edit(settings, 1024)->text().toStdString(), pem);
        Edit(settings, 1024)->clear();
        settings->findChild<QPushButton*>("1")->click();
    });
    EXPECT_EQ(ReadConnectionSettings().caFile, "");
    // The line end belongs to the search: "CAFile=" alone would also match a line that still had a
    // path.
    EXPECT_TRUE(ProfileBytes().contains("CAFile=\n")) << ProfileBytes().toStdString();
}

// Checks the rule twice for each host: in the static function and in the open dialog, where the
// label and the height must follow the typing without OK.
TEST_F(SettingsTest, WarnsUnderTheBoxesWhenThePasswordWouldTravelInClear) {
    struct Case {
        const char* host;
        bool warns;
    };
    const Case cases[] = {
        {"example.org", true},     {"http://example.org:8080", true},
        {"10.0.0.5", true},        {"https://example.org", false},
        {"localhost", false},      {"LOCALHOST:8080", false},
        {"127.0.0.1:8080", false}, {"127.1.2.3", false},
        {"[::1]:80", false},       {"", false},
        {"not a host", false},
    };
    std::filesystem::remove(DefaultProfilePath());
    CSettingsDlg settings(dialog.get());
    // Needed for the checks below: isVisible() is false for a child as long as its window is
    // hidden, whatever the label's own state.
    settings.show();
    const DialogUnits du(settings.font());
    auto* warning = settings.findChild<QLabel*>("httpWarning");
    ASSERT_NE(warning, nullptr);
    EXPECT_FALSE(warning->isVisible());  // "localhost" at first start
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(CSettingsDlg::SendsPasswordInClear(c.host), c.warns);
        Edit(&settings, 1020)->setText(c.host);
        EXPECT_EQ(warning->isVisible(), c.warns);
        // The warning adds 23 units, from 237 to 260. Since hosts without a warning follow those
        // with one, the loop also shows the dialog shrinking back.
        EXPECT_EQ(settings.height(), c.warns ? du.Y(260) : du.Y(237));
    }
    // The last case in the table has no warning, so it is brought back for the text checks and the
    // picture.
    Edit(&settings, 1020)->setText("example.org");
    EXPECT_TRUE(warning->text().contains("unencrypted"));
    EXPECT_FALSE(warning->accessibleName().isEmpty());
    Snapshot(&settings, "settings-http-warning");
}

// A profile that another user can write could send the password to their server: the application says so
// when it starts, and Update refuses to send anything.
TEST_F(SettingsTest, AProfileOthersCanWriteIsSaidAtStartAndOnUpdate) {
    ScriptedHttpServer server;
    UseGateway(server.HostSetting());
    const std::string profile = DefaultProfilePath();
    // The profile has to exist by now for chmod to succeed. The mode is set this way because the
    // umask does not apply to chmod, as it would when a file is created.
    ASSERT_EQ(::chmod(profile.c_str(), 0666), 0);
    const QString said = QStringLiteral("The profile %1 can be written by others (mode 0666)")
                             .arg(QString::fromStdString(profile));

    MessageBoxRecorder boxes;
    // Set up before InitInstance(), which shows modal windows and returns only once they are
    // closed. It waits until the error has been recorded and then ends the modal dialog that is
    // active.
    WhenTrue([&] { return !boxes.seen.isEmpty() && QApplication::activeModalWidget() != nullptr; },
             [] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->done(0); }, "error at start");
    app->InitInstance();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].caption, "Error");
    EXPECT_TRUE(boxes.seen[0].text.startsWith(said)) << boxes.seen[0].text.toStdString();
    EXPECT_TRUE(boxes.seen[0].text.endsWith(QStringLiteral("chmod 600 %1").arg(QString::fromStdString(profile))));

    // Makes the fixture's window the main window again after InitInstance(), before its Update
    // button is used; the same is done after the second start.
    app->SetMainWnd(dialog.get());
    Control<QPushButton>(IDC_UPDATE)->click();
    ASSERT_EQ(boxes.seen.size(), 2);
    EXPECT_EQ(boxes.seen[1].caption, "Update");
    EXPECT_TRUE(boxes.seen[1].text.contains(said)) << boxes.seen[1].text.toStdString();
    // The server counts connections, so zero shows that Update stopped before it even connected,
    // not merely before it sent the password.
    EXPECT_EQ(server.ConnectionCount(), 0);

    // A private profile says nothing at start.
    ASSERT_EQ(::chmod(profile.c_str(), 0600), 0);
    // This time the condition cannot include a recorded message, as none is expected; an active
    // modal window is enough.
    WhenTrue([] { return QApplication::activeModalWidget() != nullptr; },
             [] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->done(0); }, "quiet start");
    app->InitInstance();
    // The recorder still holds the two earlier boxes, so an unchanged count of 2 means the second
    // start added none.
    EXPECT_EQ(boxes.seen.size(), 2);
    app->SetMainWnd(dialog.get());
}

}  // namespace

// What the main window keeps between runs: its own profile section beside the connection settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "settings/WindowState.h"
#include "settings/ProfileTestFolder.h"

namespace {

class WindowStateTest : public ProfileTestFolder {};

TEST_F(WindowStateTest, WritesItsOwnSectionAndLeavesTheConnectionKeysByteForByte) {
    const std::string profile = Path("Keelwick/Keelwick.INI");
    std::string error;
    WindowState state;
    state.geometry = "AdnQywADAAA=";
    state.typeFilter = 5;
    state.listColumns = "AAAA";
    state.table1 = "orders";
    state.field1 = "customer_id";
    state.table2 = "customers";
    state.field2 = "id";
    // No folder yet: it is made private, as for the connection settings.
    ASSERT_TRUE(WriteWindowState(state, profile, error)) << error;
    EXPECT_EQ(Mode(Path("Keelwick")), 0700u);

    // The CRLF line ends, the blanks around the equals sign and the one after the host would be
    // lost if the profile were parsed and printed afresh, so the prefix comparison below catches
    // any such tidying.
    const std::string connection = "; kept\r\n[Connection]\r\nHost = example.org \r\nUser=admin\r\n";
    // The section written above now follows the connection text, so the second write meets an
    // existing section and must update it in place of creating the first one.
    WriteFile(profile, connection + ReadFile(profile));
    state.typeFilter = 0;
    state.field2 = "code";
    ASSERT_TRUE(WriteWindowState(state, profile, error)) << error;
    EXPECT_EQ(ReadFile(profile).substr(0, connection.size()), connection);

    // The geometry ends in an equals sign, the character that also parts key from value, so
    // reading it back whole shows that the value is not cut there. The filter must come back as
    // the 0 just written, not as the earlier 5.
    const WindowState back = ReadWindowState(profile);
    EXPECT_EQ(back.geometry, state.geometry);
    EXPECT_EQ(back.typeFilter, 0);
    EXPECT_EQ(back.listColumns, "AAAA");
    EXPECT_EQ(back.table1, "orders");
    EXPECT_EQ(back.field1, "customer_id");
    EXPECT_EQ(back.table2, "customers");
    EXPECT_EQ(back.field2, "code");
}

TEST_F(WindowStateTest, AMissingProfileOrAFilterThisProgramDidNotWriteGivesNothing) {
    EXPECT_FALSE(ReadWindowState(Path("missing.INI")).typeFilter);
    EXPECT_EQ(ReadWindowState(Path("missing.INI")).geometry, "");
    // Numbers out of range, a word, a number with text behind it and an empty value: "3x" must not
    // pass as 3. Table1 comes after the bad line and must still be read, so one bad value does not
    // cost the rest of the section.
    for (const char* filter : {"8", "-1", "x", "3x", ""}) {
        SCOPED_TRACE(filter);
        WriteFile(Path("p.INI"), std::string("[window]\ntypefilter=") + filter + "\nTable1=t\n");
        const WindowState state = ReadWindowState(Path("p.INI"));
        EXPECT_FALSE(state.typeFilter);
        EXPECT_EQ(state.table1, "t");
    }
}

TEST_F(WindowStateTest, ABadValueOrAProfileOthersCanWriteIsRefusedAndTheFileLeftAsItWas) {
    const std::string profile = Path("p.INI");
    WriteFile(profile, "[Connection]\nHost=h\n");
    // Without this the umask would decide the mode, and the write could be refused for the
    // permissions instead of for the value under test.
    ASSERT_EQ(::chmod(profile.c_str(), 0600), 0);
    WindowState state;
    // A line feed inside a value would end its line in the profile, and "lines" would stand there
    // as a line of its own.
    state.table1 = "two\nlines";
    std::string error;
    EXPECT_FALSE(WriteWindowState(state, profile, error));
    EXPECT_NE(error, "");
    EXPECT_EQ(ReadFile(profile), "[Connection]\nHost=h\n");

    // Made private again by the rewrite, it would no longer show that others could have changed it.
    ASSERT_EQ(::chmod(profile.c_str(), 0666), 0);
    // A valid name again, so that the file's mode is the only reason left to refuse.
    state.table1 = "orders";
    EXPECT_FALSE(WriteWindowState(state, profile, error));
    EXPECT_NE(error.find("can be written by others"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(profile), "[Connection]\nHost=h\n");
    EXPECT_EQ(Mode(profile), 0666u);
}

}  // namespace

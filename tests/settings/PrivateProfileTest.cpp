/*
 * Checks the INI layer in two stages. FindProfileValue and RewriteProfileText work on text alone
 * and are tested with tables of input and expected output. WriteProfileStrings and
 * ReadProfileString add the file: locking, refusal of bad input, modes, symbolic links and
 * unreadable paths, each tried in a test folder. A write reads the old text, changes the lines of
 * the given keys and replaces the file, so the text rules tested first decide what the file tests
 * find on disk.
 */
#include "settings/PrivateProfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "ProfileTestFolder.h"

namespace {

// In expected, nullopt means that the key was not found, while an empty string means that it was
// found with an empty value. Callers use the difference to decide on a default.
struct FindCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

TEST(ProfileRead, FindsValuesByTheProfileRules) {
    // The search stays in the first section of the name: with User in [Connection] and Host in a
    // later [connection], Host is not found. Blanks are trimmed at the ends and not inside, so " a
    // b " gives "a b". The value starts after the first equals sign, so "Password=a=b;c" gives
    // "a=b;c". A CR at the end of the text is dropped even without its LF.
    const FindCase cases[] = {
        {"plain", "[Connection]\nHost=example.org\n", "Connection", "Host", "example.org"},
        {"names ignore case", "[cOnNeCtIoN]\nhOST=a\n", "Connection", "Host", "a"},
        {"blanks around names and value", " \t[ Connection ]\t\n \tHost \t=\t a b \t\n", "Connection", "Host",
         "a b"},
        {"CR LF line ends", "[Connection]\r\nHost=a\r\nUser=b\r\n", "Connection", "Host", "a"},
        {"CR LF on the last line without LF", "[Connection]\r\nUser=b\r", "Connection", "User", "b"},
        {"byte order mark before the first section", "\xEF\xBB\xBF[Connection]\nHost=a\n", "Connection",
         "Host", "a"},
        {"empty value is a value", "[Connection]\nHost=\n", "Connection", "Host", ""},
        {"first section of a name wins", "[Connection]\nUser=u\n[connection]\nHost=late\n", "Connection",
         "Host", std::nullopt},
        {"first key of a name wins", "[Connection]\nHost=first\nHOST=second\n", "Connection", "Host",
         "first"},
        {"key of another section is not taken", "[Other]\nHost=x\n[Connection]\nUser=u\n", "Connection",
         "Host", std::nullopt},
        {"lines before any section are ignored", "Host=stray\n[Connection]\n", "Connection", "Host",
         std::nullopt},
        {"comment is not a key", "[Connection]\n;Host=commented\n", "Connection", "Host", std::nullopt},
        {"line without = is not a key", "[Connection]\nHost\n", "Connection", "Host", std::nullopt},
        {"value keeps = and ;", "[Connection]\nPassword=a=b;c\n", "Connection", "Password", "a=b;c"},
        {"a prefix of the name is another name", "[Connection]\nHostname=x\n", "Connection", "Host",
         std::nullopt},
        {"section header with text after ]", "[Connection] ; main\nHost=a\n", "Connection", "Host", "a"},
        {"missing section", "[Other]\nHost=a\n", "Connection", "Host", std::nullopt},
        {"empty text", "", "Connection", "Host", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindProfileValue(c.text, c.section, c.key), c.expected) << c.name;
    }
}

TEST(ProfileRead, LongValuesAreCutTo4095BytesButNotInsideACharacter) {
    const std::string ascii(5000, 'h');
    EXPECT_EQ(FindProfileValue("[S]\nK=" + ascii + "\n", "S", "K"), ascii.substr(0, 4095));

    // 4094 ASCII bytes, then a two-byte character that straddles the limit: it is dropped whole.
    const std::string straddling = std::string(4094, 'a') + "\xC3\xA9" + "tail";
    // The two bytes of the character sit at offsets 4094 and 4095. A cut after 4095 bytes would
    // keep the first and lose the second, so the cut moves back by one and 4094 bytes remain.
    EXPECT_EQ(FindProfileValue("[S]\nK=" + straddling + "\n", "S", "K"), std::string(4094, 'a'));

    // Bytes that are not UTF-8 are cut at the limit itself.
    const std::string latin1(5000, '\xE9');
    // In UTF-8 the byte E9 opens a character of three bytes, but here another E9 follows where a
    // continuation byte would have to stand. There is no whole character to protect, so the cut
    // does not move back.
    EXPECT_EQ(FindProfileValue("[S]\nK=" + latin1 + "\n", "S", "K")->size(), 4095u);
}

// before and after hold the whole text of the file, so a change to a line that no entry names
// shows up as a failure too.
struct RewriteCase {
    const char* name;
    std::string before;
    std::vector<ProfileEntry> entries;
    std::string after;
};

TEST(ProfileRewrite, ChangesOnlyTheLinesOfTheKeys) {
    // A key that exists keeps its place and its spelling but loses the blanks: "  host = old  "
    // becomes "host=new". A missing key goes after the section's last key, or right after the
    // header if there is none, so a comment that leads into the next section stays with it. New
    // lines take the line ends of the file, and a new section is set off by a blank line.
    const RewriteCase cases[] = {
        {"new file", "", {{"Host", "h"}, {"User", "u"}}, "[Connection]\nHost=h\nUser=u\n"},
        {"key replaced in place, file spelling kept",
         "; top\n[connection]\n  host = old  \nOther=1\n",
         {{"Host", "new"}},
         "; top\n[connection]\nhost=new\nOther=1\n"},
        {"missing key after the last key of the section, before a trailing comment and blank lines",
         "[Connection]\nHost=h\n; about Next\n\n[Next]\nA=1\n",
         {{"User", "u"}},
         "[Connection]\nHost=h\nUser=u\n; about Next\n\n[Next]\nA=1\n"},
        {"missing keys in the order given",
         "[Connection]\nDatabase=d\n",
         {{"Host", "h"}, {"User", "u"}},
         "[Connection]\nDatabase=d\nHost=h\nUser=u\n"},
        {"empty section gets the key right after its header",
         "[Connection]\n\n[Next]\n",
         {{"Host", "h"}},
         "[Connection]\nHost=h\n\n[Next]\n"},
        {"missing section at the end, after a blank line",
         "[Other]\nA=1\n",
         {{"Host", "h"}},
         "[Other]\nA=1\n\n[Connection]\nHost=h\n"},
        {"file without a final line end",
         "[Other]\nA=1",
         {{"Host", "h"}},
         "[Other]\nA=1\n\n[Connection]\nHost=h\n"},
        {"last key without a final line end",
         "[Connection]\nHost=h",
         {{"User", "u"}},
         "[Connection]\nHost=h\nUser=u\n"},
        {"CR LF file stays CR LF",
         "[Connection]\r\nHost=old\r\n[Other]\r\nA=1\r\n",
         {{"Host", "h"}, {"User", "u"}},
         "[Connection]\r\nHost=h\r\nUser=u\r\n[Other]\r\nA=1\r\n"},
        {"byte order mark kept",
         "\xEF\xBB\xBF[Connection]\nHost=old\n",
         {{"Host", "h"}},
         "\xEF\xBB\xBF[Connection]\nHost=h\n"},
        {"only the first of two sections of the name is changed",
         "[Connection]\nHost=a\n[CONNECTION]\nHost=b\n",
         {{"Host", "h"}, {"User", "u"}},
         "[Connection]\nHost=h\nUser=u\n[CONNECTION]\nHost=b\n"},
        {"only the first of two keys of the name is changed",
         "[Connection]\nHost=a\nHost=b\n",
         {{"Host", "h"}},
         "[Connection]\nHost=h\nHost=b\n"},
        {"commented key and lines before the first section are left alone",
         "Host=stray\n[Connection]\n;Host=old\n",
         {{"Host", "h"}},
         "Host=stray\n[Connection]\nHost=h\n;Host=old\n"},
        {"empty value written as empty", "[Connection]\nHost=h\n", {{"Host", ""}}, "[Connection]\nHost=\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RewriteProfileText(c.before, "Connection", c.entries), c.after) << c.name;
    }
}

TEST(ProfileRewrite, WrittenValuesReadBack) {
    // Host is replaced and the other two are added. "[Other]" and ";d" would be a section and a
    // comment at the start of a line; behind "User=" and "Database=" they are plain values.
    const std::string text =
        RewriteProfileText("[Connection]\nHost=x\n", "Connection",
                           {{"Host", "a=b ; [c]"}, {"User", "[Other]"}, {"Database", ";d"}});
    EXPECT_EQ(FindProfileValue(text, "Connection", "Host"), "a=b ; [c]");
    EXPECT_EQ(FindProfileValue(text, "Connection", "User"), "[Other]");
    EXPECT_EQ(FindProfileValue(text, "Connection", "Database"), ";d");
}

// A file whose last line ends in a CR without its LF: whatever is written after that line must still
// read back, in the file's own line ends.
TEST(ProfileRewrite, ALoneCrAtTheEndEndsItsLine) {
    // The lone CR is completed to CR LF before anything is added. If the new line followed it
    // directly, "[Connection]\rHost=h" would be a single line and Host would not be found. The CR
    // also marks the file as CR LF, so the added lines end that way.
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"section line", "[Connection]\r", "[Connection]\r\nHost=h\r\nUser=u\r\n"},
        {"key line", "[Connection]\r\nHost=old\r", "[Connection]\r\nHost=h\r\nUser=u\r\n"},
        {"other section", "[Other]\r", "[Other]\r\n\r\n[Connection]\r\nHost=h\r\nUser=u\r\n"},
    };
    for (const auto& c : cases) {
        const std::string text = RewriteProfileText(c.before, "Connection", {{"Host", "h"}, {"User", "u"}});
        EXPECT_EQ(text, c.after) << c.name;
        EXPECT_EQ(FindProfileValue(text, "Connection", "Host"), "h") << c.name;
        EXPECT_EQ(FindProfileValue(text, "Connection", "User"), "u") << c.name;
    }
}

using ProfileWrite = ProfileTestFolder;

// Two programs that save at the same time must not lose each other's keys: every write reads the file,
// changes it and replaces it, so without a lock the later replacement drops what the earlier one added.
TEST_F(ProfileWrite, WritersInTwoProcessesKeepEachOthersKeys) {
    const std::string profile = Path("Keelwick.INI");
    constexpr int kWrites = 300;
    // Adds one new key per call, A0 to A299 or B0 to B299. The two ranges do not overlap, so a key
    // absent at the end was lost and not overwritten.
    const auto writer = [&](char prefix) {
        for (int i = 0; i < kWrites; ++i) {
            std::string error;
            if (!WriteProfileStrings(profile, "Connection", {{prefix + std::to_string(i), "v"}}, error)) {
                return false;
            }
        }
        return true;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it does not run the rest of the test or its clean-up,
    // which belong to the parent. Its exit status carries the result of its writes.
    if (child == 0) {
        ::_exit(writer('B') ? 0 : 1);
    }
    const bool parentOk = writer('A');
    int status = 0;
    // Waits before parentOk is checked, so the child is collected even if the parent's writes
    // failed, and the file is read after both writers are done.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(parentOk);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string text = ReadFile(profile);
    int lost = 0;
    for (const char prefix : {'A', 'B'}) {
        for (int i = 0; i < kWrites; ++i) {
            lost += FindProfileValue(text, "Connection", prefix + std::to_string(i)) ? 0 : 1;
        }
    }
    EXPECT_EQ(lost, 0) << "of " << 2 * kWrites << " keys";
}

// Anyone who can open the profile's folder could hold a lock on it and freeze every save. The lock is a file
// of the user's own, private to them, and a save that cannot get it gives up after its time-out and says so.
TEST_F(ProfileWrite, ALockHeldElsewhereEndsInATimeOutNotAHang) {
    const std::string profile = Path("Keelwick.INI");
    // The save runs on a thread of its own so that the test can limit its wait. The destructor of
    // a future from std::async blocks until the task ends, which is why a held lock is released
    // before an assertion can leave the test.
    const auto saveInTheBackground = [&](std::chrono::milliseconds wait) {
        return std::async(std::launch::async, [&profile, wait] {
            std::string error;
            const bool saved = WriteProfileStrings(profile, "Connection", {{"Host", "h"}}, error, wait);
            return std::make_pair(saved, error);
        });
    };
    // Five seconds lie between the two time-outs used below: a save stuck for its full 60 seconds
    // counts as hanging, while one that gives up after 300 ms is ready in time.
    const auto waitFor = [](auto& save) { return save.wait_for(std::chrono::seconds(5)); };

    // A lock on the folder (what anyone allowed to list it could take) no longer stops a save.
    const int folderFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    ASSERT_EQ(::flock(folderFd, LOCK_EX), 0);
    auto pastFolderLock = saveInTheBackground(std::chrono::seconds(60));
    const bool finished = waitFor(pastFolderLock) == std::future_status::ready;
    ::close(folderFd);  // lets a save that hangs on it end, so the test itself ends
    ASSERT_TRUE(finished) << "the save waits on a lock of the folder";
    const auto [saved, saveError] = pastFolderLock.get();
    EXPECT_TRUE(saved) << saveError;

    const std::string lockPath = Path(".Keelwick.INI.lock");
    // The lock file is still there after the save has ended, so it can be checked here and opened
    // below without being created.
    EXPECT_EQ(Mode(lockPath), 0600u);
    // Another program of the user that is saving right now: the save waits its time-out, then says why.
    const int held = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file, not to the process. This descriptor therefore blocks
    // the save's own open of the same file, just as another program would.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto blocked = saveInTheBackground(std::chrono::milliseconds(300));
    const bool gaveUp = waitFor(blocked) == std::future_status::ready;
    ::close(held);
    ASSERT_TRUE(gaveUp);
    const auto [blockedSaved, blockedError] = blocked.get();
    EXPECT_FALSE(blockedSaved);
    EXPECT_EQ(blockedError, "The profile " + profile + " is being saved by another program (it holds " +
                                lockPath + "); nothing was saved. Try again in a moment.");
    EXPECT_EQ(FindProfileValue(ReadFile(profile), "Connection", "Host"), "h");

    // A lock file that is not the user's (planted where others may write) is not used.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(lockPath.c_str(), 65534, 65534), 0);
        std::string error;
        // Tries to write x, so that a save that went through would show against the h already in
        // the file.
        EXPECT_FALSE(WriteProfileStrings(profile, "Connection", {{"Host", "x"}}, error));
        EXPECT_NE(error.find("The lock file " + lockPath + " belongs to user id 65534, not to you"),
                  std::string::npos)
            << error;
        EXPECT_EQ(FindProfileValue(ReadFile(profile), "Connection", "Host"), "h");
    }
}

TEST_F(ProfileWrite, RefusesWhatWouldBreakTheFileAndLeavesItUntouched) {
    struct Refused {
        const char* name;
        std::string section;
        ProfileEntry entry;
    };
    // Each text would change the structure of the file: a line break starts a new line, an equals
    // sign ends the key early, a leading semicolon makes a comment and a bracket closes the
    // section name. A key of blanks counts as empty. The NUL case gives its length, since the
    // string would otherwise end after a.
    const Refused cases[] = {
        {"LF in value", "Connection", {"Host", "a\nHost=evil"}},
        {"CR in value", "Connection", {"Host", "a\r[Other]"}},
        {"NUL in value", "Connection", {"Host", std::string("a\0b", 3)}},
        {"= in key", "Connection", {"Ho=st", "a"}},
        {"empty key", "Connection", {"  ", "a"}},
        {"comment key", "Connection", {";Host", "a"}},
        {"] in section", "Conn]ection", {"Host", "a"}},
        {"LF in section", "Conn\nection", {"Host", "a"}},
    };
    const std::string path = Path("p.ini");
    const std::string original = "[Connection]\nHost=kept\n";
    WriteFile(path, original);
    for (const auto& c : cases) {
        std::string error;
        // The good entry comes first, so this also shows that a write is all or nothing: User must
        // not be saved when the entry after it is refused.
        EXPECT_FALSE(WriteProfileStrings(path, c.section, {{"User", "fine"}, c.entry}, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(ReadFile(path), original) << c.name;
    }
    // The one entry is p.ini itself. There is no lock file either, although a save that goes
    // through leaves one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1)
        << "no temporary file left";
}

TEST_F(ProfileWrite, WritesFileWithMode0600AndTightensAnOpenOne) {
    const std::string path = Path("p.ini");
    std::string error;
    ASSERT_TRUE(WriteProfileStrings(path, "S", {{"K", "v"}}, error)) << error;
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(ReadProfileString(path, "S", "K"), "v");

    ::chmod(path.c_str(), 0644);
    // The second write changes the value as well, so the check of the mode is made on a file that
    // was really saved again.
    ASSERT_TRUE(WriteProfileStrings(path, "S", {{"K", "w"}}, error)) << error;
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(ReadProfileString(path, "S", "K"), "w");
}

TEST_F(ProfileWrite, FollowsASymbolicLinkInsteadOfReplacingIt) {
    const std::string real = Path("real.ini");
    const std::string link = Path("link.ini");
    WriteFile(real, "[Other]\nA=1\n");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    std::string error;
    ASSERT_TRUE(WriteProfileStrings(link, "S", {{"K", "v"}}, error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The text arrives in the target, with the new section after a blank line. Replacing the link
    // itself would have left real.ini as it was.
    EXPECT_EQ(ReadFile(real), "[Other]\nA=1\n\n[S]\nK=v\n");
}

TEST_F(ProfileWrite, FailsWithoutHarmWhenTheFileCannotBeRead) {
    // A folder where the file should be: it cannot be read (even by root), so its content cannot be kept.
    const std::string path = Path("p.ini");
    std::filesystem::create_directory(path);
    std::string error;
    EXPECT_FALSE(WriteProfileStrings(path, "S", {{"K", "v"}}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(ReadProfileString(path, "S", "K"), std::nullopt);
    // A missing file reads like an unreadable one, without a value. Writing tells them apart: a
    // missing file is created, an unreadable one is an error.
    EXPECT_EQ(ReadProfileString(Path("missing.ini"), "S", "K"), std::nullopt);

    // WriteProfileStrings does not make the folders above the file; MakePrivateFolder does that.
    EXPECT_FALSE(WriteProfileStrings(Path("no/such/folder/p.ini"), "S", {{"K", "v"}}, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(ProfileWrite, MakesPrivateFoldersWithTheirParents) {
    const std::string folder = Path("a/b/c");
    std::string error;
    ASSERT_TRUE(MakePrivateFolder(folder, error)) << error;
    // The parents made on the way get the private mode too, not just the last folder.
    EXPECT_EQ(Mode(Path("a")), 0700u);
    EXPECT_EQ(Mode(Path("a/b")), 0700u);
    EXPECT_EQ(Mode(folder), 0700u);
    // A plain file stands where a parent folder would be needed, so nothing can be made below it.
    WriteFile(Path("file"), "");
    EXPECT_FALSE(MakePrivateFolder(Path("file/sub"), error));
}

TEST(ProfilePath, FolderOfPath) {
    // The result can be used as a folder in each case: a bare file name and an empty path give
    // ".", a file in the root gives "/" and not an empty string, and a doubled slash leaves none
    // at the end.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c.ini", "/a/b"}, {"/a//c.ini", "/a"}, {"/c.ini", "/"},
        {"c.ini", "."},         {"a/c.ini", "a"},    {"", "."},
    };
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(FolderOfPath(path), folder) << path;
    }
}

}  // namespace

/*
 * Saves and reads connection settings through real files in a test folder, and checks both the
 * values that come back and the bytes, modes and owners left on disk. Most cases write a profile,
 * spoil it or the secret.key beside it, then read again: a password that cannot be opened must
 * come back empty with a reason, and a refused save must leave the old profile as it was. The
 * first class works on an explicit profile path; the second redirects HOME and XDG_CONFIG_HOME to
 * test the default path. File modes matter throughout, because a profile or key with the wrong
 * mode or owner is refused.
 */
#include "settings/ConnectionSettings.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

#include "ProfileTestFolder.h"
#include "settings/PasswordProtection.h"
#include "settings/PrivateProfile.h"

namespace {

// Obviously not a real secret; still compared with EXPECT_TRUE so that no password ends up in test output.
const std::string TEST_PASSWORD = "test-password-not-secret";

// Returns a plain bool, so that a failed EXPECT_TRUE around it does not print the fields, the
// password among them.
bool SameSettings(const ConnectionSettings& a, const ConnectionSettings& b) {
    return a.host == b.host && a.user == b.user && a.password == b.password && a.database == b.database;
}

// Gives each test a profile path in a private folder of its own. The profile itself is not created
// here, so a test starts without one unless it writes it.
class ConnectionSettingsTest : public ProfileTestFolder {
  protected:
    void SetUp() override {
        ProfileTestFolder::SetUp();
        m_profile = Path("Keelwick/Keelwick.INI");
        // The mode create_directory gives depends on the umask: with 002 the folder would be 0775,
        // and a profile in a folder its group can write is refused. The chmod after it makes the
        // mode the same everywhere.
        std::filesystem::create_directory(Path("Keelwick"));
        ::chmod(Path("Keelwick").c_str(), 0700);
    }
    std::string KeyFile() const { return Path("Keelwick/secret.key"); }
    // The value as it stands in the file, still protected. A missing key gives the same empty text
    // as an empty value.
    std::string StoredPassword() const {
        return ReadProfileString(m_profile, "Connection", "Password").value_or("");
    }

    std::string m_profile;
};

// Tries a missing file, a missing folder and then a folder in the file's place, in that order,
// because the last one occupies m_profile.
TEST_F(ConnectionSettingsTest, MissingOrUnreadableProfileGivesTheDefaults) {
    const ConnectionSettings defaults{"localhost", "", "", ""};
    EXPECT_TRUE(SameSettings(ReadConnectionSettings(m_profile), defaults));
    EXPECT_TRUE(SameSettings(ReadConnectionSettings(Path("no/such/folder/Keelwick.INI")), defaults));

    std::filesystem::create_directory(m_profile);  // unreadable as a file, even for root
    EXPECT_TRUE(SameSettings(ReadConnectionSettings(m_profile), defaults));
}

TEST_F(ConnectionSettingsTest, KeysThatExistWinOverDefaultsEvenWhenEmpty) {
    struct Case {
        const char* name;
        std::string text;
        ConnectionSettings expected;
    };
    // A default applies to a key that is absent, not to one that is empty: "Host=" gives "", while
    // a section without Host gives "localhost". The last case mixes blanks inside the brackets,
    // tabs around the names and an empty first line.
    const Case cases[] = {
        {"empty Host is empty, not localhost", "[Connection]\nHost=\n", {"", "", "", ""}},
        {"other section only", "[Other]\nHost=x\n", {"localhost", "", "", ""}},
        {"missing Host keeps its default", "[Connection]\nUser=u\nDatabase=d\n", {"localhost", "u", "", "d"}},
        {"names in any case, blanks and CR LF",
         "\r\n[ CONNECTION ]\r\n\thost = example.org \r\n user\t=\tadmin\r\nDATABASE=shop \r\n",
         {"example.org", "admin", "", "shop"}},
    };
    for (const auto& c : cases) {
        WriteFile(m_profile, c.text);
        EXPECT_TRUE(SameSettings(ReadConnectionSettings(m_profile), c.expected)) << c.name;
    }
}

TEST_F(ConnectionSettingsTest, SavedSettingsReadBack) {
    // The password with outer blanks must come back whole, although plain values lose theirs on
    // read: it is stored in its protected form, where the blanks are not at the ends of the line's
    // value. The same form hides the "=", ";" and "[x]" of the second case from the profile's
    // syntax.
    const ConnectionSettings cases[] = {
        {"example.org", "admin", TEST_PASSWORD, "shop"},
        {"https://example.org:8443", "ü-user", "pass with = and ; and [x]", "db_ü"},
        {"", "", "", ""},
        {"h", "u", "  test password with outer blanks  ", "d"},
    };
    for (const auto& settings : cases) {
        // ASSERT stops here on a failed save; otherwise the read below would compare against the
        // settings of the round before.
        ASSERT_TRUE(WriteConnectionSettings(settings, m_profile));
        EXPECT_TRUE(SameSettings(ReadConnectionSettings(m_profile), settings)) << settings.host;
    }
}

TEST_F(ConnectionSettingsTest, OuterBlanksOfPlainValuesAreDroppedOnRead) {
    ASSERT_TRUE(WriteConnectionSettings({"  example.org\t", " u ", "", " d "}, m_profile));
    EXPECT_TRUE(SameSettings(ReadConnectionSettings(m_profile), {"example.org", "u", "", "d"}));
}

// The cut happens on read, not on save. The user is checked as well, since the 905 characters left
// over must not disturb the keys after Host.
TEST_F(ConnectionSettingsTest, ValueOf5000CharactersReadsBackAs4095) {
    const std::string longHost(5000, 'h');
    ASSERT_TRUE(WriteConnectionSettings({longHost, "u", "", "d"}, m_profile));
    const auto read = ReadConnectionSettings(m_profile);
    EXPECT_EQ(read.host, longHost.substr(0, 4095));
    EXPECT_EQ(read.user, "u");
}

TEST_F(ConnectionSettingsTest, PasswordTooLongToReadBackIsRefused) {
    // The stored form of a password grows by a third; one that would be cut on read is not written at all.
    const std::string fits(3000, 'p');
    // Base64 makes 4 characters of every 3 bytes, so 3000 bytes take 4000 characters. That leaves
    // 95 of the 4095 that can be read back for the prefix and what the protection adds.
    ASSERT_TRUE(WriteConnectionSettings({"h", "u", fits, "d"}, m_profile));
    EXPECT_TRUE(ReadConnectionSettings(m_profile).password == fits);

    const std::string before = ReadFile(m_profile);
    std::string error;
    // 3100 bytes need 1034 Base64 groups, which is 4136 characters and over the limit of 4095
    // before the prefix is counted. The save must report this and leave the earlier profile, with
    // its working password, unchanged.
    EXPECT_FALSE(WriteConnectionSettings({"h", "u", std::string(3100, 'p'), "d"}, m_profile, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(m_profile), before);
}

TEST_F(ConnectionSettingsTest, PlainPasswordIsUsedAndTheNextSaveProtectsIt) {
    WriteFile(m_profile, "[Connection]\nHost=h\nPassword=" + TEST_PASSWORD + "\n");
    auto settings = ReadConnectionSettings(m_profile);
    EXPECT_TRUE(settings.password == TEST_PASSWORD);

    ASSERT_TRUE(WriteConnectionSettings(settings, m_profile));
    const std::string saved = ReadFile(m_profile);
    // Searches the whole file and not just the Password key, so a plain line left behind next to
    // the protected one would be found too.
    EXPECT_EQ(saved.find(TEST_PASSWORD), std::string::npos)
        << "the password is still in the file in plain text";
    EXPECT_TRUE(IsProtectedPassword(StoredPassword()));
    EXPECT_EQ(Mode(KeyFile()), 0600u);
    EXPECT_TRUE(ReadConnectionSettings(m_profile).password == TEST_PASSWORD);
}

// Two saves of the same password with the same key must give different stored values, or equal
// passwords could be recognised by their stored form. The later value still opens.
TEST_F(ConnectionSettingsTest, EverySaveUsesAFreshNonce) {
    ASSERT_TRUE(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}, m_profile));
    const std::string first = StoredPassword();
    ASSERT_TRUE(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}, m_profile));
    EXPECT_NE(StoredPassword(), first);
    EXPECT_TRUE(ReadConnectionSettings(m_profile).password == TEST_PASSWORD);
}

TEST_F(ConnectionSettingsTest, SaveKeepsEveryOtherLineByteForByte) {
    const std::string fixtures = std::string(KEELWICK_FIXTURES) + "/profile/";
    // Works on a copy, so that the save changes the test folder's file and not the one in the
    // fixtures.
    WriteFile(m_profile, ReadFile(fixtures + "hand-edited.INI"));
    const auto before = ReadConnectionSettings(m_profile);
    EXPECT_EQ(before.host, "old.example.org");
    EXPECT_EQ(before.user, "olduser");
    EXPECT_TRUE(before.password == "plain-test-password");

    ASSERT_TRUE(WriteConnectionSettings({"new.example.org", "newuser", TEST_PASSWORD, "newdb"}, m_profile));
    const std::string saved = ReadFile(m_profile);
    // The protected value differs on every save, so it is masked before the comparison with the
    // expected file. The pattern also demands the kwk1: prefix and the CR LF: a value in another
    // form stays unmasked and fails the comparison.
    const std::regex protectedValue("Password=kwk1:[A-Za-z0-9+/=]+\r\n");
    EXPECT_EQ(std::regex_replace(saved, protectedValue, "Password=<protected>\r\n"),
              ReadFile(fixtures + "hand-edited.after.INI"));
    EXPECT_TRUE(ReadConnectionSettings(m_profile).password == TEST_PASSWORD);
}

TEST_F(ConnectionSettingsTest, ProtectedPasswordWithoutItsKeyReadsEmpty) {
    ASSERT_TRUE(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}, m_profile));

    // Another key of the right size: the box does not open.
    const std::string key = ReadFile(KeyFile());
    std::string otherKey = key;
    // Flipping one bit keeps the key's size right, so reading gets past the size check and fails
    // on the key's content. Host must still be read: losing the password does not lose the other
    // settings.
    otherKey[0] = static_cast<char>(otherKey[0] ^ 1);
    WriteFile(KeyFile(), otherKey);
    auto read = ReadConnectionSettings(m_profile);
    EXPECT_TRUE(read.password.empty());
    EXPECT_EQ(read.host, "h");

    std::filesystem::remove(KeyFile());
    read = ReadConnectionSettings(m_profile);
    EXPECT_TRUE(read.password.empty());
    EXPECT_EQ(read.user, "u");
    EXPECT_FALSE(std::filesystem::exists(KeyFile())) << "reading must not make a key";
}

TEST_F(ConnectionSettingsTest, DamagedProtectedPasswordReadsEmpty) {
    ASSERT_TRUE(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}, m_profile));
    const std::string good = StoredPassword();
    const std::string body = good.substr(PROTECTED_PASSWORD_PREFIX.size());
    std::string flipped = good;
    // The replacement must differ from what is there, hence 'B' where an 'A' already stands. Both
    // are Base64 letters, so the text still decodes and the change has to be noticed when the box
    // is opened.
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';

    // The damage is spread over the steps of reading: "***not base64***" cannot be decoded, "AAAA"
    // decodes to only 3 bytes, and the changed character is left to the check of the content
    // itself.
    const std::pair<const char*, std::string> cases[] = {
        {"one character changed", flipped},
        {"cut short", good.substr(0, good.size() - 8)},
        {"prefix only", std::string(PROTECTED_PASSWORD_PREFIX)},
        {"not Base64", std::string(PROTECTED_PASSWORD_PREFIX) + "***not base64***"},
        {"shorter than a nonce and a tag", std::string(PROTECTED_PASSWORD_PREFIX) + "AAAA"},
        {"trailing garbage", good + "!!"},
        {"prefix doubled", std::string(PROTECTED_PASSWORD_PREFIX) + good},
    };
    for (const auto& [name, stored] : cases) {
        WriteFile(m_profile, "[Connection]\nHost=h\nPassword=" + stored + "\n");
        const auto read = ReadConnectionSettings(m_profile);
        EXPECT_TRUE(read.password.empty()) << name;
        EXPECT_EQ(read.host, "h") << name;
    }
    // The counterpart to the cases above: the same kind of handwritten profile with the undamaged
    // value opens, so the empty results came from the damage and not from the key or the file.
    WriteFile(m_profile, "[Connection]\nPassword=" + good + "\n");
    EXPECT_TRUE(ReadConnectionSettings(m_profile).password == TEST_PASSWORD)
        << "the untouched value still opens";
}

TEST_F(ConnectionSettingsTest, ValueWithALineBreakIsRefusedAndNothingIsWritten) {
    const std::string original = "[Connection]\nHost=kept\n";
    WriteFile(m_profile, original);
    // Written as it is, the first Host would become three lines and the second "Host=other" would
    // be a setting of its own. A lone CR is refused as well, and so is a break in the password,
    // though its protected form would have none.
    const ConnectionSettings cases[] = {
        {"evil\n[Connection]\nHost=other", "u", "", "d"},
        {"h", "u\r", "", "d"},
        {"h", "u", "test\npassword", "d"},
        {"h", "u", "", "d\nPassword=x"},
    };
    // The third case carries a password and so would need a key. With it, the check after the loop
    // shows that the values are examined before a key is made.
    for (const auto& settings : cases) {
        std::string error;
        EXPECT_FALSE(WriteConnectionSettings(settings, m_profile, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadFile(m_profile), original);
    }
    EXPECT_FALSE(std::filesystem::exists(KeyFile())) << "a refused save leaves no key behind";
}

// Replacing a key makes every password protected with it unreadable, so a save that finds a key of
// 10 bytes must fail and leave both files alone.
TEST_F(ConnectionSettingsTest, KeyFileOfTheWrongSizeIsNeverReplaced) {
    const std::string original = "[Connection]\nHost=kept\n";
    WriteFile(m_profile, original);
    const std::string badKey = "only ten b";
    WriteFile(KeyFile(), badKey);

    std::string error;
    EXPECT_FALSE(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}, m_profile, error));
    // The message has to name the file to look at, but never the password that was being saved.
    EXPECT_NE(error.find("secret.key"), std::string::npos);
    EXPECT_EQ(error.find(TEST_PASSWORD), std::string::npos);
    EXPECT_EQ(ReadFile(KeyFile()), badKey);
    EXPECT_EQ(ReadFile(m_profile), original);

    // 64 letters are valid Base64 for 48 bytes, so the encoding is no reason to refuse this value;
    // with the ten-byte key still in place the password reads as empty.
    WriteFile(m_profile, "[Connection]\nPassword=kwk1:" + std::string(64, 'A') + "\n");
    EXPECT_TRUE(ReadConnectionSettings(m_profile).password.empty());
}

// A password that cannot be opened reads as empty, and the reason is told instead of a later "Access denied".
// A key or a folder that someone else could have read or planted is refused the way ssh refuses its files.
TEST_F(ConnectionSettingsTest, APasswordThatCannotBeOpenedSaysWhy) {
    struct Case {
        const char* name;
        // Runs right after a good save, so each case damages one thing in an otherwise working
        // pair of profile and key.
        std::function<void()> spoil;
        std::vector<std::string> said;  // parts of the message
        // True where a key file exists but is refused for its size or mode. A missing key is made
        // anew, another key of the right size is simply used, and a damaged value is overwritten,
        // so those saves succeed.
        bool refusesSave;               // a save with a password fails too
    };
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
    // string. It must run before the key is read below, since the save is what creates the key.
    const std::string good = [this] {
        EXPECT_TRUE(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}, m_profile));
        return StoredPassword();
    }();
    const std::string key = ReadFile(KeyFile());
    // The value cut short keeps 20 characters, of which 5 are the prefix kwk1: and 15 are Base64.
    // The Windows value has a prefix of its own and must be explained as such, not reported as
    // damaged.
    const Case cases[] = {
        {"key missing", [&] { std::filesystem::remove(KeyFile()); }, {"secret.key", "is missing"},
         false},
        {"another key",
         [&] {
             std::string other = key;
             other[0] = static_cast<char>(other[0] ^ 1);
             WriteFile(KeyFile(), other);
         },
         {"another key"}, false},
        {"key cut short", [&] { WriteFile(KeyFile(), "only ten b"); }, {"holds 10 bytes"}, true},
        {"key readable by others", [&] { ::chmod(KeyFile().c_str(), 0644); },
         {"can be read by others (mode 0644)", "chmod 600 "}, true},
        {"key readable by the group", [&] { ::chmod(KeyFile().c_str(), 0640); },
         {"can be read by others (mode 0640)"}, true},
        {"value cut short",
         [&] { WriteFile(m_profile, "[Connection]\nPassword=" + good.substr(0, 20) + "\n"); },
         {"cut short or damaged"}, false},
        {"protected on Windows",
         [&] { WriteFile(m_profile, "[Connection]\r\nPassword=kwkdpapi1:AQAAANCMnd8BFdERjHoAwE/Cl+s=\r\n"); },
         {"saved by Keelwick on Windows", "cannot be opened here"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}, m_profile));
        c.spoil();
        std::string why;
        const ConnectionSettings read = ReadConnectionSettings(m_profile, why);
        EXPECT_TRUE(read.password.empty());
        EXPECT_NE(why.find("The stored password of " + m_profile + " cannot be opened."), std::string::npos)
            << why;
        for (const std::string& part : c.said) {
            EXPECT_NE(why.find(part), std::string::npos) << why;
        }
        EXPECT_EQ(why.find(TEST_PASSWORD), std::string::npos);
        std::string saveError;
        // Saves onto the spoiled state, before anything is put right: this tells whether the user
        // can recover by saving the password again.
        EXPECT_EQ(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}, m_profile, saveError),
                  !c.refusesSave)
            << saveError;

        // Put right again for the next case.
        ::chmod(Path("Keelwick").c_str(), 0700);
        // The next round begins with a save that must succeed, and a key of 10 bytes or of mode
        // 0644 left here would make it fail. That save then makes a new key.
        std::filesystem::remove(KeyFile());
    }
    std::string why;
    // The key was removed at the end of the loop, so this save starts with a new one. A password
    // that opens must leave the reason empty.
    ASSERT_TRUE(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}, m_profile));
    EXPECT_TRUE(ReadConnectionSettings(m_profile, why).password == TEST_PASSWORD);
    EXPECT_EQ(why, "");
}

// The profile's Host decides where the password goes, whatever its source: a profile that someone else
// could have written, or that is not the user's, is refused as ssh refuses such a config file, and its
// password is never opened.
TEST_F(ConnectionSettingsTest, AProfileOthersCouldHaveWrittenIsRefused) {
    const std::string folder = Path("Keelwick");
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::vector<std::string> said;  // parts of the message; empty for a profile that is trusted
    };
    // Only root may give a file to another user, so the cases that call chown depend on this.
    const bool root = ::geteuid() == 0;
    // For the profile, being written by others is what counts: 0644 is accepted, 0666 and 0620 are
    // not, while a key is refused even at 0640. The folder counts too, because whoever can write
    // it can put another file in the profile's place. The sticky bit of 01777 prevents that for
    // files of other owners, so that folder is accepted.
    const Case cases[] = {
        {"private", [] {}, {}},
        {"readable by all", [&] { ::chmod(m_profile.c_str(), 0644); }, {}},
        {"writable by all", [&] { ::chmod(m_profile.c_str(), 0666); },
         {"The profile " + m_profile + " can be written by others (mode 0666)", "chmod 600 " + m_profile}},
        {"writable by the group", [&] { ::chmod(m_profile.c_str(), 0620); }, {"(mode 0620)"}},
        {"folder writable by others", [&] { ::chmod(folder.c_str(), 0777); },
         {"its folder " + folder + " can be written by others (mode 0777)", "chmod 700 " + folder}},
        {"folder writable by the group", [&] { ::chmod(folder.c_str(), 0770); }, {"(mode 0770)"}},
        {"a folder writable by all but sticky, like /tmp", [&] { ::chmod(folder.c_str(), 01777); }, {}},
        {"another user's file", [&] { EXPECT_EQ(::chown(m_profile.c_str(), 65534, 65534), 0); },
         {"The profile " + m_profile + " belongs to user id 65534, not to you",
          "have its owner or root give it to you (chown)", "remove it and make a profile of your own with "
          "Settings..."}},
        {"another user's folder", [&] { EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0); },
         {"its folder " + folder + " belongs to user id 65534, not to you"}},
    };
    // Through a symbolic link to another user's file: the link is what to remove.
    const std::string theirs = Path("theirs.INI");
    // The link belongs to the user running the test and only its target to someone else, so the
    // check has to look through the link. The message then names both paths.
    const Case linked = {"a link to another user's file", [&] {
                             WriteFile(theirs, "[Connection]\nHost=127.0.0.1:9\nUser=u\n");
                             EXPECT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
                             // create_symlink fails on a name that is taken, so the ordinary
                             // profile has to go first.
                             std::filesystem::remove(m_profile);
                             std::filesystem::create_symlink(theirs, m_profile);
                         },
                         {"The profile " + m_profile + " (a symbolic link to " + theirs +
                              ") belongs to user id 65534, not to you",
                          "remove the link and make a profile of your own"}};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back(linked);
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        // The skip goes by the words in the case's name, which also match the link case. A new
        // case that calls chown needs "another user" in its name, or it fails without root.
        if (!root && std::string(c.name).find("another user") != std::string::npos) {
            continue;  // giving a file away needs root
        }
        // A plain password, so that no key file is involved: the profile alone decides.
        WriteFile(m_profile, "[Connection]\nHost=127.0.0.1:9\nUser=u\nPassword=" + TEST_PASSWORD + "\n");
        ::chmod(m_profile.c_str(), 0600);
        c.spoil();
        std::string why;
        const ConnectionSettings read = ReadConnectionSettings(m_profile, why);
        // Both ways of asking must give the same text, which for an accepted profile is empty.
        EXPECT_EQ(UntrustedProfileReason(m_profile), why);
        if (c.said.empty()) {
            EXPECT_EQ(why, "");
            EXPECT_TRUE(read.password == TEST_PASSWORD);
        } else {
            EXPECT_TRUE(read.password.empty());
            EXPECT_NE(why.find("is not used"), std::string::npos) << why;
            for (const std::string& part : c.said) {
                EXPECT_NE(why.find(part), std::string::npos) << why;
            }
            EXPECT_EQ(why.find(TEST_PASSWORD), std::string::npos);
            // Copying someone else's profile would take over their Host: never the advice.
            EXPECT_EQ(why.find("cp "), std::string::npos) << why;
            EXPECT_EQ(why.find("mv "), std::string::npos) << why;
        }
        // Put right again for the next case.
        ::chmod(folder.c_str(), 0700);
        if (root) {
            EXPECT_EQ(::chown(folder.c_str(), 0, 0), 0);
            // lchown changes the link itself; chown would follow it and change the other user's
            // file. For an ordinary file the two do the same.
            EXPECT_EQ(::lchown(m_profile.c_str(), 0, 0), 0);
        }
        // Removes the link and not its target, so the name is free for what follows.
        std::filesystem::remove(m_profile);
    }
    // No profile at all is no risk: the defaults hold no Host of anyone's.
    std::filesystem::remove(m_profile);
    EXPECT_EQ(UntrustedProfileReason(m_profile), "");
    // A save replaces the file with a private one of the user's, which is trusted again.
    WriteFile(m_profile, "[Connection]\nHost=h\n");
    ::chmod(m_profile.c_str(), 0666);
    ASSERT_TRUE(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}, m_profile));
    EXPECT_EQ(UntrustedProfileReason(m_profile), "");
}

TEST_F(ConnectionSettingsTest, AKeyFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    ASSERT_TRUE(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}, m_profile));
    // The mode stays 0600 and root could read the file anyway, so the refusal has to come from the
    // check of the owner and not from a failed open.
    ASSERT_EQ(::chown(KeyFile().c_str(), 65534, 65534), 0);
    std::string why;
    EXPECT_TRUE(ReadConnectionSettings(m_profile, why).password.empty());
    EXPECT_NE(why.find("belongs to user id 65534, not to you"), std::string::npos) << why;
    std::string saveError;
    EXPECT_FALSE(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}, m_profile, saveError));
    EXPECT_NE(saveError.find("belongs to user id 65534"), std::string::npos) << saveError;
}

// Eight threads protect a password in a folder that has no key yet. If one thread's key replaced
// another's, the value made with the lost key would not open afterwards.
TEST_F(ConnectionSettingsTest, FirstSavesAtTheSameTimeAgreeOnOneKey) {
    const std::string folder = Path("Keelwick");
    constexpr int kThreads = 8;
    // Sized beforehand, so each thread writes only its own element and no lock is needed; growing
    // the vector meanwhile would move the elements.
    std::vector<std::optional<std::string>> stored(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value, because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            std::string error;
            stored[static_cast<std::size_t>(i)] = ProtectPassword(TEST_PASSWORD, folder, error);
        });
    }
    // All threads must have ended before the results are read and the folder is counted.
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& s : stored) {
        ASSERT_TRUE(s.has_value());
        EXPECT_TRUE(UnprotectPassword(*s, folder) == TEST_PASSWORD);
    }
    // ProtectPassword writes no profile, so the key is the one entry expected; a temporary file
    // left by a thread that came second would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
        << "only secret.key, no leftovers";
}

// Points HOME into the test folder, so that the default path never leads to the real profile of
// whoever runs the tests. The environment belongs to the whole process, so the old values are
// saved first and put back in TearDown.
class DefaultProfileTest : public ProfileTestFolder {
  protected:
    void SetUp() override {
        ProfileTestFolder::SetUp();
        Save("HOME", m_home);
        Save("XDG_CONFIG_HOME", m_xdg);
        ::setenv("HOME", Path("home").c_str(), 1);
    }
    void TearDown() override {
        Restore("HOME", m_home);
        Restore("XDG_CONFIG_HOME", m_xdg);
        ProfileTestFolder::TearDown();
    }
    // Copies the text, since the pointer from getenv may not survive a later setenv. An unset
    // variable leaves the slot empty, which Restore tells apart from one set to "".
    static void Save(const char* name, std::optional<std::string>& slot) {
        if (const char* v = std::getenv(name)) {
            slot = v;
        }
    }
    static void Restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            ::setenv(name, slot->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::optional<std::string> m_home;
    std::optional<std::string> m_xdg;
};

TEST_F(DefaultProfileTest, PathFollowsXdgConfigHomeThenHome) {
    const std::string underHome = Path("home") + "/.config/Keelwick/Keelwick.INI";
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::string expected;
    };
    const Case cases[] = {
        {"set", Path("xdg"), Path("xdg") + "/Keelwick/Keelwick.INI"},
        {"unset", std::nullopt, underHome},
        {"empty", std::string(), underHome},
        {"relative is ignored", std::string("relative/config"), underHome},
    };
    for (const auto& c : cases) {
        // Restore serves as the setter here: it sets the variable to the case's value, or unsets
        // it for nullopt.
        Restore("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(DefaultProfilePath(), c.expected) << c.name;
    }
}

TEST_F(DefaultProfileTest, FirstSaveMakesPrivateFoldersAndFiles) {
    ::setenv("XDG_CONFIG_HOME", Path("deep/config").c_str(), 1);
    // Without a path the save goes to the default profile. The test makes neither deep nor
    // deep/config, so the save has to create every level, each closed to others.
    ASSERT_TRUE(WriteConnectionSettings({"h", "u", TEST_PASSWORD, "d"}));
    EXPECT_EQ(Mode(Path("deep")), 0700u);
    EXPECT_EQ(Mode(Path("deep/config")), 0700u);
    EXPECT_EQ(Mode(Path("deep/config/Keelwick")), 0700u);
    EXPECT_EQ(Mode(Path("deep/config/Keelwick/Keelwick.INI")), 0600u);
    EXPECT_EQ(Mode(Path("deep/config/Keelwick/secret.key")), 0600u);
    EXPECT_EQ(std::filesystem::file_size(Path("deep/config/Keelwick/secret.key")), 32u);
    EXPECT_TRUE(SameSettings(ReadConnectionSettings(), {"h", "u", TEST_PASSWORD, "d"}));

    // A profile made more open by hand is closed again by the next save.
    ::chmod(Path("deep/config/Keelwick/Keelwick.INI").c_str(), 0644);
    ASSERT_TRUE(WriteConnectionSettings({"h2", "u", TEST_PASSWORD, "d"}));
    EXPECT_EQ(Mode(Path("deep/config/Keelwick/Keelwick.INI")), 0600u);
    EXPECT_EQ(ReadConnectionSettings().host, "h2");
}

}  // namespace

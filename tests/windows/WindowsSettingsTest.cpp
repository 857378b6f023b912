// The settings as Windows keeps them: the password under DPAPI, the profile under %APPDATA% in CR LF, the
// other platform's protected form refused in words, and the profile's owner and ACL checked.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "settings/ConnectionSettings.h"
#include "settings/PasswordProtection.h"

namespace {

// Gives each test a fresh folder of its own under the temp directory. It holds the profiles that
// the tests write and is also the folder handed to ProtectPassword and UnprotectPassword, so
// nothing touches the user's real settings.
class WindowsSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[MAX_PATH];
        // With 0 as the unique number the call also creates an empty file of that name, which has
        // to go before a directory can take its place.
        ASSERT_NE(::GetTempFileNameA(std::filesystem::temp_directory_path().string().c_str(), "kwk", 0, name), 0u);
        ::DeleteFileA(name);
        ASSERT_TRUE(::CreateDirectoryA(name, nullptr));
        m_folder = name;
    }
    void TearDown() override {
        // The overload with an error code doesn't throw, so a folder that can't be removed doesn't
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::string Path(const std::string& name) const { return m_folder + "\\" + name; }
    static std::string ReadFile(const std::string& path) {
        // Binary mode keeps CR LF as it is on disk; text mode would turn it into LF and hide what
        // the tests check.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete when the caller goes on.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    std::string m_folder;
};

TEST_F(WindowsSettingsTest, APasswordRoundTripsThroughDpapiAndIsNotInTheStoredForm) {
    // The second password has characters that mean something in a profile (=, ;, brackets, a tab)
    // and one outside ASCII; the third is long enough to show whether the encoded form gets
    // wrapped over several lines.
    const std::string passwords[] = {"s3cret", "p&ss=wörd\t;[x]", std::string(300, 'x')};
    for (const std::string& password : passwords) {
        std::string error;
        const auto stored = ProtectPassword(password, m_folder, error);
        ASSERT_TRUE(stored) << error;
        EXPECT_TRUE(stored->starts_with(DPAPI_PASSWORD_PREFIX));
        EXPECT_TRUE(IsProtectedPassword(*stored));
        EXPECT_EQ(stored->find(password), std::string::npos);
        EXPECT_EQ(stored->find_first_of("\r\n"), std::string::npos) << "a profile value is one line";
        const auto opened = UnprotectPassword(*stored, m_folder, error);
        ASSERT_TRUE(opened) << error;
        EXPECT_EQ(*opened, password);
    }
}

TEST_F(WindowsSettingsTest, AValueThatCannotBeOpenedIsAnErrorInWordsNeverAPassword) {
    std::string error;
    const std::string good = *ProtectPassword("s3cret", m_folder, error);
    std::string flipped = good;
    // Swaps one character in the middle for another letter of the Base64 alphabet, so the value
    // still decodes and the refusal has to come from opening it. Choosing B where an A stands
    // makes sure that the character really changes.
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string stored;
        const char* said;
    } cases[] = {
        {"protected on Linux", "kwk1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "on Linux or macOS"},
        {"cut short", good.substr(0, good.size() - 7), "cut short or damaged"},
        {"not Base64", std::string(DPAPI_PASSWORD_PREFIX) + "not base64!", "cut short or damaged"},
        {"nothing after the prefix", std::string(DPAPI_PASSWORD_PREFIX), "cut short or damaged"},
        {"a byte changed", flipped, "could not open it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        // Each case must give no value at all, and the reason must tell that kind of damage from
        // the others.
        EXPECT_FALSE(UnprotectPassword(c.stored, m_folder, why));
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
    }
    // Plain text is still a password, as the profile's older form has it.
    EXPECT_EQ(UnprotectPassword("plain", m_folder, error).value_or("?"), "plain");
}

TEST_F(WindowsSettingsTest, TheProfileLivesUnderAppDataAndIsWrittenInCrLfWithTheProtectedPassword) {
    // The variable is redirected only for the call to DefaultProfilePath and put back before any
    // check can end the test. If it was unset, saved is empty, and _putenv_s with an empty value
    // removes the variable again.
    const std::string saved = std::getenv("APPDATA") != nullptr ? std::getenv("APPDATA") : "";
    ASSERT_EQ(::_putenv_s("APPDATA", m_folder.c_str()), 0);
    const std::string path = DefaultProfilePath();
    ::_putenv_s("APPDATA", saved.c_str());
    EXPECT_EQ(path, m_folder + "\\Keelwick\\Keelwick.INI");

    ConnectionSettings settings;
    settings.host = "https://example.org";
    settings.user = "ann";
    settings.password = "s3cret";
    settings.database = "shop";
    std::string error;
    // Nothing here creates the Keelwick folder below m_folder, so the write succeeds only if it
    // makes the missing folder itself.
    ASSERT_TRUE(WriteConnectionSettings(settings, path, error)) << error;
    const std::string text = ReadFile(path);
    // Comparing the whole start of the file pins the order of the keys and the CR LF after each
    // line, as well as the prefix of the protected password.
    EXPECT_TRUE(text.starts_with("[Connection]\r\nHost=https://example.org\r\nUser=ann\r\nPassword=kwkdpapi1:"))
        << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    // A blank line in CR LF is "\r\n\r\n" and doesn't match; this finds only bare line feeds in a
    // row.
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    std::string passwordError;
    const ConnectionSettings read = ReadConnectionSettings(path, passwordError);
    EXPECT_EQ(passwordError, "");
    EXPECT_EQ(read.password, "s3cret");
    EXPECT_EQ(read.database, "shop");
}

TEST_F(WindowsSettingsTest, KeysAndTheSectionMatchInAnyCase) {
    const std::string path = Path("Keelwick.INI");
    // The host line also has blanks around the equals sign and before the CR, and the value is
    // expected without them.
    WriteFile(path, "[CONNECTION]\r\nhost = 127.0.0.1:8080 \r\nuSeR=bob\r\ndatabase=db\r\n");
    const ConnectionSettings read = ReadConnectionSettings(path);
    EXPECT_EQ(read.host, "127.0.0.1:8080");
    EXPECT_EQ(read.user, "bob");
    EXPECT_EQ(read.database, "db");
}

// Grants Everyone the right to write the file, as a careless share or copy might leave it.
bool GrantEveryoneWrite(const std::string& path) {
    PSID everyone = nullptr;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
        return false;
    }
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool done = false;
    // The returned old list points into descriptor, so it is never freed by itself, and descriptor
    // must live until the new list has been built from it.
    if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                                nullptr, &descriptor) == ERROR_SUCCESS) {
        EXPLICIT_ACCESS_A access{};
        access.grfAccessPermissions = FILE_GENERIC_WRITE;
        // GRANT_ACCESS adds to the rights already in the list, so the present entries, the user's
        // own among them, are carried over into widened.
        access.grfAccessMode = GRANT_ACCESS;
        access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        // With TRUSTEE_IS_SID the name field is read as a pointer to a SID, not as text, hence the
        // cast.
        access.Trustee.ptstrName = static_cast<LPSTR>(everyone);
        PACL widened = nullptr;
        if (::SetEntriesInAclA(1, &access, old, &widened) == ERROR_SUCCESS) {
            done = ::SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION, nullptr, nullptr, widened,
                                           nullptr) == ERROR_SUCCESS;
            ::LocalFree(widened);
        }
        ::LocalFree(descriptor);
    }
    ::FreeSid(everyone);
    return done;
}

TEST_F(WindowsSettingsTest, AProfileThatEveryoneMayWriteIsNotUsed) {
    const std::string path = Path("Keelwick.INI");
    WriteFile(path, "[Connection]\r\nHost=example.org\r\n");
    // The untouched file must pass first; otherwise the refusal below could have a cause other
    // than the added entry.
    EXPECT_EQ(UntrustedProfileReason(path), "");
    if (!GrantEveryoneWrite(path)) {
        GTEST_SKIP() << "this file system keeps no ACL";
    }
    const std::string reason = UntrustedProfileReason(path);
    EXPECT_NE(reason.find("can be written by"), std::string::npos) << reason;
    EXPECT_NE(reason.find("Security tab"), std::string::npos) << reason;
    std::string passwordError;
    // Truncating keeps the existing file and with it the widened ACL. The password is plain text,
    // which needs no opening, so an empty result comes from the check of the file and not from a
    // failed decryption.
    WriteFile(path, "[Connection]\r\nHost=example.org\r\nPassword=plain\r\n");
    EXPECT_EQ(ReadConnectionSettings(path, passwordError).password, "");
    // The reader must hand on the same words as UntrustedProfileReason, so that the user learns
    // why the password is missing.
    EXPECT_EQ(passwordError, reason);
}

}  // namespace

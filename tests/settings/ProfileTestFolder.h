/*
 * Gives a test its own scratch directory, made in SetUp and deleted in TearDown, with static
 * helpers that write, read and stat files by full path. Paths are built from the folder name SetUp
 * stores, so one asked for before SetUp has run would start at the root.
 */
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

// A fresh folder per test, removed afterwards, so that no test reads or writes the user's real profile.
class ProfileTestFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "keelwick-profile-XXXXXX").string();
        // mkdtemp replaces the X's in this buffer, so the name can be stored only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        // Takes the failure instead of an exception, so a folder that cannot be removed does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static unsigned Mode(const std::string& path) {
        struct stat st {};
        // The mask keeps the permission bits and drops the file type. 0xFFFF lies outside the
        // mask, so a failed stat can never equal a real mode.
        return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0xFFFFu;
    }

    std::string m_folder;
};

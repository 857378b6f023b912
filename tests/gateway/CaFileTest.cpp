// The CA file that HTTPS trusts besides the system's: a regular file of at most 1 MiB, and a clear word
// for anything else, without waiting on a FIFO or reading a device that never ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "gateway/HttpTransport.h"

namespace {

class CaFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "keelwick-ca-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::string m_folder;
};

TEST_F(CaFileTest, WhatIsNoCaFileIsSaidToBeSo) {
    const std::string pem = m_folder + "/ca.pem";
    std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    const std::string large = m_folder + "/large.pem";
    std::ofstream(large) << "-----BEGIN CERTIFICATE-----\n";
    std::filesystem::resize_file(large, 200u << 20);  // sparse: it takes no room
    const std::string justOver = m_folder + "/over.pem";
    std::ofstream(justOver) << "-----BEGIN CERTIFICATE-----\n";
    std::filesystem::resize_file(justOver, (1u << 20) + 1);

    const struct {
        std::string path;
        std::string problem;
    } cases[] = {
        {pem, ""},
        {m_folder, "The CA file " + m_folder + " cannot be read: it is a folder; name the file of certificates in it"},
        {"/dev/zero", "The CA file /dev/zero cannot be read: it is a device, not a regular file"},
        {large, "The CA file " + large +
                    " cannot be read: it is 209715200 bytes; a CA file holds at most 1048576 bytes (1 MiB) of "
                    "certificates"},
        {justOver, "The CA file " + justOver +
                       " cannot be read: it is 1048577 bytes; a CA file holds at most 1048576 bytes (1 MiB) of "
                       "certificates"},
        {m_folder + "/none.pem", "The CA file " + m_folder + "/none.pem cannot be read: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CaFileProblem(c.path), c.problem);
    }
}

// Nothing writes to the FIFO: a reader that waited for a writer would wait for ever.
TEST_F(CaFileTest, AFifoIsRefusedWithoutWaitingForAWriter) {
    const std::string fifo = m_folder + "/ca.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto problem = std::async(std::launch::async, [&fifo] { return CaFileProblem(fifo); });
    if (problem.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the CA file's read waits on the FIFO";
        // A writer that comes and goes ends the wait, so that the test can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    EXPECT_EQ(problem.get(), "The CA file " + fifo + " cannot be read: it is a FIFO, not a regular file");
}

}  // namespace

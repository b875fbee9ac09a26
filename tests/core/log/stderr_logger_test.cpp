/*
 * Hands the logger a descriptor of a file in a temporary folder, then reads that file back and
 * compares its text. Two tests pin what turns into [redacted], with and without a KnownSecrets
 * object. The third lets several threads share one logger and checks that no line is torn or lost.
 */
#include "core/log/stderr_logger.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/files/unique_fd.h"
#include "support/temp_dir.h"

namespace tolvarin::logging {
namespace {

class StderrLoggerTest : public ::testing::Test {
protected:
    std::string written() const { return test::read_file(path_); }

    // Order matters in these three members: path_ is built from dir_, and fd_ opens path_, so each
    // initialiser needs the one above it.
    test::TempDir dir_;
    std::filesystem::path path_ = dir_ / "log";
    UniqueFd fd_{::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)};
};

TEST_F(StderrLoggerTest, HidesKnownSecretsAndKeyPatternInEveryLine) {
    auto known = std::make_shared<KnownSecrets>();
    StderrLogger logger(known, fd_.get());
    logger.line("proxy said: bad password pr0xy-pass for sk-abcdefghijkl");
    // Secrets learnt after the logger was made are hidden too.
    known->add("pr0xy-pass");
    logger.line("proxy said: bad password pr0xy-pass for sk-abcdefghijkl");
    EXPECT_EQ(written(),
              "proxy said: bad password pr0xy-pass for [redacted]\n"
              "proxy said: bad password [redacted] for [redacted]\n");
}

TEST_F(StderrLoggerTest, WithoutKnownSecretsHidesThePattern) {
    StderrLogger logger(nullptr, fd_.get());
    logger.line("key sk-abcdefghijkl");
    EXPECT_EQ(written(), "key [redacted]\n");
}

TEST_F(StderrLoggerTest, LinesFromManyThreadsStayWhole) {
    StderrLogger logger(std::make_shared<KnownSecrets>(), fd_.get());
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    // Long lines, so that a write split in two would show.
    const std::string body(3000, 'x');
    {
        // jthread joins in its destructor, so leaving this block waits for every writer before the
        // file is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is copied because the loop changes it while earlier threads still run.
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) logger.line(std::to_string(t) + ":" + body);
            });
        }
    }
    std::istringstream in(written());
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // The 2 stands for the thread's digit and the colon, as in "7:", so a whole line has 3002
        // characters; an eleventh thread would break this sum.
        ASSERT_EQ(line.size(), body.size() + 2) << "line " << count;
        EXPECT_EQ(line.substr(2), body);
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace tolvarin::logging

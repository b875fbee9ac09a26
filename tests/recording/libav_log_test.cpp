#include "audio/libav/libav_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/decode/decode_m4a.h"
#include "audio/libav/libav_api.h"
#include "fakes/recording_logger.h"
#include "recording/m4a_test_support.h"
#include "support/temp_dir.h"

namespace tolvarin::audio::libav {
namespace {

namespace m4a = test::m4a;

// Standard error goes to a file while it lives.
class StderrToFile {
public:
    explicit StderrToFile(const std::filesystem::path& path) : path_(path) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrToFile() { restore(); }
    std::string text() {
        restore();
        return test::read_file(path_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::filesystem::path path_;
    int saved_ = -1;
};

bool has(const std::vector<std::string>& lines, std::string_view prefix, std::string_view part = {}) {
    return std::ranges::any_of(lines, [&](const std::string& l) {
        return l.starts_with(prefix) && l.find(part) != std::string::npos;
    });
}

// FFmpeg at the level it has in a program that never set one: an encoder's
// statistics, a decoder's complaint about a damaged frame and a warning of
// its own. Standard error hears none of it; the log gets the errors only,
// named by the part of FFmpeg that said them.
TEST(LibAvLog, OnlyFfmpegsErrorsReachTheProgramsLog) {
    av_log_set_level(AV_LOG_INFO);
    test::TempDir dir;
    auto logger = std::make_shared<test::RecordingLogger>();
    LogRoute route(logger);
    StderrToFile err(dir / "stderr.txt");

    ASSERT_TRUE(libav().has_value());
    const std::string file = m4a::encode_bytes(48000, m4a::sine(48000, 1.0, 440, 0.5f));
    auto decoded = decode::decode_m4a_mono_16k(m4a::damage_frame(file, 10));
    av_log(nullptr, AV_LOG_WARNING, "a warning nobody needs\n");
    av_log(nullptr, AV_LOG_ERROR, "an error without a context\n");
    const std::string written = err.text();

    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    EXPECT_EQ(written, "");
    const std::vector<std::string> lines = logger->lines();
    EXPECT_TRUE(has(lines, "ffmpeg: aac: ")) << testing::PrintToString(lines);
    EXPECT_TRUE(has(lines, "ffmpeg: an error without a context")) << testing::PrintToString(lines);
    EXPECT_TRUE(has(lines, "AAC decoding: 1 of ")) << testing::PrintToString(lines);
    EXPECT_FALSE(has(lines, "", "Qavg")) << testing::PrintToString(lines);
    EXPECT_FALSE(has(lines, "", "a warning")) << testing::PrintToString(lines);
    for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// Routes may end in any order; the newest that still lives gets the lines,
// and with none left they go to standard error.
TEST(LibAvLog, TheNewestLivingRouteGetsTheLines) {
    ASSERT_TRUE(libav().has_value());
    test::TempDir dir;
    auto first = std::make_shared<test::RecordingLogger>();
    auto second = std::make_shared<test::RecordingLogger>();
    {
        auto older = std::make_unique<LogRoute>(first);
        auto newer = std::make_unique<LogRoute>(second);
        av_log(nullptr, AV_LOG_ERROR, "one\n");
        newer.reset();
        av_log(nullptr, AV_LOG_ERROR, "two\n");
    }
    StderrToFile err(dir / "stderr.txt");
    av_log(nullptr, AV_LOG_ERROR, "three\n");
    EXPECT_EQ(err.text(), "ffmpeg: three\n");
    EXPECT_EQ(first->lines(), std::vector<std::string>{"ffmpeg: two"});
    EXPECT_EQ(second->lines(), std::vector<std::string>{"ffmpeg: one"});
}

}  // namespace
}  // namespace tolvarin::audio::libav

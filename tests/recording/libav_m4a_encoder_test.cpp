/*
 * Checks LibavM4aEncoder by what it reports and what it leaves on disk. An encoder is created for
 * a path and a sample rate, takes blocks through write, and only finish turns the output into a
 * valid file and gives the number of frames. Where the file itself matters, split_m4a_at reads it
 * back and tells whether it is a valid recording.
 */
#include "recording/encoder/libav_m4a_encoder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/chunk/split_m4a.h"
#include "recording/m4a_test_support.h"
#include "support/temp_dir.h"

namespace tolvarin::recording::encoder {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(LibavM4aEncoder, CountsTheFramesWritten) {
    TempDir dir;
    auto encoder = LibavM4aEncoder::create(dir / "a.m4a", 48000);
    ASSERT_TRUE(encoder.has_value()) << encoder.error().display();
    // An empty block is accepted and adds nothing to the count.
    ASSERT_TRUE((*encoder)->write({}));
    // Less than the 1024 samples of one AAC frame, so the 480 expected below counts the samples
    // handed in, not whole AAC frames.
    const std::vector<float> block(480, 0.25f);
    ASSERT_TRUE((*encoder)->write(block));
    auto frames = (*encoder)->finish();
    ASSERT_TRUE(frames.has_value()) << frames.error().display();
    EXPECT_EQ(*frames, 480u);
}

TEST(LibavM4aEncoder, ReplacesAnExistingFile) {
    TempDir dir;
    // Longer than half a second of encoded sound. If the encoder wrote over the old bytes without
    // cutting the file, the size would stay at 100000 and the last check would fail.
    test::write_file(dir / "a.m4a", std::string(100000, 'x'));
    test::m4a::encode_file(dir / "a.m4a", 48000, test::m4a::sine(48000, 0.5, 440, 0.5f));
    auto pieces = audio::chunk::split_m4a_at(dir / "a.m4a", 120000, {});
    ASSERT_TRUE(pieces.has_value()) << pieces.error().display();
    EXPECT_LT(fs::file_size(dir / "a.m4a"), 100000u);
}

TEST(LibavM4aEncoder, DroppedUnfinishedClosesWithoutAFinishedFile) {
    TempDir dir;
    {
        auto encoder = LibavM4aEncoder::create(dir / "a.m4a", 48000);
        ASSERT_TRUE(encoder.has_value());
        const auto tone = test::m4a::sine(48000, 0.5, 440, 0.5f);
        ASSERT_TRUE((*encoder)->write(tone));
    }
    // The encoder went out of scope without finish, so the file exists but cannot be read as a
    // recording.
    auto pieces = audio::chunk::split_m4a_at(dir / "a.m4a", 120000, {});
    ASSERT_FALSE(pieces.has_value());
    EXPECT_EQ(pieces.error().text(), "not a valid m4a file");
}

// Files of this process may not grow past `bytes` while it lives: a write
// beyond fails (EFBIG) as one on a full disk fails, without the signal that
// would end the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Only the soft limit goes down. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit goes back before the handler; the other way round, a write in between could still
    // raise the signal with its old effect.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    // A copy would put the limit and the handler back a second time, perhaps in the middle of
    // another limit.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = SIG_DFL;
};

TEST(LibavM4aEncoder, CreationFailuresNameTheirStep) {
    struct Case {
        const char* name;
        fs::path path;
        std::uint32_t rate;
        std::string message_prefix;
        std::optional<rlim_t> size_limit;
    };
    TempDir dir;
    // Status 2 is ENOENT and 27 is EFBIG on Linux. The limit of 16 bytes lets the file be created
    // but stops its first write.
    const Case cases[] = {
        {"path not UTF-8", dir / std::string("a\xff.m4a", 6), 48000, "path is not valid UTF-8", {}},
        {"folder missing", dir / "missing" / "a.m4a", 48000, "file create status 2", {}},
        {"no room for the first bytes", dir / "b.m4a", 48000, "file write status 27", 16},
        {"rate the encoder refuses", dir / "a.m4a", 1000, "FFmpeg open encoder status ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends with each round, so the next case runs without the limit.
        std::optional<FileSizeLimit> limit;
        if (c.size_limit) limit.emplace(*c.size_limit);
        auto encoder = LibavM4aEncoder::create(c.path, c.rate);
        ASSERT_FALSE(encoder.has_value());
        EXPECT_EQ(encoder.error().code(), "encoder_failed");
        EXPECT_EQ(encoder.error().message().substr(0, c.message_prefix.size()), c.message_prefix);
    }
}

}  // namespace
}  // namespace tolvarin::recording::encoder

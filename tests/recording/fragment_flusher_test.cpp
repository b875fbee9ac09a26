#include "recording/encoder/fragment_flusher.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>

#include "core/files/unique_fd.h"
#include "support/temp_dir.h"

namespace tolvarin::recording::encoder {
namespace {

using test::TempDir;

// Each fragment's header goes before its samples, at the offsets given.
FragmentFlusher::Fragment fragment(std::uint64_t at, char tag) {
    return {std::string(3000, tag), at + 4, std::string(4, static_cast<char>(tag - 32)), at};
}

TEST(FragmentFlusher, WritesEveryFragmentInPlaceBeforeDrainAndBeforeItGoes) {
    struct Case {
        const char* name;
        bool drain;  // otherwise the flusher is dropped, as by a crash of the encoding
    };
    for (const Case& c : {Case{"drained", true}, Case{"dropped", false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        UniqueFd fd(::open((dir / "f").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_TRUE(fd);
        std::string expected;
        {
            FragmentFlusher flusher(fd.get());
            // More than the queue holds, so pushes wait for room too.
            for (int i = 0; i < static_cast<int>(FragmentFlusher::kQueued) * 3; ++i) {
                const char tag = static_cast<char>('a' + i % 26);
                ASSERT_TRUE(flusher.push(fragment(expected.size(), tag)));
                expected += std::string(4, static_cast<char>(tag - 32)) + std::string(3000, tag);
            }
            if (c.drain) ASSERT_TRUE(flusher.drain());
        }
        EXPECT_EQ(test::read_file(dir / "f"), expected);
    }
}

TEST(FragmentFlusher, AFailedWriteIsAnsweredLaterAndEndsTheWriting) {
    TempDir dir;
    test::write_file(dir / "f", "");
    // A descriptor open for reading only: every write fails.
    UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    FragmentFlusher flusher(fd.get());
    ASSERT_TRUE(flusher.push(fragment(0, 'a')));
    auto drained = flusher.drain();
    ASSERT_FALSE(drained.has_value());
    EXPECT_EQ(drained.error().kind(), AppError::Kind::Encoder);
    EXPECT_NE(drained.error().message().find("file write status"), std::string::npos) << drained.error().message();
    auto later = flusher.push(fragment(3004, 'b'));
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().message(), drained.error().message());
}

}  // namespace
}  // namespace tolvarin::recording::encoder

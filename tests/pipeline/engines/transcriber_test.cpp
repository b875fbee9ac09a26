/*
 * Checks how transcribe, inherited from Transcriber, builds one text from the list
 * transcribe_chunks returns, and that it passes an error on with its message unchanged. A subclass
 * with a preset result takes the engine's place, so the tests need no audio or service.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pipeline/engines/transcriber.h"

namespace tolvarin::pipeline {
namespace {

// Answers fixed texts, or fails, whatever the chunks are.
class FixedTranscriber final : public Transcriber {
public:
    explicit FixedTranscriber(Result<std::vector<std::string>> texts) : texts_(std::move(texts)) {}
    Result<std::vector<std::string>> transcribe_chunks(std::span<const audio::chunk::AudioChunk>,
                                                       const Progress&) override {
        return texts_;
    }

private:
    Result<std::vector<std::string>> texts_;
};

TEST(Transcriber, TranscribeJoinsTheTrimmedNonEmptyTextsWithOneEmptyLine) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::string joined;
    };
    // In the first case the blank text is dropped before joining, so one "\n\n" stands between the
    // words, not two. With nothing left to join, the result is an empty string, not an error.
    const Case cases[] = {
        {"blanks around a word, an empty text, a second word", {"  first word \n", "", "second"},
         "first word\n\nsecond"},
        {"only blank texts", {" ", "\n\t"}, ""},
        {"no chunks", {}, ""},
        {"inner line breaks stay", {"a\nb", "c"}, "a\nb\n\nc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedTranscriber transcriber(c.texts);
        auto text = transcriber.transcribe({}, {});
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.joined);
        // FixedTranscriber does not override language, so this is the base class's answer.
        EXPECT_EQ(transcriber.language(), std::nullopt);
    }
}

TEST(Transcriber, TranscribePassesTheEngineErrorOn) {
    FixedTranscriber transcriber(fail(AppError::transcription("Transcription failed: 500/server_error")));
    auto text = transcriber.transcribe({}, {});
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), "Transcription failed: 500/server_error");
}

}  // namespace
}  // namespace tolvarin::pipeline

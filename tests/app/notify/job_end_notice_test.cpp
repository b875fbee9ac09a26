/*
 * Checks job_end_notice, which turns the last status of a job into the notice to show, or into
 * none. Suppression and unfinished stages give no notice. A finished job takes its heading from
 * the kind and its body from the title, and a failed one takes its body from the error message.
 * Where that text is missing or blank, the body falls back to the project and folder names.
 */
#include "app/notify/job_end_notice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvarin::notify {
namespace {

// Project and folder are fixed, so the fallback text can be spelled out once in the test as
// `name`.
pipeline::PipelineStatus status(PipelineStage stage, std::optional<std::string> error_message = std::nullopt) {
    pipeline::PipelineStatus s;
    s.project = "Clients";
    s.folder = "20240501-0930";
    s.stage = stage;
    s.error_message = std::move(error_message);
    return s;
}

TEST(JobEndNotice, TitleAndBodyByStageKindAndTitle) {
    const std::string name = "Clients \u00b7 20240501-0930";
    // An empty `expected` means that no notice may be shown.
    struct Case {
        const char* name;
        pipeline::PipelineStatus status;
        std::optional<RecordingType> kind;
        std::optional<std::string> title;
        bool suppress;
        std::optional<Notice> expected;
    };
    // Text is trimmed before use, and U+3000, the wide ideographic space, counts as blank along
    // with spaces and tabs. An unknown kind is announced like a summary. A failed job ignores its
    // title even when the message is blank, and falls back to the names with advice to retry.
    const Case cases[] = {
        {"finished prompt with blanks around its title", status(PipelineStage::Done), RecordingType::Prompt,
         "  Draft the launch email \n", false, Notice{"Prompt ready", "Draft the launch email"}},
        {"finished meeting without a title", status(PipelineStage::Done), RecordingType::Meeting, std::nullopt, false,
         Notice{"Summary ready", name}},
        {"finished brainstorm with a blank title", status(PipelineStage::Done), RecordingType::Brainstorm,
         "\u3000 \t", false, Notice{"Summary ready", name}},
        {"finished, kind unknown", status(PipelineStage::Done), std::nullopt, "Weekly", false,
         Notice{"Summary ready", "Weekly"}},
        {"failed with a message", status(PipelineStage::Failed, "  Add your OpenAI API key in Settings, then Retry "),
         RecordingType::Meeting, "Ignored title", false,
         Notice{"Processing failed", "Add your OpenAI API key in Settings, then Retry"}},
        {"failed with a blank message", status(PipelineStage::Failed, "   "), RecordingType::Prompt, "Ignored",
         false, Notice{"Processing failed", name + ": open Tolvarin to retry"}},
        {"failed without a message", status(PipelineStage::Failed), std::nullopt, std::nullopt, false,
         Notice{"Processing failed", name + ": open Tolvarin to retry"}},
        {"still transcribing", status(PipelineStage::Transcribing), RecordingType::Meeting, "T", false, std::nullopt},
        {"still transforming", status(PipelineStage::Transforming), RecordingType::Meeting, "T", false, std::nullopt},
        {"suppressed", status(PipelineStage::Done), RecordingType::Meeting, "T", true, std::nullopt},
        {"suppressed failure", status(PipelineStage::Failed, "x"), RecordingType::Meeting, std::nullopt, true,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(job_end_notice(c.status, c.kind, c.title, c.suppress), c.expected);
    }
}

}  // namespace
}  // namespace tolvarin::notify

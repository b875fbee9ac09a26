/*
 * Checks the text the tray shows, as pure functions without a tray or a host. Pipeline reports are
 * fed one by one into a TrayPipeline, which keeps the latest report and the last failure;
 * compose_tooltip() then makes the first line from the recording status and settings, and the
 * second from the pipeline. A kept failure wins over newer progress of other recordings, and
 * one_line() turns the result into a title.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/tray/tray_tooltip.h"

namespace tolvarin::shell::tray {
namespace {

using pipeline::PipelineStatus;
using recording::recorder::RecordingStatus;
using Stage = PipelineStage;

// Sets just the fields the tooltip depends on and leaves the rest at their defaults, so two
// reports made from the same arguments compare equal.
PipelineStatus report(std::string project, std::string folder, Stage stage,
                      std::optional<std::string> output = std::nullopt) {
    PipelineStatus s;
    s.project = std::move(project);
    s.folder = std::move(folder);
    s.stage = stage;
    s.output = std::move(output);
    return s;
}

// The project is optional, so that a running recording that names none can be made too.
RecordingStatus recording(std::optional<std::string> project) {
    RecordingStatus s;
    s.recording = true;
    s.project = std::move(project);
    return s;
}

TEST(TrayTooltip, Lines) {
    Settings settings;
    settings.last_project = "Inbox";
    settings.last_type = RecordingType::Meeting;
    struct Case {
        const char* name;
        RecordingStatus status;
        std::vector<PipelineStatus> reports;
        std::string expected;
    };
    // Reports are applied in the order listed, which matters in the last three rows: a failure
    // stays until a later report with the same project and folder arrives.
    const Case cases[] = {
        {"idle without news", {}, {}, "Tolvarin — next: Inbox · Meeting"},
        {"recording a named project", recording("Work"), {}, "Tolvarin — recording Work"},
        {"recording without a project", recording(std::nullopt), {}, "Tolvarin — recording Inbox"},
        {"transcribing", {}, {report("Work", "20250314-0930", Stage::Transcribing)},
         "Tolvarin — next: Inbox · Meeting\nTranscribing Work / 20250314-0930…"},
        {"writing", {}, {report("Work", "20250314-0930", Stage::Transforming, "summary.md")},
         "Tolvarin — next: Inbox · Meeting\nWriting summary.md for Work / 20250314-0930…"},
        {"writing without output", {}, {report("Work", "20250314-0930", Stage::Transforming)},
         "Tolvarin — next: Inbox · Meeting\nWriting output for Work / 20250314-0930…"},
        {"done", {}, {report("Work", "20250314-0930", Stage::Done, "prompt.md")},
         "Tolvarin — next: Inbox · Meeting\nDone: prompt.md"},
        {"done without output", {}, {report("Work", "20250314-0930", Stage::Done)},
         "Tolvarin — next: Inbox · Meeting\nDone: output"},
        {"failed", recording("Work"), {report("Work", "20250314-0930", Stage::Failed)},
         "Tolvarin — recording Work\nFailed: open the window to retry"},
        // Another job's progress does not hide the failure.
        {"failed then another job",
         {},
         {report("Work", "20250314-0930", Stage::Failed), report("Inbox", "20250314-1000", Stage::Transcribing)},
         "Tolvarin — next: Inbox · Meeting\nFailed: open the window to retry"},
        // The failed recording reporting again (a retry) clears it.
        {"failed then retried",
         {},
         {report("Work", "20250314-0930", Stage::Failed), report("Inbox", "20250314-1000", Stage::Done),
          report("Work", "20250314-0930", Stage::Transcribing)},
         "Tolvarin — next: Inbox · Meeting\nTranscribing Work / 20250314-0930…"},
        // Matching is byte for byte: another letter case is another recording.
        {"failed then a case variant",
         {},
         {report("Work", "20250314-0930", Stage::Failed), report("work", "20250314-0930", Stage::Done)},
         "Tolvarin — next: Inbox · Meeting\nFailed: open the window to retry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pipeline for each row, or a failure kept from one row would hide the progress
        // expected in the next.
        TrayPipeline pipeline;
        for (const auto& r : c.reports) pipeline.apply(r);
        EXPECT_EQ(compose_tooltip(c.status, settings, pipeline), c.expected);
    }
}

// The item's title, which panels show on one line (a line break draws as a
// box): the tooltip's lines joined by a dash.
TEST(TrayTooltip, TheTitleIsTheTooltipOnOneLine) {
    struct Case {
        const char* name;
        const char* tooltip;
        const char* title;
    };
    // Only the line break changes, into a spaced dash: "Meeting\nFailed" becomes "Meeting —
    // Failed". The dash already in the first line stays as it is.
    const Case cases[] = {
        {"one line", "Tolvarin — next: Inbox · Meeting", "Tolvarin — next: Inbox · Meeting"},
        {"with news", "Tolvarin — next: Inbox · Meeting\nFailed: open the window to retry",
         "Tolvarin — next: Inbox · Meeting — Failed: open the window to retry"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(one_line(c.tooltip), c.title);
    }
}

// One failure is kept at a time. B/2 replaces A/1, so the later success of A/1 moves `latest` but
// finds no failure of its own to clear.
TEST(TrayTooltip, ApplyKeepsTheLatestAndTheLastFailure) {
    TrayPipeline pipeline;
    pipeline.apply(report("A", "1", Stage::Failed));
    pipeline.apply(report("B", "2", Stage::Failed));
    EXPECT_EQ(pipeline.failed, report("B", "2", Stage::Failed));
    pipeline.apply(report("A", "1", Stage::Done));
    // Only the failure of that same recording goes.
    EXPECT_EQ(pipeline.failed, report("B", "2", Stage::Failed));
    // `latest` follows every report, also one that leaves the kept failure alone, so the two
    // fields can speak of different recordings.
    EXPECT_EQ(pipeline.latest, report("A", "1", Stage::Done));
    pipeline.apply(report("B", "2", Stage::Transcribing));
    // Transcribing is enough to clear it: the retry need not have succeeded, only have reported
    // for B/2.
    EXPECT_EQ(pipeline.failed, std::nullopt);
}

}  // namespace
}  // namespace tolvarin::shell::tray

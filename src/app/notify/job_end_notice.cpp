/*
 * Maps a job's last status to a notice: the stage alone picks between silence, a success and a
 * failure, and the body takes the caller's text before a name built from the status.
 */
#include "app/notify/job_end_notice.h"

#include <string_view>

#include "core/text/unicode.h"

namespace tolvarin::notify {
namespace {

constexpr std::string_view kPromptReady = "Prompt ready";
constexpr std::string_view kSummaryReady = "Summary ready";
constexpr std::string_view kFailed = "Processing failed";
constexpr std::string_view kRetryHint = ": open Tolvarin to retry";
constexpr std::string_view kSeparator = " \u00b7 ";

// Project "Work" and folder "Call" give "Work · Call".
std::string recording_name(const pipeline::PipelineStatus& status) {
    return status.project + std::string(kSeparator) + status.folder;
}

// The trimmed text, or nothing when it is absent or blank.
std::optional<std::string> non_blank(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    // The trimmed view points into the caller's string, so a copy is returned: "  Budget " yields
    // "Budget", and "   " yields nothing.
    const std::string_view trimmed = text::trim_white_space(*s);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

std::optional<Notice> job_end_notice(const pipeline::PipelineStatus& status, std::optional<RecordingType> kind,
                                     const std::optional<std::string>& title, bool suppress) {
    if (suppress) return std::nullopt;
    switch (status.stage) {
        case PipelineStage::Transcribing:
        case PipelineStage::Transforming: return std::nullopt;
        case PipelineStage::Done: {
            const bool prompt = kind == RecordingType::Prompt;
            return Notice{std::string(prompt ? kPromptReady : kSummaryReady),
                          non_blank(title).value_or(recording_name(status))};
        }
        case PipelineStage::Failed:
            // The retry hint goes only with the fallback name; an error message stands alone.
            return Notice{std::string(kFailed),
                          non_blank(status.error_message).value_or(recording_name(status) + std::string(kRetryHint))};
    }
    // Reached only by a stage without a case above, which then produces no notice.
    return std::nullopt;
}

}  // namespace tolvarin::notify

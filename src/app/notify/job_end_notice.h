#pragma once

#include <optional>
#include <string>

#include "core/settings/recording_type.h"
#include "pipeline/job/pipeline_status.h"

namespace tolvarin::notify {

// A desktop notice: its title line and its body.
struct Notice {
    std::string title;
    std::string body;

    friend bool operator==(const Notice&, const Notice&) = default;
};

// The notice that a pipeline job has ended, from the last status it
// reported; nothing while it still runs or when `suppress` is set. A finished
// job is named by the recording's title (trimmed) when it has one, else by
// "project · folder"; a failed one says why, or asks to retry. An absent
// kind counts as not a prompt.
std::optional<Notice> job_end_notice(const pipeline::PipelineStatus& status, std::optional<RecordingType> kind,
                                     const std::optional<std::string>& title, bool suppress);

}  // namespace tolvarin::notify

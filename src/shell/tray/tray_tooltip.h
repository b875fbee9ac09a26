#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/settings/settings.h"
#include "pipeline/job/pipeline_status.h"
#include "recording/recorder/recording_status.h"

namespace tolvarin::shell::tray {

// The pipeline news the tray shows: the last report of any job, and the
// last failed one until that recording reports again.
struct TrayPipeline {
    std::optional<pipeline::PipelineStatus> latest;
    std::optional<pipeline::PipelineStatus> failed;

    // A retry or rewrite of the failed recording (the same project and
    // folder, byte for byte) clears the failure; another job's progress
    // does not.
    void apply(const pipeline::PipelineStatus& status);

    friend bool operator==(const TrayPipeline&, const TrayPipeline&) = default;
};

// "Tolvarin — recording <project>" while recording (the last project when
// the status names none), else "Tolvarin — next: <project> · <kind>".
std::string tooltip(const recording::recorder::RecordingStatus& status, const Settings& settings);

// The first line, and a second one about the pipeline when there is news:
// a failure stays until its recording reports again.
std::string compose_tooltip(const recording::recorder::RecordingStatus& status, const Settings& settings,
                            const TrayPipeline& pipeline);

// The tooltip on one line, its lines joined by " — ": for the item's title,
// which panels show on one line and draw a line break in as a box.
std::string one_line(std::string_view tooltip);

}  // namespace tolvarin::shell::tray

/*
 * Words the tray's tooltip from the recording status, the settings and the pipeline's reports.
 * TrayPipeline::apply() folds each report into the state that compose_tooltip() later reads, and
 * one_line() flattens the finished text.
 */
#include "shell/tray/tray_tooltip.h"

#include "shell/tray/tray_item.h"

namespace tolvarin::shell::tray {

namespace {

constexpr std::string_view kFailedLine = "Failed: open the window to retry";

std::string pipeline_line(const pipeline::PipelineStatus& status) {
    const std::string where = status.project + " / " + status.folder;
    const std::string output = status.output.value_or("output");
    switch (status.stage) {
        case PipelineStage::Transcribing:
            return "Transcribing " + where + "…";
        case PipelineStage::Transforming:
            return "Writing " + output + " for " + where + "…";
        case PipelineStage::Done:
            return "Done: " + output;
        case PipelineStage::Failed:
            break;
    }
    return std::string(kFailedLine);
}

}  // namespace

void TrayPipeline::apply(const pipeline::PipelineStatus& status) {
    // Clearing comes before setting, so a recording that fails twice ends with its newer report. A
    // failure of another recording takes the place of the one held.
    if (failed && failed->project == status.project && failed->folder == status.folder) failed.reset();
    if (status.stage == PipelineStage::Failed) failed = status;
    latest = status;
}

std::string tooltip(const recording::recorder::RecordingStatus& status, const Settings& settings) {
    if (status.recording) return "Tolvarin — recording " + status.project.value_or(settings.last_project);
    // The kind as the menu's Start entry names it, next to which it shows.
    return "Tolvarin — next: " + settings.last_project + " · " + std::string(kind_label(settings.last_type));
}

std::string compose_tooltip(const recording::recorder::RecordingStatus& status, const Settings& settings,
                            const TrayPipeline& pipeline) {
    std::string text = tooltip(status, settings);
    // A held failure outranks the latest report, so progress of another job does not hide it.
    if (pipeline.failed) return text + "\n" + std::string(kFailedLine);
    if (!pipeline.latest) return text;
    return text + "\n" + pipeline_line(*pipeline.latest);
}

std::string one_line(std::string_view tooltip) {
    std::string text;
    for (std::size_t at = 0;;) {
        const auto end = tooltip.find('\n', at);
        // On the last line `end` is npos and the count far exceeds what is left, which substr()
        // cuts to the end of the text. "a\nb" becomes "a — b".
        text += tooltip.substr(at, end - at);
        if (end == std::string_view::npos) return text;
        text += " — ";
        at = end + 1;
    }
}

}  // namespace tolvarin::shell::tray

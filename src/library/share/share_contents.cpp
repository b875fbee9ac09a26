/*
 * Gathers the chosen parts of an opened recording and turns them into one HTML page. collect runs
 * first and does all the choosing; the page functions only read what it stored. Both render
 * through sections and differ in the image table they hand over: file paths to embed, or bare
 * names to link.
 */
#include "library/share/share_contents.h"

#include <algorithm>
#include <set>

#include "library/share/share_page.h"
#include "library/share/shot_refs.h"
#include "pipeline/job/recording_files.h"

namespace tolvarin::share {
namespace {

constexpr std::string_view kShotsHeading = "## Screenshots";
constexpr std::string_view kIndexPage = "index.html";

// Filters the recording's own list instead of walking the requested names, so its order holds and
// unknown or repeated names have no effect.
std::vector<ScreenshotEntry> chosen_shots(const Recording& recording, const ShareOptions& options) {
    std::vector<ScreenshotEntry> all = recording.shots();
    if (!options.shots) return all;
    const std::set<std::string> wanted(options.shots->begin(), options.shots->end());
    std::erase_if(all, [&](const ScreenshotEntry& s) { return !wanted.contains(s.file); });
    return all;
}

}  // namespace

Result<Contents> Contents::collect(const Recording& recording, const ShareOptions& options) {
    Contents c;
    c.screenshots = chosen_shots(recording, options);
    std::set<std::string> chosen;
    for (const ScreenshotEntry& s : c.screenshots) chosen.insert(s.file);
    const KeepShot keep = [&](std::string_view name) { return chosen.contains(std::string(name)); };

    if (options.output && recording.output) {
        const std::string text = TRY(recording.read_text(*recording.output));
        c.documents.emplace_back(*recording.output, retarget_shots(text, keep));
    }
    if (options.transcript) {
        const std::optional<std::string> text = TRY(recording.transcript_text());
        if (text) c.documents.emplace_back(std::string(pipeline::kTranscriptFile), retarget_shots(*text, keep));
    }
    // The html format drops the audio silently, so a request for audio alone in that format ends
    // in the failure below.
    if (options.audio && options.format == ShareFormat::Zip && recording.opened &&
        atomic::is_regular_at(*recording.opened, pipeline::kAudioFile)) {
        c.audio = recording.path / pipeline::kAudioFile;
    }

    if (c.documents.empty() && !c.audio && c.screenshots.empty()) {
        return fail(AppError::io(std::string(kNothingChosen)));
    }
    // Shares ownership, so the folder stays open for open_part even after the recording is gone.
    c.folder = recording.opened;
    c.title = recording.display_title();
    c.meta = recording.project + std::string(kDetailSeparator) + recording.detail();
    return c;
}

std::vector<std::string> Contents::sections(const Images& images) const {
    std::vector<std::string> out;
    std::set<std::string> shown;
    for (const auto& [name, markdown] : documents) {
        out.push_back(render_markdown(markdown, images));
        shown.merge(linked_shots(markdown));
    }
    std::string rest;
    for (const ScreenshotEntry& s : screenshots) {
        // With a.png and b.png chosen and only a.png linked in a document, b.png alone reaches the
        // closing section.
        if (shown.contains(s.file)) continue;
        rest += "![" + s.file + "](" + s.file + ")\n\n";
    }
    if (!rest.empty()) out.push_back(render_markdown(std::string(kShotsHeading) + "\n\n" + rest, images));
    return out;
}

std::string Contents::standalone_page() const {
    Embedded embedded;
    for (const ScreenshotEntry& s : screenshots) embedded.files.emplace(s.file, folder ? folder->via(s.file) : s.path);
    // Kept as its own statement: C++ leaves the order of arguments open, so inside the call below
    // it could run after style().
    const std::vector<std::string> parts = sections(embedded);
    return page(title, meta, parts, embedded.shots->style());
}

std::string Contents::zip_page() const {
    Linked linked;
    for (const ScreenshotEntry& s : screenshots) linked.names.insert(s.file);
    return page(title, meta, sections(linked));
}

Result<atomic::OpenFile> Contents::open_part(const std::filesystem::path& path) const {
    // Just the last path component counts here; the directories before it are ignored.
    if (folder) return atomic::open_regular_at(*folder, path.filename().native());
    return atomic::open_regular_under(path, std::nullopt);
}

std::string Contents::page_name() const {
    if (documents.empty()) return std::string(kIndexPage);
    // The output document comes first when there is one: "summary.md" loses 3 of its 10 characters
    // and becomes "summary.html".
    std::string name = documents.front().first;
    if (name.ends_with(".md")) name.resize(name.size() - 3);
    return name + ".html";
}

}  // namespace tolvarin::share

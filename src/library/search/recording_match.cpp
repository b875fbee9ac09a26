/*
 * Turns one folder entry into a scored candidate, or into nothing as soon as a test fails. The
 * tests on name, archive state and kind come first, so a recording the request leaves out costs no
 * reading of its documents. What is left gets its two documents through the cache, then a title,
 * and is scored over four folded texts.
 */
#include "library/search/recording_match.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/storage/archive.h"
#include "core/text/unicode.h"
#include "library/documents/entry_title.h"
#include "library/documents/written_document.h"
#include "library/search/fold.h"
#include "library/search/folded_documents.h"
#include "library/search/recording_kinds.h"
#include "library/search/score.h"
#include "pipeline/job/recording_files.h"

namespace tolvarin::search {
namespace {

namespace fs = std::filesystem;

// The view points into the text `doc` holds, so `doc` must outlive it.
std::string_view folded_text(const DocumentText& doc) {
    return doc.folded ? std::string_view(*doc.folded) : std::string_view();
}

// The title a cached document gives; read from its first bytes when the
// document has no entry (a file too large or not UTF-8 to search can still
// give a title).
std::optional<std::string> title_from(const CachedDocument* doc, const fs::path& path, TitleRule rule) {
    // An entry without a title is an answer too: the file is not opened to look again.
    if (doc) return doc->title;
    return rule == TitleRule::Transcript ? documents::transcript_title(path) : documents::document_title(path);
}

// A directory itself, not a link to one.
bool is_directory(const SearchedProject& project, const FolderEntry& entry) {
    if (entry.type != DT_UNKNOWN) return entry.type == DT_DIR;
    struct stat st {};
    // Without following links, a link to a directory is turned down here just as it is when the
    // listing gives its type. A failed call counts as no directory.
    return ::fstatat(project.fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<Candidate> match_recording(const SearchedProject& project, const FolderEntry& entry,
                                         const SearchRequest& request, const std::vector<std::string>& terms,
                                         CacheUse& cache) {
    if (!is_directory(project, entry) || !text::is_valid_utf8(entry.name)) return std::nullopt;
    const std::optional<storage::FolderKey> key = storage::parse_folder(entry.name);
    if (!key) return std::nullopt;
    const FolderFiles files{.project_fd = project.fd, .folder = entry.name, .dir = project.dir + '/' + entry.name};
    // In an archived project every recording counts as archived, and its own marker file is not
    // looked for.
    const bool archived = project.archived || files.regular_file(archive::kFileName).has_value();
    if (request.archived_only && !archived) return std::nullopt;

    const RecordingState state = recording_state(files, cache);
    const std::optional<RecordingType>& kind = state.kind;
    // An empty list of kinds lets every recording through, also one of no known kind; a list with
    // entries turns the latter away.
    if (!request.kinds.empty() &&
        (!kind || std::find(request.kinds.begin(), request.kinds.end(), *kind) == request.kinds.end())) {
        return std::nullopt;
    }
    // The document the reading pane shows. Without a readable pipeline.json
    // it is a summary when there is one, else a prompt.
    const std::optional<std::string> output_name = documents::written_document(
        kind, state.output, [&](std::string_view name) { return files.regular_file(name).has_value(); });

    // Both texts stay in locals because the views in `places` point into them until the scoring is
    // done.
    const DocumentText output_text =
        output_name ? cached_document(files, *output_name, TitleRule::Document, terms, cache) : DocumentText{};
    const DocumentText transcript_text =
        cached_document(files, pipeline::kTranscriptFile, TitleRule::Transcript, terms, cache);
    const CachedDocument* output = output_text.doc;
    const CachedDocument* transcript = transcript_text.doc;
    // The written document's own title comes first, and is most often there.
    std::optional<std::string> title;
    // Without a kind, the document was picked by what is in the folder, not by a readable state
    // file. Its title is then not taken directly, and `entry_title` gets no output name either.
    if (kind && output && output->title) {
        title = output->title;
    } else {
        title = documents::entry_title(
            files.dir, kind ? output_name : std::nullopt,
            documents::TitleReaders{
                .document = [&](const fs::path& path) { return title_from(output, path, TitleRule::Document); },
                .transcript = [&](const fs::path& path) { return title_from(transcript, path, TitleRule::Transcript); },
            });
    }
    const std::string folded_title = title ? fold(*title) : std::string();

    // The order must be that of the fields in `Places`: all four are string views, so a swap would
    // compile and give wrong weights.
    const Places places{folded_title, folded_text(output_text), project.folded_name, folded_text(transcript_text)};
    const std::optional<Score> score = score_terms(places, terms);
    if (!score) return std::nullopt;
    return Candidate{
        .project = project.name,
        .folder = files.folder,
        .key = *key,
        .dir = files.dir,
        .title = std::move(title),
        .output = output_name ? std::optional(fs::path(files.path(*output_name))) : std::nullopt,
        .score = score->score,
        .kind = kind,
        .archived = archived,
        .field = score->field,
    };
}

}  // namespace tolvarin::search

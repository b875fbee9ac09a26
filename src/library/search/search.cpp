#include "library/search/search.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/pipeline_state/pipeline_state.h"
#include "core/storage/archive.h"
#include "core/storage/project_names.h"
#include "core/storage/projects.h"
#include "core/storage/recording_folders.h"
#include "core/text/unicode.h"
#include "library/documents/entry_title.h"
#include "library/search/fold.h"
#include "library/search/folded_documents.h"
#include "library/search/plain_text.h"
#include "library/search/query.h"
#include "library/search/score.h"
#include "pipeline/job/recording_files.h"

namespace tolvarin::search {
namespace {

namespace fs = std::filesystem;

// One matching recording, before the hits are cut to the limit.
struct Candidate {
    std::string project;
    std::string folder;
    storage::FolderKey key;
    fs::path dir;
    std::optional<std::string> title;
    std::optional<fs::path> output;
    std::uint32_t score = 0;
    std::optional<RecordingType> kind;
    bool archived = false;
    SearchField field = SearchField::Transcript;
};

// The written document of a recording without a readable pipeline.json: a
// summary when there is one, else a prompt.
std::optional<fs::path> guess_output(const fs::path& dir) {
    for (std::string_view name : {pipeline::kSummaryFile, pipeline::kPromptFile}) {
        fs::path path = dir / name;
        if (storage::is_file(path)) return path;
    }
    return std::nullopt;
}

std::string_view text_of(const std::shared_ptr<const std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

// Newest first among equal scores; the project name settles the rest so
// that the order never depends on the file system's.
void sort_candidates(std::vector<Candidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.key.stamp != b.key.stamp) return a.key.stamp > b.key.stamp;
        if (a.key.sequence != b.key.sequence) return a.key.sequence > b.key.sequence;
        return a.project < b.project;
    });
}

SearchHit make_hit(Candidate&& c, const std::vector<std::string>& terms) {
    const fs::path transcript = c.dir / pipeline::kTranscriptFile;
    std::optional<std::string> source;
    if (c.field != SearchField::Transcript && c.output) source = read_text(*c.output);
    if (!source) source = read_text(transcript);
    return SearchHit{
        .project = std::move(c.project),
        .folder = std::move(c.folder),
        .title = std::move(c.title),
        .kind = c.kind,
        .archived = c.archived,
        .field = c.field,
        .snippet = snippet(plain_text(source.value_or(std::string())), terms),
    };
}

// The walk over one project's folder.
class Walk {
public:
    Walk(const SearchRequest& request, const std::vector<std::string>& terms, const std::function<bool()>& stop,
         FoldedDocuments& previous, FoldedDocuments& next)
        : request_(request), terms_(terms), stop_(stop), previous_(previous), next_(next) {}

    // False once told to stop.
    bool project(const fs::path& root, const std::string& name) {
        const fs::path project_dir = root / name;
        const bool project_archived = archive::is_archived(project_dir);
        const std::string folded_project = fold(name);
        std::error_code ec;
        for (fs::directory_iterator it(project_dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (stop_()) return false;
            recording(*it, name, folded_project, project_archived);
        }
        return true;
    }

    std::vector<Candidate> take() { return std::move(candidates_); }

private:
    void recording(const fs::directory_entry& entry, const std::string& project, std::string_view folded_project,
                   bool project_archived) {
        std::error_code ec;
        if (entry.symlink_status(ec).type() != fs::file_type::directory || ec) return;
        const std::string folder = entry.path().filename().native();
        if (!text::is_valid_utf8(folder)) return;
        const std::optional<storage::FolderKey> key = storage::parse_folder(folder);
        if (!key) return;
        const fs::path& dir = entry.path();
        const bool archived = project_archived || archive::is_archived(dir);
        if (request_.archived_only && !archived) return;

        const std::optional<PipelineState> state = pipeline_state::read_state(dir);
        std::optional<fs::path> output;
        if (!state) {
            if (!request_.kinds.empty()) return;
            output = guess_output(dir);
        } else {
            if (!request_.kinds.empty() &&
                std::find(request_.kinds.begin(), request_.kinds.end(), state->kind) == request_.kinds.end()) {
                return;
            }
            output = dir / pipeline::output_name(state->kind);
        }

        const std::shared_ptr<const std::string> output_text =
            output ? folded(*output, previous_, next_) : nullptr;
        const std::shared_ptr<const std::string> transcript_text =
            folded(dir / pipeline::kTranscriptFile, previous_, next_);
        std::optional<std::string> title = documents::entry_title(dir, state);
        const std::string folded_title = title ? fold(*title) : std::string();

        const Places places{folded_title, text_of(output_text), folded_project, text_of(transcript_text)};
        const std::optional<Score> score = score_terms(places, terms_);
        if (!score) return;
        candidates_.push_back(Candidate{
            .project = project,
            .folder = folder,
            .key = *key,
            .dir = dir,
            .title = std::move(title),
            .output = std::move(output),
            .score = score->score,
            .kind = state ? std::optional(state->kind) : std::nullopt,
            .archived = archived,
            .field = score->field,
        });
    }

    const SearchRequest& request_;
    const std::vector<std::string>& terms_;
    const std::function<bool()>& stop_;
    FoldedDocuments& previous_;
    FoldedDocuments& next_;
    std::vector<Candidate> candidates_;
};

}  // namespace

std::uint32_t effective_limit(const std::optional<std::uint32_t>& limit) {
    if (!limit) return kDefaultLimit;
    return std::clamp(*limit, std::uint32_t{1}, kMaxLimit);
}

Result<SearchResults> search(const fs::path& root, const SearchRequest& request, SearchCache& cache,
                             const std::function<bool()>& stop) {
    SearchResults results;
    results.terms = parse_query(request.query);
    if (results.terms.empty()) return results;
    const std::uint32_t limit = effective_limit(request.limit);

    // The cache stays empty until the walk is over, also when it fails.
    FoldedDocuments previous = std::exchange(cache.documents, {});
    FoldedDocuments next;
    const std::vector<std::string> projects = TRY(storage::list_projects(root));

    Walk walk(request, results.terms, stop, previous, next);
    for (const std::string& project : projects) {
        if (request.project && !storage::names_match(*request.project, project)) continue;
        if (!walk.project(root, project)) break;
    }
    // A search cut short keeps what it did not reach for the next one.
    if (stop()) next.merge(previous);
    cache.documents = std::move(next);

    std::vector<Candidate> candidates = walk.take();
    sort_candidates(candidates);
    results.total = static_cast<std::uint32_t>(candidates.size());
    const std::size_t shown = std::min<std::size_t>(candidates.size(), limit);
    results.hits.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) results.hits.push_back(make_hit(std::move(candidates[i]), results.terms));
    return results;
}

}  // namespace tolvarin::search

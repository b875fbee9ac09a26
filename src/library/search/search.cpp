#include "library/search/search.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/unique_fd.h"
#include "core/platform/usable_cores.h"
#include "core/storage/archive.h"
#include "core/storage/project_names.h"
#include "core/storage/projects.h"
#include "library/search/fold.h"
#include "library/search/folded_documents.h"
#include "library/search/plain_text.h"
#include "library/search/query.h"
#include "library/search/recording_match.h"
#include "library/search/snippet.h"
#include "pipeline/job/recording_files.h"

namespace tolvarin::search {
namespace {

namespace fs = std::filesystem;

// Below this many folder entries for each walker, another thread costs more
// than it saves.
constexpr std::size_t kEntriesPerWalker = 256;
// Walkers take entries in small runs, so that a slow folder does not hold
// up the others and none takes much after a stop.
constexpr std::size_t kEntriesPerTake = 8;

// One entry of a project's folder, in listing order.
struct Entry {
    std::size_t project;
    FolderEntry entry;
};

struct CloseListing {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Listing = std::unique_ptr<DIR, CloseListing>;

// What the walk found, in the order of the entries.
struct Found {
    std::size_t order;
    Candidate candidate;
};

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

// The projects the request covers, open for looking up their recordings'
// files, with every entry of their folders. A folder that cannot be opened
// or listed is skipped, and so is every entry that cannot be read.
void list_entries(const fs::path& root, const std::vector<std::string>& names, const SearchRequest& request,
                  std::vector<SearchedProject>& projects, std::vector<UniqueFd>& fds, std::vector<Entry>& entries) {
    for (const std::string& name : names) {
        if (request.project && !storage::names_match(*request.project, name)) continue;
        const fs::path dir = root / name;
        UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) continue;
        // A listing of its own: reading entries moves a descriptor's offset.
        UniqueFd listed(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!listed) continue;
        Listing listing(::fdopendir(listed.get()));
        if (!listing) continue;
        static_cast<void>(listed.release());  // the listing owns it now
        const std::size_t index = projects.size();
        projects.push_back(SearchedProject{
            .fd = fd.get(),
            .dir = dir.native(),
            .name = name,
            .folded_name = fold(name),
            .archived = archive::is_archived(dir),
        });
        fds.push_back(std::move(fd));
        // An error ends the listing as its end does.
        while (const dirent* e = ::readdir(listing.get())) {
            const std::string_view entry_name = e->d_name;
            if (entry_name == "." || entry_name == "..") continue;
            entries.push_back(Entry{index, FolderEntry{std::string(entry_name), e->d_type}});
        }
    }
}

// The walk over the listed entries, shared by its walkers.
class Walk {
public:
    Walk(const std::vector<SearchedProject>& projects, const std::vector<Entry>& entries, const SearchRequest& request,
         const std::vector<std::string>& terms, const std::function<bool()>& stop)
        : projects_(projects), entries_(entries), request_(request), terms_(terms), stop_(stop) {}

    // One walker: takes entries until none is left or the search is told to
    // stop, asking `stop` before each.
    void run(CacheUse& cache, std::vector<Found>& found) {
        for (;;) {
            const std::size_t first = next_.fetch_add(kEntriesPerTake, std::memory_order_relaxed);
            if (first >= entries_.size()) return;
            const std::size_t last = std::min(entries_.size(), first + kEntriesPerTake);
            for (std::size_t i = first; i < last; ++i) {
                if (stopped_.load(std::memory_order_relaxed) || stop_()) {
                    stopped_.store(true, std::memory_order_relaxed);
                    return;
                }
                const Entry& e = entries_[i];
                if (std::optional<Candidate> c = match_recording(projects_[e.project], e.entry, request_, terms_, cache)) {
                    found.push_back(Found{i, std::move(*c)});
                }
            }
        }
    }

private:
    const std::vector<SearchedProject>& projects_;
    const std::vector<Entry>& entries_;
    const SearchRequest& request_;
    const std::vector<std::string>& terms_;
    const std::function<bool()>& stop_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopped_{false};
};

// Runs one walker for each use of the cache, the first on this thread.
// What escapes a walker thread is passed on here once all are done.
void run_walkers(Walk& walk, std::vector<CacheUse>& uses, std::vector<std::vector<Found>>& found) {
    std::vector<std::exception_ptr> errors(uses.size());
    {
        std::vector<std::jthread> threads;
        for (std::size_t w = 1; w < uses.size(); ++w) {
            threads.emplace_back([&walk, &uses, &found, &errors, w] {
                try {
                    walk.run(uses[w], found[w]);
                } catch (...) {
                    errors[w] = std::current_exception();
                }
            });
        }
        try {
            walk.run(uses[0], found[0]);
        } catch (...) {
            errors[0] = std::current_exception();
        }
    }
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

}  // namespace

std::uint32_t effective_limit(const std::optional<std::uint32_t>& limit) {
    if (!limit) return kDefaultLimit;
    return std::clamp(*limit, std::uint32_t{1}, kMaxLimit);
}

std::size_t max_walkers() {
    const auto cores = platform::usable_cores();
    return std::clamp<std::size_t>(cores ? static_cast<std::size_t>(*cores) : std::thread::hardware_concurrency(), 1,
                                   kMaxWalkers);
}

Result<SearchResults> search(const fs::path& root, const SearchRequest& request, SearchCache& cache,
                             const std::function<bool()>& stop) {
    SearchResults results;
    results.terms = parse_query(request.query);
    if (results.terms.empty()) return results;
    const std::uint32_t limit = effective_limit(request.limit);

    // The cache stays empty until the walk is over, also when it fails.
    SearchCache previous = std::exchange(cache, {});
    cache.text_budget = previous.text_budget;
    const std::vector<std::string> names = TRY(storage::list_projects(root));
    std::vector<SearchedProject> projects;
    std::vector<UniqueFd> fds;
    std::vector<Entry> entries;
    list_entries(root, names, request, projects, fds, entries);

    Walk walk(projects, entries, request, results.terms, stop);
    const std::size_t walkers = std::clamp<std::size_t>(entries.size() / kEntriesPerWalker, 1, max_walkers());
    std::vector<CacheUse> uses;
    uses.reserve(walkers);
    const std::uint64_t number = ++previous.searches;
    const std::size_t held = text_bytes(previous);
    const std::size_t free = previous.text_budget > held ? previous.text_budget - held : 0;
    std::atomic<std::int64_t> room{static_cast<std::int64_t>(
        std::min<std::size_t>(free, static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())))};
    for (std::size_t w = 0; w < walkers; ++w) {
        uses.push_back(CacheUse{
            .previous = previous, .search = number, .reused = 0, .fresh = {}, .dropped = {}, .room = &room});
    }
    std::vector<std::vector<Found>> found_by_walker(walkers);
    run_walkers(walk, uses, found_by_walker);

    // A search cut short keeps what it did not reach for the next one.
    settle(previous, uses, stop());
    cache = std::move(previous);

    std::vector<Found> found;
    for (std::vector<Found>& f : found_by_walker) {
        found.insert(found.end(), std::make_move_iterator(f.begin()), std::make_move_iterator(f.end()));
    }
    // The walkers' order, then the ranking: the same answer as one walker.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.order < b.order; });
    std::vector<Candidate> candidates;
    candidates.reserve(found.size());
    for (Found& f : found) candidates.push_back(std::move(f.candidate));
    sort_candidates(candidates);
    results.total = static_cast<std::uint32_t>(candidates.size());
    const std::size_t shown = std::min<std::size_t>(candidates.size(), limit);
    results.hits.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) results.hits.push_back(make_hit(std::move(candidates[i]), results.terms));
    return results;
}

}  // namespace tolvarin::search

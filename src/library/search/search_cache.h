#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/settings/recording_type.h"
#include "library/search/gram_filter.h"

namespace tolvarin::search {

// What one status call tells of a file: a cached entry is used only while
// both are unchanged.
struct FileStamp {
    std::uint64_t size = 0;
    std::optional<std::chrono::nanoseconds> modified;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A document as the last search that looked at it saw it. Size and time tell
// whether the file changed since. The folded text, shared with searches that
// still use it, is kept only while the cache's budget has room; without it,
// the runs of the text (`grams`) tell the searches for which the file must
// be read again. The title is the one its first bytes give (as a written
// document, or as a transcript for "transcript.md"), kept so that listing a
// recording's title does not open the file again.
struct CachedDocument {
    std::uint64_t size = 0;
    std::optional<std::chrono::nanoseconds> modified;
    std::shared_ptr<const std::string> folded;
    GramFilter grams;
    std::optional<std::string> title;
    // The number of the last search that used the entry: what a complete
    // search did not use is dropped when it ends.
    std::uint64_t used_by = 0;
};

// Folded plain texts of documents by the document's path, kept between
// searches so that unchanged files are not read again.
using FoldedDocuments = std::unordered_map<std::string, CachedDocument>;

// A recording's pipeline.json as last read: its kind and the written
// document it names, both none when the file read but did not decode.
struct CachedKind {
    FileStamp stamp;
    std::optional<RecordingType> kind;
    std::optional<std::string> output;
    std::uint64_t used_by = 0;
};

// By the path of the pipeline.json, under the same rule as the documents.
using RecordingKinds = std::unordered_map<std::string, CachedKind>;

// What the folded texts of the cache may hold together. A library's
// documents are mostly read once for a search and then asked again only for
// new words; past this the texts give way to their runs, which most
// searches can answer from.
inline constexpr std::size_t kTextBudget = std::size_t{32} << 20;

struct SearchCache {
    FoldedDocuments documents;
    RecordingKinds kinds;
    // Searches that used the cache so far, for numbering its entries' use.
    std::uint64_t searches = 0;
    // The bytes of folded text the cache keeps at most.
    std::size_t text_budget = kTextBudget;
};

// One walker's use of the cache during a search. The walkers share the
// previous search's entries, which they only look up and mark with this
// search's number (no two walkers look at one file), counting them, or give
// back a text that a search needed; what a walker reads anew it keeps apart,
// with the paths whose previous entry was out of date and could not be
// replaced. `room` is the bytes of text that the walkers together may still
// keep.
struct CacheUse {
    SearchCache& previous;
    std::uint64_t search = 0;
    std::size_t reused = 0;
    SearchCache fresh;
    std::vector<std::string> dropped;
    std::atomic<std::int64_t>* room = nullptr;

    // Takes room for a text of `bytes`; false (and nothing taken) when there
    // is not enough.
    bool take_room(std::size_t bytes);
};

// The bytes of the folded texts the cache keeps.
std::size_t text_bytes(const SearchCache& cache);

// The cache for the next search, once every walker is done: the reused
// entries and the fresh ones; after a stopped search also every previous
// entry that was not looked at. Texts past the budget give way to their runs,
// those that the fewest recent searches used first.
void settle(SearchCache& cache, std::vector<CacheUse>& uses, bool stopped);

// The bytes the cache holds: the folded texts, titles, paths and entries.
std::size_t cache_bytes(const SearchCache& cache);

}  // namespace tolvarin::search

/*
 * Gives searches the folded text and title of a recording folder's documents, reusing cached work
 * where it can. cached_document stamps the file, looks its path up in the previous cache, then
 * answers from the entry's text, from its run filter alone, or from a new read that is reduced and
 * folded. New results go into the fresh cache; an old entry whose file fails to read has its path
 * put on the dropped list.
 */
#include "library/search/folded_documents.h"

#include <algorithm>
#include <utility>

#include "core/files/atomic.h"
#include "core/files/read_caps.h"
#include "core/text/unicode.h"
#include "library/documents/entry_title.h"
#include "library/search/fold.h"
#include "library/search/plain_text.h"

namespace tolvarin::search {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The title as reading the file's first bytes would give it. The content is
// valid UTF-8, so only a character cut at the end of those bytes needs the
// lossy conversion that such a read applies.
std::optional<std::string> title_of(std::string_view content, TitleRule rule) {
    const std::string_view read = content.substr(0, std::min(content.size(), atomic::kTitlePrefixBytes));
    std::size_t last = read.size();
    if (read.size() < content.size()) {
        // Back to the lead byte of the last character.
        while (last > 0 && read.size() - last < 3 && is_continuation(read[last - 1])) --last;
        // The loop stops just after the lead byte, so one more step moves that byte into the tail.
        // For a prefix cut after E2 82, the loop passes 82 and this step E2, leaving both to
        // lossy_utf8.
        if (last > 0) --last;
    }
    std::string prefix(read.substr(0, last));
    prefix += text::lossy_utf8(read.substr(last));
    return rule == TitleRule::Transcript ? documents::transcript_prefix_title(prefix)
                                         : documents::document_prefix_title(prefix);
}

// The file's content when it can be searched: read whole (at most 4 MiB)
// and valid UTF-8.
std::optional<std::string> readable(const FolderFiles& files, std::string_view name) {
    std::optional<std::string> content = files.read(name, atomic::kDocumentCap);
    if (content && !text::is_valid_utf8(*content)) content.reset();
    return content;
}

std::shared_ptr<const std::string> fold_document(const std::string& content) {
    // Marks must go first: plain_text works line by line, and folding turns line feeds into
    // spaces.
    return std::make_shared<const std::string>(fold(plain_text(content)));
}

}  // namespace

std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto bytes = atomic::read_regular_under(path, atomic::kDocumentCap, std::nullopt);
    if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

DocumentText cached_document(const FolderFiles& files, std::string_view name, TitleRule rule,
                             const std::vector<std::string>& terms, CacheUse& cache) {
    // Taken before the read, so a file rewritten in between is kept under its older stamp and the
    // next search sees the mismatch.
    const std::optional<FileStamp> stamp = files.regular_file(name);
    if (!stamp) return {};
    std::string key = files.path(name);
    const auto it = cache.previous.documents.find(key);
    const bool known = it != cache.previous.documents.end();
    if (known && FileStamp{it->second.size, it->second.modified} == *stamp) {
        CachedDocument& cached = it->second;
        cached.used_by = cache.search;
        ++cache.reused;
        if (cached.folded) return {&cached, cached.folded};
        const bool needed = std::any_of(terms.begin(), terms.end(),
                                        [&](const std::string& term) { return cached.grams.may_contain(term); });
        // The entry still goes back for its title; the null text says that no term occurs.
        if (!needed) return {&cached, nullptr};
        if (std::optional<std::string> content = readable(files, name)) {
            auto folded = fold_document(*content);
            if (cache.take_room(folded->size())) {
                cached.folded = folded;
                // The kept text now answers for every term, so the filter's memory is released.
                cached.grams = {};
            }
            return {&cached, std::move(folded)};
        }
        cache.dropped.push_back(std::move(key));
        return {};
    }

    std::optional<std::string> content = readable(files, name);
    if (!content) {
        if (known) cache.dropped.push_back(std::move(key));
        return {};
    }
    auto folded = fold_document(*content);
    CachedDocument doc{
        .size = stamp->size,
        .modified = stamp->modified,
        .folded = nullptr,
        .grams = {},
        .title = title_of(*content, rule),
        .used_by = cache.search,
    };
    // Without room only the filter stays, for 4096 folded bytes 2048 bits or 256 bytes; this
    // search still gets the full text.
    if (cache.take_room(folded->size())) doc.folded = folded;
    else doc.grams = GramFilter(*folded);
    const CachedDocument* kept = &cache.fresh.documents.insert_or_assign(std::move(key), std::move(doc)).first->second;
    return {kept, std::move(folded)};
}

}  // namespace tolvarin::search

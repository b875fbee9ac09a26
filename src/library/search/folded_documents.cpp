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

// The title as reading the file's first bytes would give it.
std::optional<std::string> title_of(std::string_view content, TitleRule rule) {
    const std::string prefix = text::lossy_utf8(content.substr(0, std::min(content.size(), atomic::kTitlePrefixBytes)));
    return rule == TitleRule::Transcript ? documents::transcript_prefix_title(prefix)
                                         : documents::document_prefix_title(prefix);
}

}  // namespace

std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto bytes = atomic::read_regular_under(path, atomic::kDocumentCap, std::nullopt);
    if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

const CachedDocument* cached_document(const FolderFiles& files, std::string_view name, TitleRule rule,
                                      CacheUse& cache) {
    const std::optional<FileStamp> stamp = files.regular_file(name);
    if (!stamp) return nullptr;
    std::string key = files.path(name);
    const auto it = cache.previous.documents.find(key);
    if (it != cache.previous.documents.end()) {
        CachedDocument& cached = it->second;
        if (FileStamp{cached.size, cached.modified} == *stamp) {
            cached.reused = true;
            return &cached;
        }
    }

    const std::optional<std::string> content = read_text(key);
    if (!content) {
        if (it != cache.previous.documents.end()) cache.dropped.push_back(std::move(key));
        return nullptr;
    }
    CachedDocument doc{
        .size = stamp->size,
        .modified = stamp->modified,
        .folded = std::make_shared<const std::string>(fold(plain_text(*content))),
        .title = title_of(*content, rule),
    };
    return &cache.fresh.documents.insert_or_assign(std::move(key), std::move(doc)).first->second;
}

}  // namespace tolvarin::search

#include "library/search/folded_documents.h"

#include <sys/stat.h>

#include <utility>

#include "core/files/atomic.h"
#include "core/files/read_caps.h"
#include "core/text/unicode.h"
#include "library/search/fold.h"
#include "library/search/plain_text.h"

namespace tolvarin::search {

std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto bytes = atomic::read_regular_under(path, atomic::kDocumentCap, std::nullopt);
    if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

std::shared_ptr<const std::string> folded(const std::filesystem::path& path, FoldedDocuments& previous,
                                          FoldedDocuments& next) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::optional<std::chrono::nanoseconds> modified =
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);

    const std::string& key = path.native();
    if (auto node = previous.extract(key)) {
        CachedDocument& cached = node.mapped();
        if (cached.size == size && cached.modified == modified) {
            std::shared_ptr<const std::string> text = cached.folded;
            next.insert(std::move(node));
            return text;
        }
    }

    const std::optional<std::string> content = read_text(path);
    if (!content) return nullptr;
    auto text = std::make_shared<const std::string>(fold(plain_text(*content)));
    next.insert_or_assign(key, CachedDocument{size, modified, text});
    return text;
}

}  // namespace tolvarin::search

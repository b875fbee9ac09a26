/*
 * Looks up a recording's kind and named document by the file's path and stamp, and reads and
 * decodes the file only when the previous cache has no entry with that stamp. New answers go to
 * `fresh` while the previous map keeps its entries, apart from the mark of the search that last
 * used them.
 */
#include "library/search/recording_kinds.h"

#include <string>
#include <utility>

#include "core/files/atomic.h"
#include "core/files/read_caps.h"
#include "core/pipeline_state/pipeline_state.h"

namespace tolvarin::search {

RecordingState recording_state(const FolderFiles& files, CacheUse& cache) {
    const std::optional<FileStamp> stamp = files.regular_file(pipeline_state::kFileName);
    if (!stamp) return {};
    std::string key = files.path(pipeline_state::kFileName);
    const auto it = cache.previous.kinds.find(key);
    if (it != cache.previous.kinds.end() && it->second.stamp == *stamp) {
        it->second.used_by = cache.search;
        ++cache.reused;
        return {it->second.kind, it->second.output};
    }

    // Read as pipeline_state::read_state does, telling a file that cannot be
    // read (not cached) from one that does not decode (cached as no kind).
    const std::optional<std::string> bytes = files.read(pipeline_state::kFileName, atomic::kPipelineJsonCap);
    if (!bytes) {
        // The old entry's stamp no longer fits the file, so its key is handed on as dropped.
        if (it != cache.previous.kinds.end()) cache.dropped.push_back(std::move(key));
        return {};
    }
    const std::optional<PipelineState> state = pipeline_state::decode(*bytes);
    RecordingState found;
    if (state) found = {state->kind, state->output};
    // The stamp was taken before the read, so a file changed in between is stored under its older
    // stamp.
    cache.fresh.kinds.insert_or_assign(
        std::move(key), CachedKind{.stamp = *stamp, .kind = found.kind, .output = found.output, .used_by = cache.search});
    return found;
}

}  // namespace tolvarin::search

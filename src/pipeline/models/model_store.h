#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/error/result.h"
#include "pipeline/models/download_source.h"
#include "pipeline/models/model_spec.h"
#include "pipeline/models/model_status.h"
#include "pipeline/models/part_file.h"

namespace tolvarin::whisper_model {

// One local folder meant to hold a pinned list of model files. A file gets
// its final name only after its size and digest were checked, so a file under
// its final name with the right size counts as present.
class ModelStore {
public:
    using Progress = std::function<void(const WhisperDownloadEvent&)>;

    // `specs` must not be empty; the first is the store's main file.
    ModelStore(std::filesystem::path dir, std::vector<ModelSpec> specs, PartFileOpener open_part = create_part_file);

    const std::filesystem::path& dir() const { return dir_; }
    const std::vector<ModelSpec>& specs() const { return specs_; }
    // The sum of all file sizes.
    std::uint64_t total_size() const;

    // A regular file (not a link) of exactly the pinned size; the digest is
    // not checked here.
    static bool file_ready(const std::filesystem::path& dir, const ModelSpec& spec);
    // The hidden partial file: "." + name + ".part" in the folder.
    static std::filesystem::path part_of(const std::filesystem::path& dir, const ModelSpec& spec);

    // Safe from any thread, also while a download runs.
    WhisperStatus status(bool available) const;
    // Bytes of this store received by the latest download, files already
    // present counted in full; kept after the download ended.
    std::uint64_t received() const { return received_.load(); }

    // Downloads the files that are not present yet, one at a time, reporting
    // progress on the calling thread, then removes files of earlier model
    // versions. Answers the path of the first file. A second call while one
    // runs fails at once with model_download_busy.
    Result<std::filesystem::path> download(DownloadSource& source, const Progress& progress);

    // Deletes model files in the folder that are not this store's: ggml-*.bin,
    // *.gguf and leftover .*.part files. Folders, links and other files stay.
    void remove_obsolete() const;

private:
    Result<void> fetch(const ModelSpec& spec, DownloadSource& source, const Progress& progress,
                       std::uint64_t done, std::uint64_t total);

    std::filesystem::path dir_;
    std::vector<ModelSpec> specs_;
    PartFileOpener open_part_;
    std::atomic<std::uint64_t> received_{0};
    std::atomic<bool> busy_{false};
};

}  // namespace tolvarin::whisper_model

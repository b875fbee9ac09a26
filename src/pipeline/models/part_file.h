#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <system_error>

namespace tolvarin::whisper_model {

// The hidden file a download writes before it is checked and renamed.
class PartFile {
public:
    virtual ~PartFile() = default;
    // Writes all of `bytes`.
    virtual std::error_code write(std::span<const char> bytes) = 0;
    // Flushes the content to the disk and closes the file.
    virtual std::error_code finish() = 0;
};

// Creates the file new (failing when it exists), readable by the user only.
// The seam through which tests make the disk fill up.
using PartFileOpener =
    std::function<std::expected<std::unique_ptr<PartFile>, std::error_code>(const std::filesystem::path&)>;

std::expected<std::unique_ptr<PartFile>, std::error_code> create_part_file(const std::filesystem::path& path);

}  // namespace tolvarin::whisper_model

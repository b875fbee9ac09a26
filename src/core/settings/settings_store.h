#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "core/error/result.h"
#include "core/settings/settings.h"

namespace tolvarin {

// The live settings, where they are saved, and whether they exist on disk.
// Every change goes through update(), which validates and writes before the
// new value becomes live. No lock of its own: its owner keeps it behind one.
class SettingsStore {
public:
    // A store that lives in memory only: update() writes nothing.
    explicit SettingsStore(Settings settings);

    // Reads settings.json at `path` leniently and never fails. A missing or
    // unreadable file gives `defaults` and is left alone; a file that cannot
    // be parsed, or is larger than any settings file, is moved aside to its
    // first free ".corrupt" name and gives `defaults`;
    // otherwise each field is taken from the file on its own, a rejected one
    // keeping its default.
    static SettingsStore load(std::filesystem::path path, const Settings& defaults);

    const Settings& settings() const { return settings_; }
    const std::optional<std::filesystem::path>& path() const { return path_; }
    // True once the file could be read at load (usable or not) or after any
    // successful update; never goes back to false.
    bool saved() const { return saved_; }
    // The root the defaults name, inside Documents: on the local disk, so it
    // is made whenever it is missing.
    const std::filesystem::path& default_root() const { return default_root_; }

    // Applies `change` to a copy, creates and resolves its library root
    // (except a chosen root that is absent and unchanged: its drive is away,
    // and an empty library must not appear in its place), checks its last
    // project, writes it when a path is set, and only then
    // makes it live. On failure nothing in memory or on disk changes (a root
    // folder created on the way stays).
    Result<void> update(const std::function<void(Settings&)>& change);

private:
    SettingsStore(Settings settings, std::filesystem::path path, bool saved, bool keep_unread,
                  std::filesystem::path default_root);

    Settings settings_;
    std::optional<std::filesystem::path> path_;
    bool saved_ = false;
    // A file was at the path at load but could not be read; the first write
    // moves it to a free ".corrupt" name instead of replacing what was never
    // seen.
    bool keep_unread_ = false;
    // The root the defaults name (inside Documents). Any other root that is
    // absent when a change is saved belongs to a drive that is away.
    std::filesystem::path default_root_;
};

}  // namespace tolvarin

#include "core/settings/settings_store.h"

#include <cstdio>
#include <utility>

#include "core/settings/settings_decode.h"
#include "core/settings/settings_file.h"
#include "core/storage/library_root.h"
#include "core/storage/project_names.h"

namespace tolvarin {

SettingsStore::SettingsStore(Settings settings) : settings_(std::move(settings)) {}

SettingsStore::SettingsStore(Settings settings, std::filesystem::path path, bool saved, bool keep_unread)
    : settings_(std::move(settings)), path_(std::move(path)), saved_(saved), keep_unread_(keep_unread) {}

SettingsStore SettingsStore::load(std::filesystem::path path, const Settings& defaults) {
    auto text = settings::read_file(path);
    if (!text) {
        bool exists = text.error() != IoKind::NotFound;
        return SettingsStore(defaults, std::move(path), false, exists);
    }
    std::optional<Settings> decoded = settings::decode_file(*text, defaults);
    if (!decoded) {
        // Kept for the user to inspect; a failed move changes nothing here.
        std::filesystem::path aside = settings::with_suffix(path, settings::kCorruptSuffix);
        std::rename(path.c_str(), aside.c_str());
        return SettingsStore(defaults, std::move(path), true, false);
    }
    return SettingsStore(std::move(*decoded), std::move(path), true, false);
}

Result<void> SettingsStore::update(const std::function<void(Settings&)>& change) {
    Settings next = settings_;
    change(next);
    next.root = TRY(storage::validate_root(next.root));
    TRY(storage::validate_project_name(next.last_project));
    if (path_) {
        if (keep_unread_) {
            TRY(settings::write_atomic_keeping(*path_, next, settings::with_suffix(*path_, settings::kCorruptSuffix)));
            keep_unread_ = false;
        } else {
            TRY(settings::write_atomic(*path_, next));
        }
    }
    settings_ = std::move(next);
    saved_ = true;
    return {};
}

}  // namespace tolvarin

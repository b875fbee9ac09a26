#include "core/settings/settings_store.h"

#include <utility>

#include "core/files/read_caps.h"
#include "core/settings/settings_decode.h"
#include "core/settings/settings_file.h"
#include "core/storage/library_root.h"
#include "core/storage/project_names.h"

namespace tolvarin {

SettingsStore::SettingsStore(Settings settings) : settings_(std::move(settings)), default_root_(settings_.root) {}

SettingsStore::SettingsStore(Settings settings, std::filesystem::path path, bool saved, bool keep_unread,
                             std::filesystem::path default_root)
    : settings_(std::move(settings)),
      path_(std::move(path)),
      saved_(saved),
      keep_unread_(keep_unread),
      default_root_(std::move(default_root)) {}

SettingsStore SettingsStore::load(std::filesystem::path path, const Settings& defaults) {
    auto text = settings::read_file(path, atomic::kSettingsJsonCap);
    // A file past the cap is no settings file we wrote: it is read no
    // further and set aside like one that does not parse.
    const bool too_large = !text && text.error() == IoKind::FileTooLarge;
    if (!text && !too_large) {
        bool exists = text.error() != IoKind::NotFound;
        return SettingsStore(defaults, std::move(path), false, exists, defaults.root);
    }
    std::optional<Settings> decoded;
    if (text) decoded = settings::decode_file(*text, defaults);
    if (!decoded) {
        // Kept for the user to inspect; a failed move changes nothing here.
        (void)settings::move_aside(path);
        return SettingsStore(defaults, std::move(path), true, false, defaults.root);
    }
    return SettingsStore(std::move(*decoded), std::move(path), true, false, defaults.root);
}

Result<void> SettingsStore::update(const std::function<void(Settings&)>& change) {
    Settings next = settings_;
    change(next);
    // A chosen root kept while its drive is away stays as the user chose it:
    // saving some other setting must not create an empty library on the
    // local disk in its place. A root that changes, and the default root in
    // Documents, are checked and created as usual.
    // Absent is judged as at load, links followed: a link to the drive
    // dangles while it is away.
    bool away = next.root == settings_.root && next.root != default_root_ && next.root.is_absolute() &&
                storage::is_absent(next.root);
    if (!away) {
        next.root = TRY(storage::validate_root(next.root));
    }
    TRY(storage::validate_project_name(next.last_project));
    if (path_) {
        if (keep_unread_) {
            TRY(settings::write_atomic_keeping(*path_, next));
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

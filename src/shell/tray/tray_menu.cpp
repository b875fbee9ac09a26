/*
 * Builds the tray menu as plain data in steps: menu_spec() picks the top-level entries,
 * start_in_projects() gathers the projects from disk, and start_in_submenu() lays out one project.
 * build_menu() joins them without touching the disk itself, taking the project list as an
 * argument.
 */
#include "shell/tray/tray_menu.h"

#include <algorithm>

#include "app/library/recording_listing.h"
#include "core/storage/archive.h"
#include "core/storage/project_names.h"
#include "core/storage/projects.h"

namespace tolvarin::shell::tray {

namespace {

// Lacks the colon of the "start-in:" prefix, so TrayItem::from_id() reads no item from it.
constexpr std::string_view kStartInSubmenuId = "start-in";
constexpr RecordingType kKinds[] = {RecordingType::Meeting, RecordingType::Brainstorm, RecordingType::Prompt};

MenuEntry item(const TrayItem& what, std::string label) {
    return MenuEntry{MenuEntry::Type::Item, what.id(), std::move(label), {}};
}

MenuEntry separator() { return MenuEntry{MenuEntry::Type::Separator, {}, {}, {}}; }

}  // namespace

std::vector<std::pair<TrayItem, std::string>> menu_spec(bool recording, const Settings& settings) {
    std::vector<std::pair<TrayItem, std::string>> spec;
    spec.emplace_back(TrayItem::Open{}, "Open");
    if (recording) {
        spec.emplace_back(TrayItem::Stop{}, "Stop recording");
    } else {
        spec.emplace_back(TrayItem::Start{},
                          "Start in " + settings.last_project + " · " + std::string(kind_label(settings.last_type)));
    }
    spec.emplace_back(TrayItem::Quit{}, "Quit");
    return spec;
}

std::vector<StartInProject> start_in_projects(const Settings& settings) {
    std::vector<std::string> names;
    // A listing that fails counts as an empty one, so the last project is still offered.
    for (auto& name : storage::list_projects(settings.root).value_or(std::vector<std::string>{})) {
        if (!archive::is_archived(settings.root / name)) names.push_back(std::move(name));
    }
    // When a listed name matches, the listing's spelling is the one kept.
    const bool listed = std::ranges::any_of(
        names, [&](const std::string& name) { return storage::names_match(name, settings.last_project); });
    // This also makes the result non-empty whatever the disk holds.
    if (!listed) names.insert(names.begin(), settings.last_project);

    std::vector<StartInProject> projects;
    projects.reserve(names.size());
    for (auto& name : names) {
        // Both lookups need the name, so they come before it is moved into the result.
        auto kind = storage::last_kind(settings.root, name);
        // The remembered kind stands in for the last project alone; another project without a kind
        // of its own gets no "Last: " entry.
        if (!kind && storage::names_match(name, settings.last_project)) kind = settings.last_type;
        projects.push_back(StartInProject{std::move(name), kind});
    }
    return projects;
}

// Gives five entries for a project with a last kind and three for one without.
std::vector<std::optional<std::pair<TrayItem, std::string>>> start_in_submenu(const StartInProject& project) {
    std::vector<std::optional<std::pair<TrayItem, std::string>>> entries;
    if (project.last_kind) {
        entries.emplace_back(std::pair<TrayItem, std::string>(
            TrayItem::StartIn{true, *project.last_kind, project.name},
            "Last: " + std::string(kind_label(*project.last_kind))));
        entries.emplace_back(std::nullopt);
    }
    for (RecordingType kind : kKinds) {
        entries.emplace_back(std::pair<TrayItem, std::string>(TrayItem::StartIn{false, kind, project.name},
                                                              std::string(kind_label(kind))));
    }
    return entries;
}

TrayMenu build_menu(bool recording, const Settings& settings, const std::vector<StartInProject>& projects) {
    TrayMenu menu;
    for (auto& [what, label] : menu_spec(recording, settings)) {
        // With projects, an idle menu is Open, Start, Start in, separator, Quit; while recording
        // it is Open, Stop, separator, Quit, because the submenu hangs on the Start entry.
        if (std::holds_alternative<TrayItem::Quit>(what.value)) menu.push_back(separator());
        menu.push_back(item(what, std::move(label)));
        if (!std::holds_alternative<TrayItem::Start>(what.value) || projects.empty()) continue;

        MenuEntry start_in{MenuEntry::Type::Submenu, std::string(kStartInSubmenuId), "Start in", {}};
        for (const auto& project : projects) {
            // The submenu's own id stays empty; each item below it carries the project name in its
            // id.
            MenuEntry sub{MenuEntry::Type::Submenu, {}, project.name, {}};
            for (auto& entry : start_in_submenu(project)) {
                sub.children.push_back(entry ? item(entry->first, std::move(entry->second)) : separator());
            }
            start_in.children.push_back(std::move(sub));
        }
        menu.push_back(std::move(start_in));
    }
    return menu;
}

}  // namespace tolvarin::shell::tray

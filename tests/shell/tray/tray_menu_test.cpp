/*
 * Checks the tray menu in two steps: start_in_projects turns the library on disk and the settings
 * into a list of projects with their last kinds, and build_menu turns such a list into entries.
 * The first group works on a temporary library with real folders and pipeline states. The second
 * hands its projects in directly and compares whole menus, so that ids, labels, nesting and order
 * all count.
 */
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pipeline_state/pipeline_state.h"
#include "core/storage/archive.h"
#include "core/storage/projects.h"
#include "shell/tray/tray_menu.h"
#include "support/temp_dir.h"

namespace tolvarin::shell::tray {
namespace {

namespace fs = std::filesystem;
using Kind = RecordingType;
using Type = MenuEntry::Type;

MenuEntry menu_item(std::string id, std::string label) { return {Type::Item, std::move(id), std::move(label), {}}; }
MenuEntry menu_separator() { return {Type::Separator, {}, {}, {}}; }

// A library root on disk and the settings that point at it.
struct Library {
    // Owns the directory on disk, so paths taken from this library are good only while it lives.
    test::TempDir dir;
    Settings settings;

    Library() {
        settings.root = dir / "Library";
        fs::create_directories(settings.root);
    }
    fs::path project(const std::string& name, bool archived = false) {
        fs::create_directories(settings.root / name);
        if (archived) {
            // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
            // returning a path cannot do.
            EXPECT_TRUE(archive::set_archived(settings.root / name, true, LocalDateTime{}).has_value());
        }
        return settings.root / name;
    }
    // Writes a finished recording of the given kind, creating the project's folder on the way. A
    // failed ASSERT here leaves this helper but not the test that called it.
    void recording(const std::string& project, const std::string& folder, Kind kind) {
        PipelineState state;
        state.kind = kind;
        state.stage = PipelineStage::Done;
        fs::create_directories(settings.root / project / folder);
        ASSERT_TRUE(pipeline_state::write_state(settings.root / project / folder, state).has_value());
    }
    // The tests take their expected order from here, so they do not depend on how projects are
    // sorted.
    std::vector<std::string> listing() const { return storage::list_projects(settings.root).value(); }
};

std::vector<std::string> names(const std::vector<StartInProject>& projects) {
    std::vector<std::string> out;
    for (const auto& p : projects) out.push_back(p.name);
    return out;
}

// The library's root exists but is empty, so the name and the kind both come from the settings.
TEST(StartInProjects, WithoutProjectsTheLastProjectIsOfferedWithItsLastKind) {
    Library lib;
    lib.settings.last_project = "Inbox";
    lib.settings.last_type = Kind::Brainstorm;
    EXPECT_EQ(start_in_projects(lib.settings), (std::vector<StartInProject>{{"Inbox", Kind::Brainstorm}}));

    // A root that cannot be listed offers the same.
    lib.settings.root = lib.dir / "missing" / "root";
    EXPECT_EQ(start_in_projects(lib.settings), (std::vector<StartInProject>{{"Inbox", Kind::Brainstorm}}));
}

TEST(StartInProjects, AnArchivedLastProjectComesFirstAndOtherArchivedOnesStayOut) {
    Library lib;
    lib.project("Alpha");
    lib.project("Old", true);
    lib.project("Work", true);
    lib.project("Beta");
    lib.settings.last_project = "Work";
    lib.settings.last_type = Kind::Prompt;

    std::vector<std::string> expected{"Work"};
    // Work is skipped because it already stands first, Old because it is archived and not the last
    // project. What remains is Work, then Alpha and Beta in the order of the listing.
    for (const auto& name : lib.listing())
        if (name != "Old" && name != "Work") expected.push_back(name);
    EXPECT_EQ(names(start_in_projects(lib.settings)), expected);
    // Work has no recordings here, so its kind is the one remembered in the settings.
    EXPECT_EQ(start_in_projects(lib.settings).front().last_kind, Kind::Prompt);
}

TEST(StartInProjects, AListedLastProjectKeepsItsPlaceWhateverItsLetterCase) {
    Library lib;
    lib.project("Alpha");
    lib.project("Inbox");
    lib.project("Beta");
    lib.settings.last_project = "inbox";
    // "inbox" matches the folder Inbox. A comparison by exact case would take it for an unlisted
    // project and add a second entry in front.
    EXPECT_EQ(names(start_in_projects(lib.settings)), lib.listing());
}

TEST(StartInProjects, TheLastKindIsTheNewestReadableRecordingsElseNoneForOtherProjects) {
    Library lib;
    lib.recording("Work", "20250314-0930", Kind::Meeting);
    // The later of the two recordings in Work, so Prompt is expected and not Meeting.
    lib.recording("Work", "20250315-0800", Kind::Prompt);
    // A recording whose pipeline.json cannot be read does not count.
    fs::create_directories(lib.settings.root / "Bare" / "20250316-1000");
    lib.recording("Inbox", "20250301-0900", Kind::Brainstorm);
    lib.settings.last_project = "Inbox";
    // Differs from the kind of Inbox's recording on purpose, so the result shows which of the two
    // was used. Bare must not pick it up either, as it is not the last project.
    lib.settings.last_type = Kind::Meeting;

    // A map leaves the order out of this comparison; the tests above cover it.
    std::map<std::string, std::optional<Kind>> kinds;
    for (const auto& p : start_in_projects(lib.settings)) kinds[p.name] = p.last_kind;
    // The recordings win over the remembered kind of the last project.
    EXPECT_EQ(kinds, (std::map<std::string, std::optional<Kind>>{
                         {"Bare", std::nullopt}, {"Inbox", Kind::Brainstorm}, {"Work", Kind::Prompt}}));
}

TEST(TrayMenu, IdleMenuHasStartAndTheStartInSubmenu) {
    Settings settings;
    settings.last_project = "My_Project";
    // Differs from the Prompt given for the same project below. The start entry takes its kind
    // from the settings, "Last: Prompt" takes it from the project list.
    settings.last_type = Kind::Meeting;
    const std::vector<StartInProject> projects{{"My_Project", Kind::Prompt}, {"Bare", std::nullopt}};

    // This submenu has an id of its own; the project submenus inside it have none.
    MenuEntry start_in{Type::Submenu, "start-in", "Start in", {}};
    // The underscore stays single in labels and ids. Doubling it for the panel is left to the
    // D-Bus layout.
    start_in.children.push_back({Type::Submenu,
                                 {},
                                 "My_Project",
                                 {menu_item("start-last:prompt:My_Project", "Last: Prompt"), menu_separator(),
                                  menu_item("start-in:meeting:My_Project", "Meeting"),
                                  menu_item("start-in:brainstorm:My_Project", "Brainstorm"),
                                  menu_item("start-in:prompt:My_Project", "Prompt")}});
    // Without a last kind the "Last" entry goes, and so does the separator under it.
    start_in.children.push_back({Type::Submenu,
                                 {},
                                 "Bare",
                                 {menu_item("start-in:meeting:Bare", "Meeting"), menu_item("start-in:brainstorm:Bare", "Brainstorm"),
                                  menu_item("start-in:prompt:Bare", "Prompt")}});
    const TrayMenu expected{menu_item("open", "Open"), menu_item("start", "Start in My_Project · Meeting"), start_in,
                            menu_separator(), menu_item("quit", "Quit")};
    EXPECT_EQ(build_menu(false, settings, projects), expected);
}

TEST(TrayMenu, RecordingMenuHasStopAndNoStartIn) {
    Settings settings;
    const TrayMenu expected{menu_item("open", "Open"), menu_item("stop", "Stop recording"), menu_separator(), menu_item("quit", "Quit")};
    EXPECT_EQ(build_menu(true, settings, {}), expected);
    // Without projects there is no submenu either.
    EXPECT_EQ(build_menu(false, settings, {}).size(), 4u);
}

}  // namespace
}  // namespace tolvarin::shell::tray

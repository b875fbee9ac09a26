// The project and library commands: each decodes, runs one core operation
// on a blocking worker and answers its value or its error.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc/commands/command_frame.h"
#include "library/documents/doc_kind.h"
#include "library/search/search_wire.h"

namespace tolvarin::ipc {

namespace {

// Adds each screenshot to the asset allow list, in list order; a refused
// path is skipped and the entry stays.
void allow_screenshots(ShellPorts* app, const std::vector<ScreenshotEntry>& shots) {
    // Accepts null and then does nothing. The pointer is not kept, so the caller's shared pointer
    // only has to last for the call.
    if (app == nullptr) return;
    for (const ScreenshotEntry& shot : shots) (void)app->allow_asset(shot.path);
}

// The commands whose work is one call of the core with no arguments.
template <auto Op>
void core_only(CommandTask& task) {
    // Op is a template argument, so each instantiation is a plain function of its own whose
    // address can be registered like the handwritten bodies. There is no decode step, and whatever
    // the member function returns becomes the answer.
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    run_blocking(task.rt, std::move(task.respond), [core = *core] { return ((*core).*Op)(); });
}

// The pattern of most bodies below: check the services, decode the keys, then hand the job copies
// of all it needs, because it outlives this function. A failed check has already been answered
// when the function returns early.
void create_project(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<std::string>("name");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond),
                 [core = *core, name = std::get<0>(*args)] { return core->create_project(name); });
}

void rename_project(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<std::string, std::string>("from", "to");
    if (!args) return;
    // Both values are strings, so the compiler would not notice a swap. Decoding "from" and then
    // "to" puts the present name at index 0 and the new one at index 1: from "Alpha" and to "Beta"
    // becomes rename_project("Alpha", "Beta").
    run_blocking(task.rt, std::move(task.respond), [core = *core, args = std::move(*args)] {
        return core->rename_project(std::get<0>(args), std::get<1>(args));
    });
}

void project_activity(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<std::string>("name");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond),
                 [core = *core, name = std::get<0>(*args)] { return core->project_activity(name); });
}

void trash_project(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    // The trasher is a second service that the command table doesn't list, so its absence is
    // reported under the name core, which the table does list.
    auto trash = task.need(task.services.trash, "core");
    if (!trash) return;
    auto args = task.decode<std::string>("name");
    if (!args) return;
    // The core receives the trasher by reference. The shared pointer in the closure keeps it alive
    // until the operation has finished.
    run_blocking(task.rt, std::move(task.respond), [core = *core, trash = *trash, name = std::get<0>(*args)] {
        return core->trash_project_with(name, *trash);
    });
}

void set_project_archived(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<std::string, bool>("name", "archived");
    if (!args) return;
    // The flag is passed on as decoded, so this one command serves both directions: true archives
    // the project, false takes it back out.
    run_blocking(task.rt, std::move(task.respond), [core = *core, args = std::move(*args)] {
        return core->set_project_archived(std::get<0>(args), std::get<1>(args));
    });
}

void reveal_project(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    // As with the trasher, a missing opener is reported under the name core.
    auto opener = task.need(task.services.opener, "core");
    if (!opener) return;
    auto args = task.decode<std::string>("name");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond), [core = *core, opener = *opener, name = std::get<0>(*args)] {
        return core->reveal_project_with(name, *opener);
    });
}

void reveal_templates(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto opener = task.need(task.services.opener, "core");
    if (!opener) return;
    // The project stays optional all the way to the core, which handles the case where none is
    // named. The other reveal commands here decode plain strings and so need a value.
    auto args = task.decode<std::optional<std::string>>("project");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond), [core = *core, opener = *opener, project = std::get<0>(*args)] {
        return core->reveal_templates_with(project, *opener);
    });
}

void list_recordings(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<std::string>("project");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond),
                 [core = *core, project = std::get<0>(*args)] { return core->list_recordings(project); });
}

void trash_recording(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto trash = task.need(task.services.trash, "core");
    if (!trash) return;
    auto args = task.decode<std::string, std::string>("project", "folder");
    if (!args) return;
    // Index 0 is the project and index 1 the folder. This order is shared by the commands that
    // name a single recording, in their decode calls and in the core's parameters.
    run_blocking(task.rt, std::move(task.respond), [core = *core, trash = *trash, args = std::move(*args)] {
        return core->trash_recording_with(std::get<0>(args), std::get<1>(args), *trash);
    });
}

void set_recording_archived(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<std::string, std::string, bool>("project", "folder", "archived");
    if (!args) return;
    // Only the third value differs in type. Project and folder are both strings, so their order
    // has to be kept by hand.
    run_blocking(task.rt, std::move(task.respond), [core = *core, args = std::move(*args)] {
        return core->set_recording_archived(std::get<0>(args), std::get<1>(args), std::get<2>(args));
    });
}

void reveal_recording(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto opener = task.need(task.services.opener, "core");
    if (!opener) return;
    auto args = task.decode<std::string, std::string>("project", "folder");
    if (!args) return;
    // The opener goes last, after the two names, and the closure holds it for the length of the
    // call.
    run_blocking(task.rt, std::move(task.respond), [core = *core, opener = *opener, args = std::move(*args)] {
        return core->reveal_recording(std::get<0>(args), std::get<1>(args), *opener);
    });
}

void list_screenshots(CommandTask& task) {
    // app is checked before core, the order in which the command table lists them, so if both were
    // missing the answer would name app.
    auto app = task.need(task.services.app, "app");
    if (!app) return;
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<std::string, std::string>("project", "folder");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond), [app = *app, core = *core, args = std::move(*args)] {
        auto shots = core->list_screenshots(std::get<0>(args), std::get<1>(args));
        // Paths are allowed before the list is returned, so the page can load the images as soon
        // as it has the answer. When listing fails nothing is allowed, and the error itself is the
        // answer.
        if (shots) allow_screenshots(app.get(), *shots);
        return shots;
    });
}

// Two steps: the screenshots first, so the images the document links to are
// loadable when the page gets it; a failure there only means no images.
void read_recording_file(CommandTask& task) {
    auto app = task.need(task.services.app, "app");
    if (!app) return;
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<std::string, std::string, documents::DocKind>("project", "folder", "doc");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond), [app = *app, core = *core, args = std::move(*args)] {
        // References into the closure's own tuple, valid for the whole job, so both steps use the
        // same project and folder.
        const auto& [project, folder, doc] = args;
        auto shots = core->list_screenshots(project, folder);
        // Unlike in list_screenshots, an error in shots is dropped here. The answer comes from
        // read_document alone.
        if (shots) allow_screenshots(app.get(), *shots);
        return core->read_document(project, folder, doc);
    });
}

// The whole query arrives as one object under "request", so its fields are checked while decoding
// and not in this function.
void search(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<search::SearchRequest>("request");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond),
                 [core = *core, request = std::get<0>(*args)] { return core->search(request); });
}

}  // namespace

// Two commands need nothing but the core and share the core_only template; the others have their
// own function. The names must equal those in the command table, because the dispatcher uses the
// table's spelling to find the body.
void add_library_commands(AsyncBodies& bodies) {
    bodies.emplace("list_projects", &core_only<&AppCore::list_projects>);
    bodies.emplace("create_project", &create_project);
    bodies.emplace("rename_project", &rename_project);
    bodies.emplace("project_activity", &project_activity);
    bodies.emplace("trash_project", &trash_project);
    bodies.emplace("archived_projects", &core_only<&AppCore::archived_projects>);
    bodies.emplace("set_project_archived", &set_project_archived);
    bodies.emplace("reveal_project", &reveal_project);
    bodies.emplace("reveal_templates", &reveal_templates);
    bodies.emplace("list_recordings", &list_recordings);
    bodies.emplace("trash_recording", &trash_recording);
    bodies.emplace("set_recording_archived", &set_recording_archived);
    bodies.emplace("reveal_recording", &reveal_recording);
    bodies.emplace("list_screenshots", &list_screenshots);
    bodies.emplace("read_recording_file", &read_recording_file);
    bodies.emplace("search", &search);
}

}  // namespace tolvarin::ipc

/*
 * Builds one description for each entry of the command table by joining two sources on the command
 * name. The table gives the order, the async flag and the parameter names; the signature list here
 * gives the argument types, the result and the doc text. The whole list is built first, and that
 * step enters the named types into the caller's registry, so the order of the rows decides the
 * order in which the registry meets them. Parameter names are then paired with argument types by
 * position, which means a row must list its types in the handler's parameter order.
 */
#include "ipc/commands/command_descriptions.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "ipc/commands/command_table.h"
#include "ipc/named_types.h"

namespace tolvarin::ipc {
namespace {

// Unit, NoResult and Plain are compile-time tags for the result type given to sig. result_of tells
// them apart as types and makes no object of them, and the tags themselves are not described to
// the registry.
struct Unit {};      // succeeds with nothing, answered as null
struct NoResult {};  // declared without a result at all
template <class T>
struct Plain {};     // answers its value and can never fail

// The general case has no `type` member, so IsPlain<R>::type may be named only where value is
// known to be true.
template <class T>
struct IsPlain : std::false_type {};
// Matches the wrapper and gives back what is inside: for Plain<std::vector<languages::Language>>,
// `type` is the vector.
template <class T>
struct IsPlain<Plain<T>> : std::true_type {
    using type = T;
};

// The typed half of a command, found again by name in describe_commands. Both views point at
// string literals in the rows below, so copying a Signature is fine; a name or text built at run
// time would leave them dangling.
struct Signature {
    std::string_view name;
    // Holds only what the front-end sends. Service parameters have no entry here, so an index into
    // args is not an index into the table's params.
    std::vector<json::TypeDesc> args;
    // None stands for NoResult only. A Unit command has a CommandResult whose success is none, and
    // the two must stay distinct for readers of the description.
    std::optional<CommandResult> result;
    std::string_view docs;
};

// Maps R to one of four shapes: NoResult gives none, Plain<T> a success type without an error,
// Unit an error without a success type, and any other type both. So sig<bool> for autostart_status
// yields bool and AppError, while Plain around the snip_session result yields the optional session
// alone. The branches are `if constexpr` so that describe_use is never instantiated for a tag.
template <class R>
std::optional<CommandResult> result_of(TypeRegistry& r) {
    if constexpr (std::is_same_v<R, NoResult>) {
        return std::nullopt;
    } else if constexpr (IsPlain<R>::value) {
        // AppError is not referenced on this path, so a Plain command does not cause it to enter
        // the registry.
        return CommandResult{json::describe_use<typename IsPlain<R>::type>(r), std::nullopt};
    } else if constexpr (std::is_same_v<R, Unit>) {
        // There is no success type to describe, but the command can still fail, so AppError is
        // referenced all the same.
        return CommandResult{std::nullopt, json::TypeDesc{r.reference<AppError>()}};
    } else {
        // The success type is entered before the error type.
        json::TypeDesc success = json::describe_use<R>(r);
        return CommandResult{std::move(success), json::TypeDesc{r.reference<AppError>()}};
    }
}

// Argument types in the order of the front-end's keys, then the result.
template <class R, class... A>
Signature sig(TypeRegistry& r, std::string_view name, std::string_view docs = {}) {
    // The result starts as none and is filled in only after the arguments have been described.
    Signature s{name, {}, std::nullopt, docs};
    (s.args.push_back(json::describe_use<A>(r)), ...);
    // Has to come after the fold above, which describes the arguments from left to right. For
    // share_sheet the order is ShareOptions, Anchor, ShareResult, then AppError; calling result_of
    // earlier would change the order in which types enter the registry.
    s.result = result_of<R>(r);
    return s;
}

using Names = std::vector<std::string>;
using Str = std::string;
using OptStr = std::optional<std::string>;

// In registration order; a braced list is evaluated left to right, so the
// types enter the collection in command order.
std::vector<Signature> signatures(TypeRegistry& r) {
    // In each row the first type is the result and the rest are the arguments: sig<Settings, Str,
    // RecordingType> answers Settings and takes a string and a RecordingType. Moving a row leaves
    // the order of the descriptions alone, since that comes from the table, but can change which
    // type the registry meets first. A row whose name is not in the table gives no description,
    // yet its types are still entered. The vector copies its elements out of the braced list, so
    // Signature has to stay copyable.
    return {
        sig<Settings>(r, "get_settings"),
        sig<Settings, Str, RecordingType>(r, "set_last"),
        sig<Settings, Str>(r, "set_root"),
        sig<Settings, PipelineSettingsInput>(r, "set_pipeline_settings"),
        sig<Settings, ScreenshotPlacement, ScreenshotLinks>(r, "set_screenshot_prefs"),
        sig<whisper_model::WhisperStatus>(r, "whisper_status"),
        sig<whisper_model::WhisperStatus>(r, "download_whisper_model"),
        sig<whisper_model::WhisperStatus>(r, "writer_status"),
        sig<OptStr>(r, "licenses",
                    " The open-source licences of this build as JSON (`scripts/notices`); `None` when none are "
                    "bundled."),
        sig<OptStr>(r, "save_sbom",
                    " Asks where to save this build's SBOM (SPDX JSON) and copies it there; `None` when cancelled."),
        sig<Unit>(r, "open_sbom_online", " Opens the published SBOM of this version in the browser."),
        sig<Unit, Str>(r, "menu_command",
                       " Runs an application-menu command by its id (`settings`, `welcome`, `check-updates`, "
                       "`quit-app`, …): for the gear menu and, on a system without a menu bar, for the main "
                       "window's shortcuts."),
        sig<whisper_model::WhisperStatus>(r, "download_writer_model"),
        sig<Names>(r, "list_projects"),
        sig<Names, Str>(r, "create_project"),
        sig<Names, Str, Str>(r, "rename_project"),
        sig<ProjectActivity, Str>(r, "project_activity"),
        sig<Names, Str>(r, "trash_project"),
        sig<std::vector<storage::RecordingEntry>, Str, Str>(r, "trash_recording"),
        sig<Names>(r, "archived_projects"),
        sig<Names, Str, bool>(r, "set_project_archived",
                              " Archives or unarchives a project; answers the archived projects."),
        sig<std::vector<storage::RecordingEntry>, Str, Str, bool>(
            r, "set_recording_archived", " Archives or unarchives a recording; answers the project's recordings."),
        sig<search::SearchResults, search::SearchRequest>(r, "search", " Searches every project."),
        sig<std::optional<ScreenshotTaken>>(
            r, "take_screenshot",
            " Freezes the screen and lets the user draw the area to keep; the shot goes into the active "
            "recording; the recording pill hides first so that it is not in the picture; none when the user "
            "cancels."),
        sig<Plain<std::optional<snip::SnipSession>>>(
            r, "snip_session",
            " The frozen screen the overlay should show, for a page that loaded after it was announced."),
        sig<PermissionsStatus>(
            r, "permissions_status",
            " Microphone and (macOS) screen recording, as the OS has them now."),
        sig<PermissionsStatus, PermissionKind>(
            r, "request_permission",
            " Shows the system prompt for `kind`, or opens its settings page once the prompt has been answered."),
        sig<Unit>(r, "finish_welcome",
                  " Done with the Welcome window: it won't open at launch again; main opens."),
        sig<NoResult, std::uint32_t>(r, "snip_ready",
                                     " The overlay has the frozen screen on display and can be shown."),
        sig<NoResult, std::uint32_t, std::optional<SnipArea>>(
            r, "snip_finish", " The area drawn on the frozen screen, or `null` for a cancel."),
        sig<std::vector<ScreenshotEntry>, Str, Str>(
            r, "list_screenshots",
            " The recording's screenshots, each also allowed for the asset protocol so the window can show it."),
        sig<Unit, Str>(r, "reveal_project"),
        sig<Unit, OptStr>(r, "reveal_templates",
                          " Opens the global template folder, or `project`'s own, in the file manager."),
        sig<bool>(r, "autostart_status",
                  " Whether Tolvarin opens at login, as the OS currently has it."),
        sig<bool, bool>(r, "set_autostart",
                        " Turns opening at login on or off; returns the state read back from the OS."),
        sig<Unit>(r, "discard_recording"),
        sig<std::vector<storage::RecordingEntry>, Str>(r, "list_recordings"),
        sig<recording::recorder::RecordingStatus>(r, "start_recording"),
        sig<StopResult>(r, "stop_recording"),
        sig<recording::recorder::RecordingStatus>(r, "recording_status"),
        sig<secrets::ApiKeyStatus>(r, "api_key_status"),
        sig<secrets::ApiKeyStatus, Provider, Str>(r, "set_api_key"),
        sig<secrets::ApiKeyStatus, Provider>(r, "clear_api_key"),
        sig<Unit, Str, Str>(r, "retry_pipeline"),
        sig<Unit, Str, Str, Str>(r, "retranscribe_recording",
                                 " Transcribes a recording again from its audio in `language` (`auto` or a code), "
                                 "then rewrites its document."),
        sig<Unit, Str, Str, RecordingType>(r, "rewrite_recording",
                                           " Write Again as…: writes the recording up again as `kind` from its "
                                           "transcript."),
        sig<std::vector<import::ImportCandidate>, Names>(
            r, "probe_import",
            " What the import sheet shows for dropped or chosen files (folders: the audio files directly inside)."),
        sig<import::ImportOutcome, import::ImportRequest>(
            r, "import_recordings",
            " Imports the files as recordings of a project and queues them to be transcribed and written up."),
        sig<std::vector<import::ImportCandidate>>(
            r, "take_import_offers",
            " Files offered for import (opened with Tolvarin, or new in Downloads) since the last call."),
        sig<Settings, OptStr, bool, RecordingType>(
            r, "set_watch",
            " Sets the import folder (null forgets it), whether it is watched, and what its files are written up as."),
        sig<Settings, bool>(r, "set_offer_downloads"),
        sig<proxy::ProxyStatus>(
            r, "proxy_status", " The proxy mode and the system's proxy as it is now, for Settings › Network."),
        sig<Settings, proxy::ProxyInput>(r, "set_proxy",
                                         " Saves the proxy choice; every request after it follows the new one."),
        sig<std::vector<proxy::ProxyCheck>>(
            r, "test_proxy",
            " Connection test: reaches OpenAI, Anthropic and the product's download host the way recordings "
            "would."),
        sig<Unit>(r, "reveal_watch_folder", " Shows the watched import folder in Finder or Explorer."),
        sig<OptStr>(r, "suggested_watch_folder",
                    " `Tolvarin Import` in iCloud Drive when iCloud Drive is on this computer; Settings offers it as "
                    "the import folder."),
        sig<Settings, Str>(r, "set_language"),
        sig<Plain<std::vector<languages::Language>>>(
            r, "languages",
            " The languages transcription can be told to use, by English name (without `auto`)."),
        sig<documents::RecordingDoc, Str, Str, documents::DocKind>(r, "read_recording_file"),
        sig<Unit, Str, RecordingType>(r, "quick_start"),
        sig<Unit>(r, "quick_cancel"),
        sig<Unit>(r, "quick_stop"),
        sig<shortcut::ShortcutStatus>(r, "shortcut_status"),
        sig<shortcut::ShortcutStatus, Str>(r, "set_shortcut"),
        sig<shortcut::ShortcutStatus>(r, "screenshot_shortcut_status"),
        sig<shortcut::ShortcutStatus, Str>(r, "set_screenshot_shortcut"),
        sig<HotCornerStatus>(r, "hot_corner_status"),
        sig<HotCornerStatus, HotCornerConfig>(r, "set_hot_corner"),
        sig<Unit, OptStr>(r, "open_settings",
                          " Shows and focuses the Settings window; with `tab`, also sends it `settings-tab` with "
                          "that string."),
        sig<share::SharePreview, Str, Str>(
            r, "share_preview",
            " What the recording can share, with sizes, for the share dialog; its screenshots may be shown as "
            "thumbnails."),
        sig<share::ShareResult, share::ShareOptions, Anchor>(
            r, "share_sheet",
            " macOS: builds the package in the app's cache and opens the share sheet at `anchor`. Elsewhere: "
            "unsupported."),
        sig<share::ShareResult, share::ShareOptions>(
            r, "email_recording",
            " Saves the package in the export folder (Downloads by default), opens a mail draft with the summary "
            "and shows the file so that it can be dragged into the draft, since a mail link cannot attach "
            "files."),
        sig<std::optional<share::ShareResult>, share::ShareOptions>(
            r, "export_recording",
            " Asks where to save the package (starting in the export folder), writes it there, remembers the "
            "folder and shows the file; none when the user cancels."),
        sig<Settings, ShareDefaults>(r, "set_share_defaults"),
        sig<Str, Str>(r, "formatted_html",
                      " A document as HTML for the clipboard, without images; raw HTML in it is shown as text."),
        sig<Unit, Str, Str>(r, "reveal_recording"),
        sig<AppInfo>(r, "app_info"),
        sig<Unit, Link>(r, "open_link"),
        sig<UpdateStatus>(r, "update_status"),
        sig<UpdateStatus>(r, "check_for_update", " Asks the update server for a newer version."),
        sig<UpdateStatus>(r, "download_update",
                          " Downloads and verifies the newer version; it installs on quit, or with install_update."),
        sig<Unit>(r, "install_update",
                  " Installs the downloaded version and restarts, unless a recording runs or one is being processed."),
        sig<Settings, bool>(r, "set_auto_update"),
    };
}

}  // namespace

// Gives exactly one description per table entry, in table order, whether or not a signature exists
// for it. The registry is filled as a side effect, so `types` is complete for these commands only
// once the call returns.
std::vector<CommandDescription> describe_commands(TypeRegistry& types) {
    // All registering happens in this call. The loop below only copies finished type descriptions
    // and does not touch `types`, so the table's order has no influence on the registry.
    std::vector<Signature> sigs = signatures(types);
    std::vector<CommandDescription> out;
    out.reserve(command_table().size());
    for (const CommandEntry& entry : command_table()) {
        CommandDescription d;
        d.name = std::string(entry.name);
        d.is_async = entry.is_async;
        // Compares the name member of each signature and takes the first match. A second row with
        // the same name would never be used here, though its types would already be in the
        // registry.
        const auto it = std::ranges::find(sigs, entry.name, &Signature::name);
        // A command without a signature keeps its place with just its name and async flag. Its
        // args and docs stay empty and its result none, the same result a NoResult command has.
        if (it == sigs.end()) {
            out.push_back(std::move(d));
            continue;
        }
        // The services take no type, so the remaining parameters pair with
        // the argument types by position.
        std::size_t next = 0;
        // `next` counts argument types used, not parameters seen. For rename_project, with two
        // strings, the first parameter that is not a service takes args[0] and the second args[1];
        // a service before or between them is passed over without moving `next`.
        for (std::string_view param : entry.params) {
            // The bound check keeps the index inside args: once the types are used up, further
            // parameters are left out of the description.
            if (is_service_param(param) || next >= it->args.size()) continue;
            d.args.emplace_back(std::string(param), it->args[next++]);
        }
        d.result = it->result;
        // The text keeps the leading blank it has in its row; a row without a text gives an empty
        // string.
        d.docs = std::string(it->docs);
        out.push_back(std::move(d));
    }
    // `deprecated` is not set on either path, so it is none in every description returned.
    return out;
}

}  // namespace tolvarin::ipc

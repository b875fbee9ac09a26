/*
 * Gives each wire type a fixed description: its name, a module, two site numbers, a header path, a
 * documentation text and a list of texts for single members or variants. The argument is an empty
 * std::type_identity tag, so the overload is picked at compile time from the exact type and no
 * value of that type is needed. Each overload holds one function-local static, built once even
 * when several threads ask at the same time, and hands out a reference to it. The overloads do not
 * call each other and share no mutable state, so their order does not matter.
 */
#include "ipc/named_types.h"

// The names, definition sites and documentation texts of the wire types.
// Sites are fixed numbers: they only need to tell two types of one name
// apart, and must not move when a header is edited.
namespace tolvarin::ipc {

// An empty text and an empty list mean that this table documents nothing for the type. The name
// and the site are filled in all the same, because they identify it.
const NamedType& named_type(std::type_identity<RecordingType>) {
    static const NamedType type{
        "RecordingType", "settings", 12, 69, "src/core/settings/recording_type.h",
        "",
        {}};
    // The static outlives the call, and repeated calls return the same object, so a caller may
    // keep the reference instead of copying the description.
    return type;
}

const NamedType& named_type(std::type_identity<PipelineStage>) {
    static const NamedType type{
        "PipelineStage", "pipeline_state", 10, 69, "src/core/pipeline_state/pipeline_stage.h",
        "",
        {}};
    return type;
}

// Both texts come from docs:: constants, so their wording is changed there. The key is plain text
// that the compiler does not check against the type, so renaming the member needs the same edit
// here.
const NamedType& named_type(std::type_identity<ProjectActivity>) {
    static const NamedType type{
        "ProjectActivity", "tolvarin_lib", 152, 63, "src/app/project_activity.h",
        docs::kProjectActivity,
        {
            {"processing", docs::kProjectActivityProcessing},
        }};
    return type;
}

// The pair 217, 46 also stands at PipelineStatus. The two types are still distinct by name, and
// the numbers only matter between types of one name.
const NamedType& named_type(std::type_identity<storage::RecordingEntry>) {
    static const NamedType type{
        "RecordingEntry", "storage", 217, 46, "src/app/library/recording_entry.h",
        "",
        {
            {"screenshots", docs::kRecordingEntryScreenshots},
            {"hasTranscript", docs::kRecordingEntryHasTranscript},
            {"hasOutput", docs::kRecordingEntryHasOutput},
            {"language", docs::kRecordingEntryLanguage},
            {"imported", docs::kRecordingEntryImported},
            {"archived", docs::kRecordingEntryArchived},
        }};
    return type;
}

// The time in recordedAt has no zone and no seconds: five past nine in the evening ends in T21:05.
const NamedType& named_type(std::type_identity<import::ImportInfo>) {
    static const NamedType type{
        "ImportInfo", "import", 48, 59, "src/library/import/import_info.h",
        "`import.json` in an imported recording's folder.",
        {
            {"original", "The imported file's name."},
            {"title", "The name it was given, shown until the summary or prompt has a heading."},
            {"recordedAt", "When it was recorded, local time (`YYYY-MM-DDTHH:MM`)."},
        }};
    return type;
}

// One sentence covers all the origins and the list is empty, so a new origin has to be worked into
// that sentence or given an entry of its own.
const NamedType& named_type(std::type_identity<import::ImportSource>) {
    static const NamedType type{
        "ImportSource", "import", 40, 69, "src/library/import/import_source.h",
        "Where an import started: a file chosen, dropped or opened with Tolvarin, or the watched import folder.",
        {}};
    return type;
}

// The name is repeated as a string in src/ipc/event_payloads.h for the recording-status event. The
// compiler does not tie the two together, so both have to change at once.
const NamedType& named_type(std::type_identity<recording::recorder::RecordingStatus>) {
    static const NamedType type{
        "RecordingStatus", "recorder", 29, 46, "src/recording/recorder/recording_status.h",
        "",
        {
            {"dir", "Folder name of the active recording."},
            {"capture", "What the active recording captures; `None` when idle."},
        }};
    return type;
}

// The name is the bare type name without its namespace; the module beside it, here audio, keeps
// the origin.
const NamedType& named_type(std::type_identity<audio::Capture>) {
    static const NamedType type{
        "Capture", "audio", 24, 56, "src/audio/audio_source.h",
        "What a recording is capturing.",
        {}};
    return type;
}

const NamedType& named_type(std::type_identity<StopResult>) {
    static const NamedType type{
        "StopResult", "commands", 21, 39, "src/ipc/command_records.h",
        "",
        {}};
    return type;
}

// The module keeps its nested form audio::level, scope separator included. A reader of system has
// to allow for its absence, which says nothing about how loud the sound is.
const NamedType& named_type(std::type_identity<audio::level::RecordingLevel>) {
    static const NamedType type{
        "RecordingLevel", "audio::level", 12, 52, "src/audio/level/recording_level.h",
        "Payload of the `recording-level` event. `system` is `None` when system audio is not being captured.",
        {}};
    return type;
}

// Also the type named for the pipeline-status event. It shares module and header with
// ChunkProgress, whose first site number is 211 instead of 217.
const NamedType& named_type(std::type_identity<pipeline::PipelineStatus>) {
    static const NamedType type{
        "PipelineStatus", "pipeline", 217, 46, "src/pipeline/job/pipeline_status.h",
        "",
        {}};
    return type;
}

const NamedType& named_type(std::type_identity<pipeline::ChunkProgress>) {
    static const NamedType type{
        "ChunkProgress", "pipeline", 211, 56, "src/pipeline/job/pipeline_status.h",
        "",
        {}};
    return type;
}

// ScreenshotEntry and ScreenshotTaken have the same module, header and second number; the name and
// the first number, 23 against 32, set them apart.
const NamedType& named_type(std::type_identity<ScreenshotEntry>) {
    static const NamedType type{
        "ScreenshotEntry", "screenshots", 23, 46, "src/recording/screenshots/screenshot_records.h",
        "",
        {}};
    return type;
}

// The text covers two uses of one type, so a new wording has to fit the screenshot-taken event as
// well.
const NamedType& named_type(std::type_identity<ScreenshotTaken>) {
    static const NamedType type{
        "ScreenshotTaken", "screenshots", 32, 46, "src/recording/screenshots/screenshot_records.h",
        "A screenshot that was just saved, with the recording it belongs to (also the `screenshot-taken` event).",
        {}};
    return type;
}

// The id is what snip_ready and snip_finish in src/ipc/commands/sync_commands.cpp read back from
// their arguments, as an unsigned 32-bit number. The type is also the one named for the snip-open
// event.
const NamedType& named_type(std::type_identity<snip::SnipSession>) {
    static const NamedType type{
        "SnipSession", "snip", 25, 46, "src/recording/snip/snip_session.h",
        "One frozen screen: the page shows `path` (through the asset protocol) and answers with the same `id`.",
        {}};
    return type;
}

// Fractions do not depend on the size of the page: on a screen 2000 pixels wide a horizontal value
// of 0.25 is 500 pixels, also when the overlay is drawn at half size. The two literals form one
// text, in which the line break and the space after it are kept.
const NamedType& named_type(std::type_identity<SnipArea>) {
    static const NamedType type{
        "SnipArea", "screenshots", 230, 65, "src/recording/screenshots/screenshot_records.h",
        "The area drawn on the frozen screen, each value a fraction of the screen's width or height (0 to 1), so it\n"
        " doesn't matter how the overlay's page is scaled.",
        {}};
    return type;
}

// DocKind and RecordingDoc share the module documents although each has its own header, so the
// module cannot be derived from the header's file name.
const NamedType& named_type(std::type_identity<documents::DocKind>) {
    static const NamedType type{
        "DocKind", "documents", 17, 54, "src/library/documents/doc_kind.h",
        "",
        {}};
    return type;
}

const NamedType& named_type(std::type_identity<documents::RecordingDoc>) {
    static const NamedType type{
        "RecordingDoc", "documents", 24, 46, "src/library/documents/recording_doc.h",
        "",
        {}};
    return type;
}

// One type serves command errors and the app-error event. Its code and message are explained in
// the type's own text, which is why the member list is empty.
const NamedType& named_type(std::type_identity<AppError>) {
    static const NamedType type{
        "AppError", "error", 222, 10, "src/core/error/app_error.h",
        "Every command error and the `app-error` payload: a stable `code` and a user-facing `message`.",
        {}};
    return type;
}

// Twelve members carry a text, each from a docs:: constant. A setting added to the struct compiles
// without an entry here and then has no text in this table, so the list has to be kept up by hand.
const NamedType& named_type(std::type_identity<Settings>) {
    static const NamedType type{
        "Settings", "settings", 120, 46, "src/core/settings/settings.h",
        "",
        {
            {"screenshotShortcut", docs::kSettingsScreenshotShortcut},
            {"language", docs::kSettingsLanguage},
            {"exportDir", docs::kSettingsExportDir},
            {"autoUpdate", docs::kSettingsAutoUpdate},
            {"onboarded", docs::kSettingsOnboarded},
            {"watchDir", docs::kSettingsWatchDir},
            {"watchOn", docs::kSettingsWatchOn},
            {"watchKind", docs::kSettingsWatchKind},
            {"offerDownloads", docs::kSettingsOfferDownloads},
            {"proxyMode", docs::kSettingsProxyMode},
            {"proxyUrl", docs::kSettingsProxyUrl},
            {"proxyBypass", docs::kSettingsProxyBypass},
        }};
    return type;
}

// Module and header are those of Settings; the name and the numbers 97, 48 against 120, 46 tell
// the two apart.
const NamedType& named_type(std::type_identity<PipelineSettingsInput>) {
    static const NamedType type{
        "PipelineSettingsInput", "settings", 97, 48, "src/core/settings/settings.h",
        "",
        {}};
    return type;
}

const NamedType& named_type(std::type_identity<TranscriptionEngine>) {
    static const NamedType type{
        "TranscriptionEngine", "settings", 41, 69, "src/core/settings/pipeline_choice.h",
        "",
        {}};
    return type;
}

// The key claude_code is in snake case, as is openai_writing under Provider, while the members of
// Settings are in camel case. A key in the wrong spelling would still compile.
const NamedType& named_type(std::type_identity<TransformProvider>) {
    static const NamedType type{
        "TransformProvider", "settings", 48, 69, "src/core/settings/pipeline_choice.h",
        "",
        {
            {"claude_code", docs::kTransformProviderClaudeCode},
            {"local", docs::kTransformProviderLocal},
        }};
    return type;
}

// With inline, a screenshot taken 40 seconds into a 100-second recording gives parts of 40 and 60
// seconds with the link between them. With end, the link comes after the words of both.
const NamedType& named_type(std::type_identity<ScreenshotPlacement>) {
    static const NamedType type{
        "ScreenshotPlacement", "screenshots", 102, 69, "src/core/settings/screenshot_prefs.h",
        "Where screenshot links go in the transcript.",
        {
            {"inline", "At the moment it was taken: the audio is cut there and the link sits between the two parts."},
            {"end", "All together after the last words."},
        }};
    return type;
}

// A full path stops resolving once the recording folder is moved, while a bare file name still
// fits beside the files. The two texts have to keep that difference clear.
const NamedType& named_type(std::type_identity<ScreenshotLinks>) {
    static const NamedType type{
        "ScreenshotLinks", "screenshots", 112, 69, "src/core/settings/screenshot_prefs.h",
        "What a screenshot link points to.",
        {
            {"path", "The full path of the file."},
            {"name", "The file name only, relative to the recording folder."},
        }};
    return type;
}

// The module is settings, while ShareFormat from the same header has share. The module is
// therefore set for each type and not copied from a neighbour in the header.
const NamedType& named_type(std::type_identity<ShareDefaults>) {
    static const NamedType type{
        "ShareDefaults", "settings", 108, 69, "src/core/settings/share_defaults.h",
        docs::kShareDefaults,
        {}};
    return type;
}

// HotCornerConfig, Corner and Modifier share module, header and second number; their first numbers
// 27, 9 and 18 keep the sites apart.
const NamedType& named_type(std::type_identity<HotCornerConfig>) {
    static const NamedType type{
        "HotCornerConfig", "hot_corner", 27, 69, "src/core/settings/hot_corner_config.h",
        "",
        {}};
    return type;
}

// A name this general could well be used by a second module too; the site is what would then
// separate the two types.
const NamedType& named_type(std::type_identity<Corner>) {
    static const NamedType type{
        "Corner", "hot_corner", 9, 69, "src/core/settings/hot_corner_config.h",
        "",
        {}};
    return type;
}

const NamedType& named_type(std::type_identity<Modifier>) {
    static const NamedType type{
        "Modifier", "hot_corner", 18, 69, "src/core/settings/hot_corner_config.h",
        "",
        {}};
    return type;
}

// Six types here have the module proxy, spread over five headers. Their first numbers, 31, 457,
// 466, 881, 893 and 920, are all different.
const NamedType& named_type(std::type_identity<proxy::ProxyMode>) {
    static const NamedType type{
        "ProxyMode", "proxy", 31, 78, "src/core/proxy/proxy_mode.h",
        "",
        {}};
    return type;
}

// No comma stands between the two literals of recordedAt: the compiler joins them, and the space
// that ends the first keeps the words apart. A comma there would give the entry three values
// instead of two.
const NamedType& named_type(std::type_identity<import::ImportCandidate>) {
    static const NamedType type{
        "ImportCandidate", "import", 73, 46, "src/library/import/import_records.h",
        "A file offered for import, as the import sheet shows it before anything is copied.",
        {
            {"file", "The file name."},
            {"title", "A title from the file name, unless it is a default like \"New Recording 41\"."},
            {"recordedAt", "When it was recorded, local time (`YYYY-MM-DDTHH:MM`): from the file's own metadata, "
                           "else its modified time."},
            {"problem", "Why it cannot be imported, when it cannot."},
        }};
    return type;
}

// Seconds are optional here, unlike in ImportInfo: T21:05 and T21:05:30 both fit. A value that
// cannot be parsed is not refused, so a mistyped time shows up only as the file's own time.
const NamedType& named_type(std::type_identity<import::ImportItem>) {
    static const NamedType type{
        "ImportItem", "import", 90, 48, "src/library/import/import_records.h",
        "One file to import, as confirmed in the import sheet.",
        {
            {"recordedAt", "Local time, `YYYY-MM-DDTHH:MM` (seconds allowed); an unparsable value falls back to the "
                           "file's own time."},
        }};
    return type;
}

// The project is matched before one is created, so a name that differs from an existing one only
// in case adds no second project.
const NamedType& named_type(std::type_identity<import::ImportRequest>) {
    static const NamedType type{
        "ImportRequest", "import", 99, 48, "src/library/import/import_records.h",
        "",
        {
            {"project", "An existing project (matched without regard to case) or a new one to create."},
            {"language", "`auto` or a language code."},
        }};
    return type;
}

const NamedType& named_type(std::type_identity<import::ImportFailure>) {
    static const NamedType type{
        "ImportFailure", "import", 110, 46, "src/library/import/import_records.h",
        "",
        {}};
    return type;
}

// The project is given back because its spelling may differ from the request: asking for ALPHA
// when alpha is on disk returns alpha. A caller should go on with the returned name.
const NamedType& named_type(std::type_identity<import::ImportOutcome>) {
    static const NamedType type{
        "ImportOutcome", "import", 117, 46, "src/library/import/import_records.h",
        "",
        {
            {"project", "The project's name as it is on disk."},
            {"folders", "The new recording folders, in the order of the request."},
        }};
    return type;
}

// The defaults widen the search: an empty kinds means every type, not none, and archivedOnly
// turned off still includes archived recordings. The flag therefore cannot be used to leave them
// out.
const NamedType& named_type(std::type_identity<search::SearchRequest>) {
    static const NamedType type{
        "SearchRequest", "search", 283, 57, "src/library/search/search_request.h",
        "",
        {
            {"kinds", "Only these types; empty is every type."},
            {"project", "Only this project."},
            {"archivedOnly", "Only archived recordings (and those in archived projects). Off, archived ones are "
                             "included."},
        }};
    return type;
}

// The total may be larger than the list of hits: with 130 matches and a limit of 50 it is 130. It
// must not be taken for the length of that list.
const NamedType& named_type(std::type_identity<search::SearchResults>) {
    static const NamedType type{
        "SearchResults", "search", 273, 46, "src/library/search/search_request.h",
        "",
        {
            {"total", "Every match, also those past `limit`."},
            {"terms", "The folded terms, for marking matches in the document view."},
        }};
    return type;
}

// A recording that is not archived itself is still marked archived when its project is, so the
// member cannot be read as the recording's own flag.
const NamedType& named_type(std::type_identity<search::SearchHit>) {
    static const NamedType type{
        "SearchHit", "search", 258, 46, "src/library/search/search_request.h",
        "",
        {
            {"archived", "The recording, or its project, is archived."},
            {"field", "Where the best match is: the tab to open it on."},
            {"snippet", "A line of the summary or transcript around the first match, matches marked."},
        }};
    return type;
}

const NamedType& named_type(std::type_identity<search::SearchField>) {
    static const NamedType type{
        "SearchField", "search", 242, 69, "src/library/search/search_request.h",
        "",
        {}};
    return type;
}

// Defined in snippet.h, while the four other search types come from search_request.h; all five
// have the module search.
const NamedType& named_type(std::type_identity<search::SnippetPart>) {
    static const NamedType type{
        "SnippetPart", "search", 251, 46, "src/library/search/snippet.h",
        "",
        {}};
    return type;
}

const NamedType& named_type(std::type_identity<ShareFormat>) {
    static const NamedType type{
        "ShareFormat", "share", 24, 69, "src/core/settings/share_defaults.h",
        "A zip with the files, or one self-contained web page.",
        {}};
    return type;
}

// The audio choice counts only for the zip form of ShareFormat. An absent shots list selects all
// the screenshots, so absence must not be treated as none.
const NamedType& named_type(std::type_identity<share::ShareOptions>) {
    static const NamedType type{
        "ShareOptions", "share", 32, 48, "src/library/share/share_records.h",
        "What goes into a package.",
        {
            {"output", "The summary or prompt."},
            {"audio", "Zip only."},
            {"shots", "File names of the screenshots to include; `None` for all of them."},
        }};
    return type;
}

// The name leaves out the extension, and ShareFormat has two forms, so the preview alone does not
// give the final file name.
const NamedType& named_type(std::type_identity<share::SharePreview>) {
    static const NamedType type{
        "SharePreview", "share", 64, 46, "src/library/share/share_records.h",
        "What a recording can share, for the dialog: each part with its size.",
        {
            {"name", "The package's file name without extension."},
        }};
    return type;
}

// The limit of 4 MiB is 4 x 1024 x 1024 = 4194304 bytes. The figure is typed into the text and not
// taken from a constant, so it has to be edited by hand when the limit changes.
const NamedType& named_type(std::type_identity<share::ShareFile>) {
    static const NamedType type{
        "ShareFile", "share", 47, 46, "src/library/share/share_records.h",
        "",
        {
            {"tooLarge", "A document larger than a package takes (4 MiB); sharing it fails, so it is not offered."},
        }};
    return type;
}

// The five types from share_records.h have the first numbers 32, 47, 54, 64 and 80. A type added
// there needs a number that no type of the same name and module has.
const NamedType& named_type(std::type_identity<share::ShareShot>) {
    static const NamedType type{
        "ShareShot", "share", 54, 46, "src/library/share/share_records.h",
        "",
        {}};
    return type;
}

const NamedType& named_type(std::type_identity<share::ShareResult>) {
    static const NamedType type{
        "ShareResult", "share", 80, 46, "src/library/share/share_records.h",
        "A package that was written.",
        {}};
    return type;
}

// CSS pixels do not count the display's scale: at a scale of 2, a left edge of 100 lies 200 device
// pixels into the window. Native code that works in device pixels has to convert.
const NamedType& named_type(std::type_identity<Anchor>) {
    static const NamedType type{
        "Anchor", "commands", 709, 61, "src/ipc/command_records.h",
        "Where a native popover should point: a rectangle in CSS pixels from the window's top left.",
        {}};
    return type;
}

// Absent and empty are different orders for the password. Treating them alike would either erase
// the saved password whenever the form is saved without retyping it, or make it impossible to
// remove.
const NamedType& named_type(std::type_identity<proxy::ProxyInput>) {
    static const NamedType type{
        "ProxyInput", "proxy", 881, 48, "src/core/proxy/proxy_input.h",
        "What Settings › Network saves.",
        {
            {"password", "`None` keeps the saved password; an empty one removes it."},
        }};
    return type;
}

// The member passwordSet reports that a password exists, not what it is, and it speaks of manual
// mode only; systemOrigin belongs to System mode.
const NamedType& named_type(std::type_identity<proxy::ProxyStatus>) {
    static const NamedType type{
        "ProxyStatus", "proxy", 893, 46, "src/pipeline/proxy/proxy_status.h",
        "What Settings shows about the proxy.",
        {
            {"systemOrigin", "The system's proxy (for System mode): where it is set, the server and the hosts that "
                             "go direct."},
            {"passwordSet", "Manual mode has a password saved."},
        }};
    return type;
}

const NamedType& named_type(std::type_identity<proxy::ProxyOrigin>) {
    static const NamedType type{
        "ProxyOrigin", "proxy", 457, 56, "src/pipeline/proxy/system_proxy.h",
        "Where the System mode's proxy came from.",
        {}};
    return type;
}

// In neither case do the settings name a fixed server: a PAC script picks a proxy for each URL,
// and auto-discovery first asks the network where such a script is.
const NamedType& named_type(std::type_identity<proxy::ProxyUnsupported>) {
    static const NamedType type{
        "ProxyUnsupported", "proxy", 466, 56, "src/pipeline/proxy/system_proxy.h",
        "System proxy configuration that Tolvarin can't follow.",
        {
            {"script", "A proxy auto-configuration (PAC) script."},
            {"autoDetect", "Web Proxy Auto-Discovery (\"Automatically detect settings\")."},
        }};
    return type;
}

// An absent via means that no proxy was used, not that the proxy is unknown.
const NamedType& named_type(std::type_identity<proxy::ProxyCheck>) {
    static const NamedType type{
        "ProxyCheck", "proxy", 920, 46, "src/pipeline/proxy/connection_test.h",
        "The result of reaching one service in Settings' Test connection.",
        {
            {"via", "The proxy it went through (`host:port`), or `None` for direct."},
            {"error", "Why it failed."},
        }};
    return type;
}

// WhisperStatus, ModelState, WhisperDownloadEvent and DownloadState share one module and header;
// their first numbers are 72, 64, 89 and 81.
const NamedType& named_type(std::type_identity<whisper_model::WhisperStatus>) {
    static const NamedType type{
        "WhisperStatus", "whisper_model", 72, 46, "src/pipeline/models/model_status.h",
        "",
        {}};
    return type;
}

const NamedType& named_type(std::type_identity<whisper_model::ModelState>) {
    static const NamedType type{
        "ModelState", "whisper_model", 64, 56, "src/pipeline/models/model_status.h",
        "",
        {}};
    return type;
}

// One type serves two events: src/ipc/event_payloads.h names it for whisper-download and for
// writer-download, so a new name has to be entered in both rows.
const NamedType& named_type(std::type_identity<whisper_model::WhisperDownloadEvent>) {
    static const NamedType type{
        "WhisperDownloadEvent", "whisper_model", 89, 46, "src/pipeline/models/model_status.h",
        "",
        {}};
    return type;
}

const NamedType& named_type(std::type_identity<whisper_model::DownloadState>) {
    static const NamedType type{
        "DownloadState", "whisper_model", 81, 56, "src/pipeline/models/model_status.h",
        "",
        {}};
    return type;
}

// An absent screenRecording means that there is nothing to ask for, which is not the same as
// denied access. PermissionKind uses the same key with another text; each list belongs to its own
// type, so the two do not clash.
const NamedType& named_type(std::type_identity<PermissionsStatus>) {
    static const NamedType type{
        "PermissionsStatus", "permissions", 113, 63, "src/recording/permissions/permissions_status.h",
        "",
        {
            {"screenRecording", "`None` where the OS has no such permission (Windows)."},
        }};
    return type;
}

const NamedType& named_type(std::type_identity<PermissionKind>) {
    static const NamedType type{
        "PermissionKind", "permissions", 105, 83, "src/recording/permissions/permissions_status.h",
        "",
        {
            {"screenRecording", "macOS: Screen & System Audio Recording, for system audio and screenshots."},
        }};
    return type;
}

// For screen recording, denied covers two situations that macOS reports alike, so code must not
// conclude from it that the user refused.
const NamedType& named_type(std::type_identity<Access>) {
    static const NamedType type{
        "Access", "permissions", 85, 63, "src/recording/permissions/permissions_status.h",
        "Whether the OS lets Tolvarin use something, as shown in the Welcome window.",
        {
            {"denied", "Turned off, or (screen recording) not turned on yet: macOS doesn't say which."},
            {"notAsked", "Never asked: asking shows the system's own prompt."},
        }};
    return type;
}

// With only the first OpenAI key stored, writing uses that one; with both stored, it uses the
// second. A missing openai_writing key is therefore no error in itself.
const NamedType& named_type(std::type_identity<Provider>) {
    static const NamedType type{
        "Provider", "secrets", 8, 75, "src/core/secrets/provider.h",
        "",
        {
            {"openai_writing", "A second OpenAI key, used for writing instead of the first one when it is set."},
        }};
    return type;
}

// A key listed as unreadable counts as not stored, yet it may exist, as the text of UnreadableKey
// says. Code that finds a key not stored should look at this list before it tells the user that
// there is none.
const NamedType& named_type(std::type_identity<secrets::ApiKeyStatus>) {
    static const NamedType type{
        "ApiKeyStatus", "secrets", 177, 56, "src/core/secrets/api_key.h",
        "",
        {
            {"locked", "The stored keys that only a locked keyring holds: work that needs one asks to unlock the "
                       "keyring first."},
            {"unlockDismissed", "The keyring's unlock prompt was dismissed in this run: work no longer asks, so the "
                                "locked keys stay out of reach until the keyring is unlocked by other means or a key "
                                "is saved again."},
            {"unreadable", "The keys whose status could not be read; each counts as not stored."},
        }};
    return type;
}

const NamedType& named_type(std::type_identity<secrets::UnreadableKey>) {
    static const NamedType type{
        "UnreadableKey", "secrets", 36, 56, "src/core/secrets/api_key.h",
        "A key whose status could not be read: it may be stored or not.",
        {}};
    return type;
}

// Both sources are explained inside the type's own text and not as entries, so a further source
// means rewriting that sentence.
const NamedType& named_type(std::type_identity<secrets::KeySource>) {
    static const NamedType type{
        "KeySource", "secrets", 26, 56, "src/core/secrets/api_key.h",
        "Where a key could not be read from: keys.json (it cannot be opened or is damaged), or the desktop's keyring "
        "(it did not answer).",
        {}};
    return type;
}

const NamedType& named_type(std::type_identity<shortcut::ShortcutStatus>) {
    static const NamedType type{
        "ShortcutStatus", "shortcut", 63, 46, "src/core/shortcut/shortcut_status.h",
        "",
        {}};
    return type;
}

// With hotkey and desktopBinding the program sets up the shortcut itself; with command the last
// step is left to the user, so the page has to show what to do.
const NamedType& named_type(std::type_identity<shortcut::ShortcutWay>) {
    static const NamedType type{
        "ShortcutWay", "shortcut", 17, 12, "src/core/shortcut/shortcut_status.h",
        "How a global shortcut reaches Tolvarin.",
        {
            {"hotkey", "Tolvarin holds the key combination itself."},
            {"desktopBinding", "Tolvarin wrote a key binding of the desktop that runs the command."},
            {"command", "The desktop offers neither: bind the command to a key in the desktop's keyboard settings."},
        }};
    return type;
}

// The module is commands, after its place among the command records, while HotCornerConfig has
// hot_corner. A search by module does not bring the two together.
const NamedType& named_type(std::type_identity<HotCornerStatus>) {
    static const NamedType type{
        "HotCornerStatus", "commands", 117, 39, "src/ipc/command_records.h",
        "",
        {}};
    return type;
}

// The bare name does not say what is unsupported, since the namespace is dropped; the module
// hot_corner supplies it.
const NamedType& named_type(std::type_identity<hot_corner::UnsupportedReason>) {
    static const NamedType type{
        "UnsupportedReason", "hot_corner", 110, 56, "src/recording/hot_corner/unsupported_reason.h",
        "",
        {}};
    return type;
}

// The text of received speaks of two numbers, and the total may be missing because a server need
// not state a length. With 3 of 12 MB a page can show 25 percent; with 3 MB of an unknown total it
// can only show the amount.
const NamedType& named_type(std::type_identity<UpdateStatus>) {
    static const NamedType type{
        "UpdateStatus", "updater", 35, 46, "src/ipc/update_status.h",
        "What the About pane shows; also the `update-status` event.",
        {
            {"current", "The running version."},
            {"version", "The newer version, when there is one."},
            {"received", "Bytes received while downloading, and the total when the server says it."},
        }};
    return type;
}

// A check that found nothing is not idle, which means that no check was made. Likewise ready is
// not yet installed: the running version stays the old one until quit or restart.
const NamedType& named_type(std::type_identity<UpdateState>) {
    static const NamedType type{
        "UpdateState", "updater", 19, 56, "src/ipc/update_status.h",
        "",
        {
            {"idle", "Not checked yet."},
            {"available", "A newer version exists and hasn't been downloaded."},
            {"ready", "Downloaded and verified: installs on quit, or now with \"Restart now\"."},
        }};
    return type;
}

const NamedType& named_type(std::type_identity<AppInfo>) {
    static const NamedType type{
        "AppInfo", "commands", 844, 39, "src/ipc/command_records.h",
        "The name and version of the running build, for the About pane.",
        {}};
    return type;
}

// The languages command in src/ipc/commands/sync_commands.cpp answers with a list of these, sorted
// by their name member. The module is commands although the header lies under settings.
const NamedType& named_type(std::type_identity<languages::Language>) {
    static const NamedType type{
        "Language", "commands", 585, 46, "src/core/settings/languages.h",
        "",
        {}};
    return type;
}

// The page can only pick from this fixed set, so a new destination needs a new variant on the
// native side and cannot come as a string from the page.
const NamedType& named_type(std::type_identity<Link>) {
    static const NamedType type{
        "Link", "commands", 858, 61, "src/ipc/command_records.h",
        "The links Settings may open (About, and where to create an API key); the webview never passes a URL "
        "of its own.",
        {}};
    return type;
}

// The name has to match the menu-action row in src/ipc/event_payloads.h. The variants' wire texts
// are in src/ipc/menu_action.h and are not repeated here.
const NamedType& named_type(std::type_identity<MenuAction>) {
    static const NamedType type{
        "MenuAction", "app_menu", 30, 56, "src/ipc/menu_action.h",
        "Payload of `menu-action`, handled by the main window.",
        {}};
    return type;
}

}  // namespace tolvarin::ipc

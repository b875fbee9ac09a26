/*
 * Ties each C++ type that crosses to the front-end to a descriptive record, chosen at compile time
 * through an empty std::type_identity tag, so no value of the wire type has to be built to ask
 * about it. The record adds what a bare shape cannot tell: identity_of turns module, line and
 * column into the type's identity, and TypeRegistry::name_shape matches member_docs against the
 * keys of a record's fields or the wire strings of an enum's variants. The functions return
 * references and the records hold views, so both the records and the texts behind them must
 * outlive their use.
 */
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/library/recording_entry.h"
#include "app/project_activity.h"
#include "audio/audio_source.h"
#include "audio/level/recording_level.h"
#include "core/error/app_error.h"
#include "core/pipeline_state/pipeline_stage.h"
#include "core/proxy/proxy_input.h"
#include "core/proxy/proxy_mode.h"
#include "core/secrets/api_key.h"
#include "core/secrets/provider.h"
#include "core/settings/hot_corner_config.h"
#include "core/settings/languages.h"
#include "core/settings/pipeline_choice.h"
#include "core/settings/recording_type.h"
#include "core/settings/screenshot_prefs.h"
#include "core/settings/settings.h"
#include "core/settings/share_defaults.h"
#include "core/shortcut/shortcut_status.h"
#include "ipc/command_records.h"
#include "ipc/menu_action.h"
#include "ipc/update_status.h"
#include "library/documents/doc_kind.h"
#include "library/documents/recording_doc.h"
#include "library/import/import_info.h"
#include "library/import/import_records.h"
#include "library/import/import_source.h"
#include "library/search/search_wire.h"
#include "library/share/share_records.h"
#include "pipeline/job/pipeline_status.h"
#include "pipeline/models/model_wire.h"
#include "pipeline/proxy/connection_test.h"
#include "pipeline/proxy/proxy_status.h"
#include "pipeline/proxy/system_proxy.h"
#include "recording/hot_corner/unsupported_reason.h"
#include "recording/permissions/permissions_status.h"
#include "recording/recorder/recording_status.h"
#include "recording/screenshots/screenshot_records.h"
#include "recording/snip/snip_session.h"

namespace tolvarin::ipc {

// What the registry knows of a named wire type besides its shape: the name
// the front-end knows, where it is defined, and its documentation texts.
struct NamedType {
    // Not part of what identity_of builds, so two types may share a name and still be told apart.
    // TypeRegistry::entries sorts by name first and falls back on the identity for such a pair.
    std::string_view name;
    // "tolvarin_lib" is the root; "settings" means "tolvarin_lib::settings".
    std::string_view module;
    // Together with column this tells apart the types of one module: identity_of uses nothing else
    // besides the module. Two records with the same module, line and column would get the same
    // identity, whatever their names.
    int line = 0;
    // Separates types that share a module and a line, for example 12:5 from 12:30.
    int column = 0;
    // Left out of the identity, which names the place by module instead.
    std::string_view file;
    // Text for the type as a whole; the texts of its members are looked up separately in
    // member_docs, where a missing key yields an empty text.
    std::string_view docs;
    // Documentation of fields (by wire key) and variants (by wire string).
    std::vector<std::pair<std::string_view, std::string_view>> member_docs;
};

// The named types the front-end sees, one overload each.
const NamedType& named_type(std::type_identity<RecordingType>);
// Structs and enums share this one form of declaration; which of the two a type is shows only in
// its shape, where name_shape picks the record or the enum branch. Tags of different types do not
// convert into each other, so a call for a type without an overload does not compile instead of
// picking a near match.
const NamedType& named_type(std::type_identity<PipelineStage>);
const NamedType& named_type(std::type_identity<ProjectActivity>);
const NamedType& named_type(std::type_identity<storage::RecordingEntry>);
const NamedType& named_type(std::type_identity<import::ImportInfo>);
const NamedType& named_type(std::type_identity<import::ImportSource>);
// build_type_registry registers this one directly, so it is present whether or not a command
// signature names it. The same goes for RecordingLevel, PipelineStatus and ChunkProgress below.
const NamedType& named_type(std::type_identity<recording::recorder::RecordingStatus>);
const NamedType& named_type(std::type_identity<audio::Capture>);
const NamedType& named_type(std::type_identity<StopResult>);
const NamedType& named_type(std::type_identity<audio::level::RecordingLevel>);
const NamedType& named_type(std::type_identity<pipeline::PipelineStatus>);
const NamedType& named_type(std::type_identity<pipeline::ChunkProgress>);
const NamedType& named_type(std::type_identity<ScreenshotEntry>);
const NamedType& named_type(std::type_identity<ScreenshotTaken>);
const NamedType& named_type(std::type_identity<snip::SnipSession>);
const NamedType& named_type(std::type_identity<SnipArea>);
const NamedType& named_type(std::type_identity<documents::DocKind>);
const NamedType& named_type(std::type_identity<documents::RecordingDoc>);
// Also registered directly. Besides failing commands, the event sink carries it: a screenshot
// taken by hotkey has no caller to answer, so its failure travels as an event.
const NamedType& named_type(std::type_identity<AppError>);
const NamedType& named_type(std::type_identity<Settings>);
const NamedType& named_type(std::type_identity<PipelineSettingsInput>);
const NamedType& named_type(std::type_identity<TranscriptionEngine>);
const NamedType& named_type(std::type_identity<TransformProvider>);
const NamedType& named_type(std::type_identity<ScreenshotPlacement>);
const NamedType& named_type(std::type_identity<ScreenshotLinks>);
const NamedType& named_type(std::type_identity<ShareDefaults>);
const NamedType& named_type(std::type_identity<HotCornerConfig>);
const NamedType& named_type(std::type_identity<Corner>);
const NamedType& named_type(std::type_identity<Modifier>);
const NamedType& named_type(std::type_identity<proxy::ProxyMode>);
const NamedType& named_type(std::type_identity<import::ImportCandidate>);
const NamedType& named_type(std::type_identity<import::ImportItem>);
const NamedType& named_type(std::type_identity<import::ImportRequest>);
const NamedType& named_type(std::type_identity<import::ImportFailure>);
const NamedType& named_type(std::type_identity<import::ImportOutcome>);
const NamedType& named_type(std::type_identity<search::SearchRequest>);
const NamedType& named_type(std::type_identity<search::SearchResults>);
const NamedType& named_type(std::type_identity<search::SearchHit>);
const NamedType& named_type(std::type_identity<search::SearchField>);
const NamedType& named_type(std::type_identity<search::SnippetPart>);
const NamedType& named_type(std::type_identity<ShareFormat>);
const NamedType& named_type(std::type_identity<share::ShareOptions>);
const NamedType& named_type(std::type_identity<share::SharePreview>);
const NamedType& named_type(std::type_identity<share::ShareFile>);
const NamedType& named_type(std::type_identity<share::ShareShot>);
const NamedType& named_type(std::type_identity<share::ShareResult>);
const NamedType& named_type(std::type_identity<Anchor>);
const NamedType& named_type(std::type_identity<proxy::ProxyInput>);
const NamedType& named_type(std::type_identity<proxy::ProxyStatus>);
const NamedType& named_type(std::type_identity<proxy::ProxyOrigin>);
const NamedType& named_type(std::type_identity<proxy::ProxyUnsupported>);
const NamedType& named_type(std::type_identity<proxy::ProxyCheck>);
const NamedType& named_type(std::type_identity<whisper_model::WhisperStatus>);
const NamedType& named_type(std::type_identity<whisper_model::ModelState>);
// Registered directly, unlike its neighbours WhisperStatus, ModelState and DownloadState, which
// get in only through a command's signature or a field of another registered type.
const NamedType& named_type(std::type_identity<whisper_model::WhisperDownloadEvent>);
const NamedType& named_type(std::type_identity<whisper_model::DownloadState>);
const NamedType& named_type(std::type_identity<PermissionsStatus>);
const NamedType& named_type(std::type_identity<PermissionKind>);
const NamedType& named_type(std::type_identity<Access>);
const NamedType& named_type(std::type_identity<Provider>);
const NamedType& named_type(std::type_identity<secrets::ApiKeyStatus>);
const NamedType& named_type(std::type_identity<secrets::UnreadableKey>);
const NamedType& named_type(std::type_identity<secrets::KeySource>);
// The answer of both shortcut classes; they leave way and command empty and pass the status
// through with_way together with the registrar before handing it out.
const NamedType& named_type(std::type_identity<shortcut::ShortcutStatus>);
const NamedType& named_type(std::type_identity<shortcut::ShortcutWay>);
const NamedType& named_type(std::type_identity<HotCornerStatus>);
const NamedType& named_type(std::type_identity<hot_corner::UnsupportedReason>);
// Registered directly as well, whether or not a command names it.
const NamedType& named_type(std::type_identity<UpdateStatus>);
const NamedType& named_type(std::type_identity<UpdateState>);
const NamedType& named_type(std::type_identity<AppInfo>);
const NamedType& named_type(std::type_identity<languages::Language>);
const NamedType& named_type(std::type_identity<Link>);
// The last of the 73 overloads that kNamedTypeCount counts. The number is written by hand, so
// adding or removing an overload means changing it too.
const NamedType& named_type(std::type_identity<MenuAction>);

// Every named type, for the registry's own checks.
inline constexpr std::size_t kNamedTypeCount = 73;

}  // namespace tolvarin::ipc

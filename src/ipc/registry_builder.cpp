#include "ipc/registry_builder.h"

namespace tolvarin::ipc {

void register_signature_types(TypeRegistry& r) {
    // Argument types first, then the success type, one command after the
    // other; commands with only primitive types are left out.
    r.reference<AppError>();                                              // every async command's error
    r.reference<Settings>();                                              // get_settings
    r.reference<RecordingType>();                                         // set_last
    r.reference<PipelineSettingsInput>();                                 // set_pipeline_settings
    r.reference<ScreenshotPlacement>();                                   // set_screenshot_prefs
    r.reference<ScreenshotLinks>();
    r.reference<whisper_model::WhisperStatus>();                          // whisper_status, downloads
    r.reference<ProjectActivity>();                                       // project_activity
    r.reference<storage::RecordingEntry>();                               // trash_recording, listings
    r.reference<search::SearchRequest>();                                 // search
    r.reference<search::SearchResults>();
    r.reference<ScreenshotTaken>();                                       // take_screenshot
    r.reference<snip::SnipSession>();                                     // snip_session
    r.reference<PermissionsStatus>();                                     // permissions_status
    r.reference<PermissionKind>();                                        // request_permission
    r.reference<SnipArea>();                                              // snip_finish
    r.reference<ScreenshotEntry>();                                       // list_screenshots
    r.reference<recording::recorder::RecordingStatus>();                  // start_recording
    r.reference<StopResult>();                                            // stop_recording
    r.reference<secrets::ApiKeyStatus>();                                 // api_key_status
    r.reference<Provider>();                                              // set_api_key
    r.reference<import::ImportCandidate>();                               // probe_import
    r.reference<import::ImportRequest>();                                 // import_recordings
    r.reference<import::ImportOutcome>();
    r.reference<proxy::ProxyStatus>();                                    // proxy_status
    r.reference<proxy::ProxyInput>();                                     // set_proxy
    r.reference<proxy::ProxyCheck>();                                     // test_proxy
    r.reference<languages::Language>();                                   // languages
    r.reference<documents::DocKind>();                                    // read_recording_file
    r.reference<documents::RecordingDoc>();
    r.reference<shortcut::ShortcutStatus>();                              // shortcut_status
    r.reference<HotCornerStatus>();                                       // hot_corner_status
    r.reference<HotCornerConfig>();                                       // set_hot_corner
    r.reference<share::SharePreview>();                                   // share_preview
    r.reference<share::ShareOptions>();                                   // share_sheet
    r.reference<Anchor>();
    r.reference<share::ShareResult>();
    r.reference<ShareDefaults>();                                         // set_share_defaults
    r.reference<AppInfo>();                                               // app_info
    r.reference<Link>();                                                  // open_link
    r.reference<UpdateStatus>();                                          // update_status
}

TypeRegistry build_type_registry() {
    TypeRegistry registry;
    register_signature_types(registry);
    registry.register_direct<recording::recorder::RecordingStatus>();
    registry.register_direct<pipeline::PipelineStatus>();
    registry.register_direct<pipeline::ChunkProgress>();
    registry.register_direct<audio::level::RecordingLevel>();
    registry.register_direct<whisper_model::WhisperDownloadEvent>();
    registry.register_direct<AppError>();
    registry.register_direct<MenuAction>();
    registry.register_direct<UpdateStatus>();
    return registry;
}

}  // namespace tolvarin::ipc

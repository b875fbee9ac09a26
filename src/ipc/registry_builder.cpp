#include "ipc/registry_builder.h"

#include "ipc/commands/command_descriptions.h"

namespace tolvarin::ipc {

void register_signature_types(TypeRegistry& r) {
    // Describing the commands enters every type their signatures name; the
    // descriptions themselves are not needed here.
    (void)describe_commands(r);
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

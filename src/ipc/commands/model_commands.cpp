// The local model commands: the state of the transcription and the writing
// model sets, and their downloads. A download holds its worker for its whole
// length; the pages follow it through the download events.
#include "ipc/commands/command_frame.h"
#include "ipc/commands/core_work.h"
#include "pipeline/models/model_wire.h"

namespace tolvarin::ipc {

namespace {

void whisper_status(CommandTask& task) {
    core_work(task, [](AppCore& core) { return core.whisper_status(); });
}

void writer_status(CommandTask& task) {
    core_work(task, [](AppCore& core) { return core.writer_status(); });
}

void download_whisper_model(CommandTask& task) {
    core_work(task, [](AppCore& core) { return core.download_whisper_model(); });
}

void download_writer_model(CommandTask& task) {
    core_work(task, [](AppCore& core) { return core.download_writer_model(); });
}

}  // namespace

void add_model_commands(AsyncBodies& bodies) {
    bodies.emplace("whisper_status", &whisper_status);
    bodies.emplace("writer_status", &writer_status);
    bodies.emplace("download_whisper_model", &download_whisper_model);
    bodies.emplace("download_writer_model", &download_writer_model);
}

}  // namespace tolvarin::ipc

#include <memory>
#include <string>
#include <vector>

#include "app/app_core.h"

namespace tolvarin {
namespace {

using whisper_model::ModelStore;
using whisper_model::WhisperDownloadEvent;
using whisper_model::WhisperStatus;

using Forward = void (EventSink::*)(const WhisperDownloadEvent&);

// Runs the store's download on the calling thread with every progress report
// passed on to the sink, and a failure reported there too. No core lock is
// held: a download takes minutes.
Result<WhisperStatus> download_store(ModelStore& store, whisper_model::DownloadSource& source,
                                     std::shared_ptr<EventSink> sink, Forward forward, bool available) {
    auto done = store.download(source, [&](const WhisperDownloadEvent& event) { ((*sink).*forward)(event); });
    if (done) return store.status(available);
    // The running download keeps reporting; a second voice would confuse
    // the user interface.
    if (done.error().kind() == AppError::Kind::ModelDownloadBusy) return fail(done.error());
    ((*sink).*forward)(WhisperDownloadEvent::failed(done.error(), store.received(), store.total_size()));
    return fail(done.error());
}

// Where the store's files come from.
std::vector<std::string> file_urls(const ModelStore& store) {
    std::vector<std::string> urls;
    for (const auto& spec : store.specs()) urls.push_back(spec.url);
    return urls;
}

}  // namespace

Result<WhisperStatus> AppCore::download_whisper_model() {
    if (!deps_.whisper_available) return fail(AppError(AppError::Kind::WhisperUnavailable));
    use_proxy_password(file_urls(*deps_.whisper_models), true);
    return download_store(*deps_.whisper_models, *deps_.download_source, deps_.sink, &EventSink::whisper_download,
                          deps_.whisper_available);
}

WhisperStatus AppCore::whisper_status() const { return deps_.whisper_models->status(deps_.whisper_available); }

WhisperStatus AppCore::writer_status() const { return deps_.writer_models->status(deps_.writer_engine.has_value()); }

Result<WhisperStatus> AppCore::download_writer_model() {
    if (!deps_.writer_engine) return fail(AppError(AppError::Kind::WriterUnavailable));
    use_proxy_password(file_urls(*deps_.writer_models), true);
    return download_store(*deps_.writer_models, *deps_.download_source, deps_.sink, &EventSink::writer_download,
                          true);
}

}  // namespace tolvarin

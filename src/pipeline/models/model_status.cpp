/*
 * Turns a store's status and its download events into JSON for the user interface, writing the
 * states as their wire words.
 */
#include "pipeline/models/model_status.h"

namespace tolvarin::whisper_model {

WhisperDownloadEvent WhisperDownloadEvent::failed(const AppError& error, std::uint64_t received,
                                                  std::uint64_t total) {
    // The event owns copies of the error's texts, so it can outlive the error; the byte counts
    // still show how far the download came.
    return {DownloadState::Failed, received, total, std::string(error.code()), error.message()};
}

json::Json to_json(const WhisperStatus& status) {
    json::Json j = json::Json::object();
    j["available"] = status.available;
    j["state"] = std::string(model_state_wire(status.state));
    j["size"] = status.size;
    j["received"] = status.received;
    return j;
}

json::Json to_json(const WhisperDownloadEvent& event) {
    json::Json j = json::Json::object();
    j["state"] = std::string(download_state_wire(event.state));
    j["received"] = event.received;
    j["total"] = event.total;
    j["errorCode"] = json::or_null(event.error_code);
    j["errorMessage"] = json::or_null(event.error_message);
    return j;
}

}  // namespace tolvarin::whisper_model

/*
 * Describes two state enums and two records as compile-time tables of JSON names. Overloads are
 * chosen by an empty std::type_identity tag, so no value of the described type is needed to ask
 * for its table.
 */
#pragma once

#include "core/json/wire_fields.h"
#include "pipeline/models/model_status.h"

// The wire forms of the model stores' records, for the type registry and the
// command answers. Include this header wherever they are written or described.
namespace tolvarin::whisper_model {

// The strings are part of the wire format. A new enumerator needs an entry and a larger array
// size; this table still compiles without it.
constexpr auto wire_variants(std::type_identity<ModelState>) {
    return std::array<json::Variant<ModelState>, 3>{{
        {ModelState::Missing, "missing"},
        {ModelState::Downloading, "downloading"},
        {ModelState::Ready, "ready"},
    }};
}

constexpr auto wire_variants(std::type_identity<DownloadState>) {
    return std::array<json::Variant<DownloadState>, 3>{{
        {DownloadState::Downloading, "downloading"},
        {DownloadState::Ready, "ready"},
        {DownloadState::Failed, "failed"},
    }};
}

constexpr auto wire_fields(std::type_identity<WhisperStatus>) {
    return std::tuple{
        json::field("available", &WhisperStatus::available),
        json::field("state", &WhisperStatus::state),
        json::field("size", &WhisperStatus::size),
        json::field("received", &WhisperStatus::received),
    };
}

// The keys are spelled separately from the members, so renaming error_code leaves "errorCode"
// unchanged for readers.
constexpr auto wire_fields(std::type_identity<WhisperDownloadEvent>) {
    return std::tuple{
        json::field("state", &WhisperDownloadEvent::state),
        json::field("received", &WhisperDownloadEvent::received),
        json::field("total", &WhisperDownloadEvent::total),
        json::field("errorCode", &WhisperDownloadEvent::error_code),
        json::field("errorMessage", &WhisperDownloadEvent::error_message),
    };
}

}  // namespace tolvarin::whisper_model

#pragma once

#include <string_view>

#include "core/error/app_error.h"
#include "core/error/result.h"
#include "core/settings/recording_type.h"
#include "recording/recorder/recording_status.h"

namespace tolvarin::quick {

// What the quick-record flow needs of the application core. The core sits
// above this folder, so the application supplies an adapter over it.
//
// start, start_with and stop may report the recorder's status through the
// event sink before they return, on the calling thread or another one; the
// controller calls them without holding any of its locks for that reason.
class QuickCore {
public:
    virtual ~QuickCore() = default;

    virtual recording::recorder::RecordingStatus status() const = 0;
    // Starts into the remembered project with the remembered kind.
    virtual Result<void> start() = 0;
    // Starts into `project` with `kind`, and remembers both.
    virtual Result<void> start_with(std::string_view project, RecordingType kind) = 0;
    virtual Result<void> stop() = 0;
    // The event sink's app_error: tells the user about a failure.
    virtual void app_error(const AppError& error) = 0;
};

}  // namespace tolvarin::quick

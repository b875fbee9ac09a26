#pragma once

#include <memory>
#include <string_view>

#include "app/app_core.h"
#include "recording/quick/quick_core.h"

namespace tolvarin {

// The quick-record controller's view of the application core. It holds the
// core strongly: the controller lives as long as the program.
class QuickCoreAdapter final : public quick::QuickCore {
public:
    explicit QuickCoreAdapter(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

    recording::recorder::RecordingStatus status() const override { return core_->status(); }
    Result<void> start() override;
    Result<void> start_with(std::string_view project, RecordingType kind) override;
    Result<void> stop() override;
    void app_error(const AppError& error) override { core_->sink()->app_error(error); }

private:
    std::shared_ptr<AppCore> core_;
};

}  // namespace tolvarin

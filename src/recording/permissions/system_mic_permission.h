#pragma once

#include "recording/permissions/mic_permission.h"

namespace tolvarin {

// Linux keeps no microphone permission: any program that can reach the sound
// server may record. So the microphone is always allowed and asking never
// waits for anyone.
class SystemMicPermission final : public MicPermission {
public:
    MicAuthorization status() override { return MicAuthorization::Authorized; }
    bool request() override { return true; }
};

}  // namespace tolvarin

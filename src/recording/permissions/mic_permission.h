#pragma once

namespace tolvarin {

// The microphone's permission as the operating system keeps it.
enum class MicAuthorization { Authorized, Denied, Restricted, NotDetermined };

// Reads and asks for the microphone permission. Recording starts check it.
class MicPermission {
public:
    virtual ~MicPermission() = default;
    virtual MicAuthorization status() = 0;
    // Asks the system, which may ask the user, and waits for the answer
    // (at most 60 s). True when access was granted.
    virtual bool request() = 0;
};

}  // namespace tolvarin

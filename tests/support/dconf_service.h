#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/private_session_bus.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

// GIO's connection, without its headers in every test that uses this.
struct _GDBusConnection;

namespace tolvarin::test {

// dconf's own service (the writer behind GSettings on most desktops) on a
// test's session bus, for programs started with `environment` (a desktop
// session's, with GSETTINGS_BACKEND=dconf): it keeps their settings in the
// folders that environment names, never the user's. The bus's monitor
// watches the calls that ask the service for a change. Throws
// std::runtime_error when the service is not installed or does not take its
// name. Ended, running again, when the object goes; create it after the
// bus, so that it goes first.
class DconfService {
public:
    DconfService(PrivateSessionBus& bus, std::vector<std::string> environment);
    ~DconfService();
    DconfService(const DconfService&) = delete;
    DconfService& operator=(const DconfService&) = delete;

    // A key as a program of that environment reads it (`gsettings get`), in
    // GVariant's text form; `schema` may give a path, as
    // "org.example.entry:/org/example/one/". Empty when it cannot be read.
    std::string get(const std::string& schema, const std::string& key) const;
    // Sets a key through the service (`gsettings set`, which waits for the
    // service); false when that failed.
    bool set(const std::string& schema, const std::string& key, const std::string& value) const;

    // The changes asked of the service on the bus so far
    // (ca.desrt.dconf.Writer.Change calls, from anyone): all those the bus
    // passed on before this call.
    int changes_asked();

    // The service stops answering, as one hung or swapped out would: it is
    // stopped (SIGSTOP), so calls wait in its queue. It runs on, taking
    // them, once the returned object goes, also when a test fails.
    class Hang {
    public:
        explicit Hang(pid_t pid);
        ~Hang();
        Hang(const Hang&) = delete;
        Hang& operator=(const Hang&) = delete;

    private:
        pid_t pid_;
    };
    [[nodiscard]] std::unique_ptr<Hang> hang() { return std::make_unique<Hang>(service_.pid()); }

private:
    // Runs gsettings with the programs' environment; its exit status and
    // output.
    std::pair<int, std::string> gsettings(const std::vector<std::string>& args) const;

    PrivateSessionBus& bus_;
    std::vector<std::string> environment_;
    TempDir dir_;
    TestChild service_;
    _GDBusConnection* connection_ = nullptr;
    int markers_ = 0;
    mutable int runs_ = 0;
};

}  // namespace tolvarin::test

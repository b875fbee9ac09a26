#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace tolvarin::test {

// A Secret Service for a test: a gnome-keyring-daemon whose "login" keyring is
// created and unlocked with a throwaway password and is the default
// collection, with its files in a temporary folder, on a private D-Bus
// session bus. With Service::None the bus has no Secret Service at all.
//
// The bus belongs to the test process: it is started by the first session,
// DBUS_SESSION_BUS_ADDRESS names it from then on, and it is ended and reaped
// when the process exits. (GLib and libsecret keep their session connection
// for the life of the process; a bus that went away under it would leave
// every later session with a dead connection.) The user's own session bus
// and keyrings are never touched. When a session goes, libsecret's cached
// service is dropped and the keyring daemon is ended and reaped. One session
// at a time. Failing to start throws std::runtime_error.
class KeyringSession {
public:
    enum class Service { Keyring, None };

    explicit KeyringSession(Service service = Service::Keyring);
    ~KeyringSession();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    // The bus address, also in DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const;
    // Where gnome-keyring keeps its keyring files.
    std::filesystem::path keyrings_dir() const { return dir_ / "data" / "keyrings"; }

    // What the keyring holds under `schema`, asked through libsecret's item
    // interface of the daemon there now: for each item (a name stored twice
    // shows twice), the value of its `attribute` and its secret.
    std::multimap<std::string, std::string> items(std::string_view schema, std::string_view attribute) const;

    // Stops (SIGSTOP) the keyring daemon: the service stays on the bus but
    // answers nothing until the session ends or thaw_keyring().
    void freeze_keyring();
    // Lets a frozen daemon run on (SIGCONT): it answers again.
    void thaw_keyring();

    // Ends the keyring daemon and starts it again as a login that does not
    // unlock the keyring does (sway, an automatic login): it loads the login
    // keyring from its file, locked, and shows its unlock prompts through
    // the prompter on the bus at `prompter`.
    void restart_locked(const std::string& prompter);
    // As restart_locked, under a program that goes on running, as a daemon
    // that crashed and was started again, or one started with --replace,
    // leaves it: what libsecret's shared objects learnt of the daemon that
    // went stays with them.
    void replace_locked(const std::string& prompter);
    // The login keyring's password.
    static std::string_view password();

private:
    void stop_keyring();
    // Starts the daemon with `args` and the extra `env`, and waits until it
    // serves a default collection; then, with `share`, makes libsecret's
    // shared objects for it (share_secret_service).
    void start_keyring(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       std::string_view input, bool share = true);

    TempDir dir_;
    pid_t keyring_ = -1;
};

// Makes libsecret's shared service objects of the process now, with the
// service on the bus, on a context that lasts as long as the process.
// Otherwise the first call that needs one makes it, and a synchronous call
// makes it on a context of its own that nobody runs once the call returned:
// when a session ends and drops the object, what it leaves for that context
// is never freed, which the leak checker reports now and then. (The program
// never drops them.)
void share_secret_service();

}  // namespace tolvarin::test

#include "support/keyring_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/private_session_bus.h"
#include "support/scoped_env.h"
#include "support/end_process.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kPassword = "throwaway-test-password";
// Only a guard against a daemon or bus that hangs: the waits on them end on
// the state they wait for.
constexpr auto kServiceGuard = 120s;

fs::path find_program(std::string_view name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error(std::string(name) + " is not installed (scripts/setup.sh installs gnome-keyring)");
}

// Starts `program` with exactly `env`, its standard input fed `input` and then
// closed, its output appended to `log`. The child is killed if this thread
// goes away first, so a crashed test leaves no daemon behind.
pid_t spawn(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
            std::string_view input, const fs::path& log) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("cannot open " + log.string());
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out);
    if (pid < 0) {
        ::close(in[1]);
        throw std::runtime_error("fork failed");
    }
    std::size_t done = 0;
    while (done < input.size()) {
        const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    return pid;
}

// A connection of its own for each question, so that the test process's
// shared connection (libsecret's) sees nothing of the helper's traffic.
GDBusConnection* private_connection(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// True once the Secret Service answers with a default collection, which
// gnome-keyring sets when it has created the login keyring.
bool default_collection_ready(const std::string& address) {
    g_autoptr(GDBusConnection) connection = private_connection(address);
    if (connection == nullptr) return false;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
        nullptr, nullptr);
    if (reply == nullptr) return false;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    return std::string_view(path) != "/";
}

// Whether the bus says a Secret Service is on it; nothing when the bus could
// not be asked.
std::optional<bool> secret_service_on_bus(const std::string& address) {
    g_autoptr(GDBusConnection) connection = private_connection(address);
    if (connection == nullptr) return std::nullopt;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (reply == nullptr) return std::nullopt;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    return owned != FALSE;
}

// The private bus of this process and the address variable naming it, both
// undone when the process exits.
struct ProcessBus {
    PrivateSessionBus bus;
    ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
};

const ProcessBus& process_bus() {
    static const ProcessBus instance;
    if (!instance.bus.available()) throw std::runtime_error("dbus-daemon did not start");
    return instance;
}

}  // namespace

KeyringSession::KeyringSession(Service service) {
    const std::string& bus = address();
    // Whatever libsecret learnt about an earlier session's service is stale.
    secret_service_disconnect();
    if (secret_service_on_bus(bus).value_or(false)) {
        throw std::runtime_error("another keyring session is still running");
    }
    if (service == Service::None) return;

    for (const char* sub : {"home", "data", "config", "cache", "run"}) fs::create_directories(dir_ / sub);
    ::chmod((dir_ / "run").c_str(), 0700);
    // --unlock reads the password from standard input and creates the login
    // keyring with it when there is none.
    start_keyring({"--unlock"}, {}, kPassword);
}

void KeyringSession::start_keyring(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
                                   std::string_view input, bool share) {
    const std::string& bus = address();
    const fs::path program = find_program("gnome-keyring-daemon");
    std::vector<std::string> env{
        "PATH=/usr/bin:/bin",
        "LANG=C",
        "HOME=" + (dir_ / "home").string(),
        "XDG_DATA_HOME=" + (dir_ / "data").string(),
        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
        "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
        "DBUS_SESSION_BUS_ADDRESS=" + bus,
    };
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    // --foreground keeps the daemon our own child, so that we can end and
    // reap it.
    std::vector<std::string> all{"--foreground", "--components=secrets"};
    all.insert(all.end(), args.begin(), args.end());
    keyring_ = spawn(program, all, env, input, dir_ / "keyring.log");
    // Ends when the daemon serves its collection or has exited; the guard
    // is only against a daemon that hangs, as a loaded machine can keep a
    // healthy one from answering for many seconds.
    const auto guard = std::chrono::steady_clock::now() + kServiceGuard;
    while (std::chrono::steady_clock::now() < guard) {
        if (default_collection_ready(bus)) {
            if (share) share_secret_service();
            return;
        }
        if (::waitpid(keyring_, nullptr, WNOHANG) == keyring_) {
            keyring_ = -1;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    const std::string log = read_file(dir_ / "keyring.log");
    stop_keyring();
    throw std::runtime_error("gnome-keyring-daemon did not serve a default collection: " + log);
}

void KeyringSession::restart_locked(const std::string& prompter) {
    // What libsecret learnt of the daemon that goes is stale.
    secret_service_disconnect();
    stop_keyring();
    start_keyring({}, {"GNOME_KEYRING_TEST_PROMPTER=" + prompter}, {});
}

void KeyringSession::replace_locked(const std::string& prompter) {
    stop_keyring();
    // libsecret's shared objects are left as they were: making them again
    // would also run what they were told of the daemon's end, which a
    // program that goes on running is never told.
    start_keyring({}, {"GNOME_KEYRING_TEST_PROMPTER=" + prompter}, {}, false);
}

std::string_view KeyringSession::password() { return kPassword; }

KeyringSession::~KeyringSession() {
    secret_service_disconnect();
    stop_keyring();
}

void share_secret_service() {
    // A context of the process's own, which lasts as long as it.
    static GMainContext* const lasting = g_main_context_new();
    static const SecretSchema kNothing = {
        .name = "org.tolvarin.Test.Nothing",
        .flags = SECRET_SCHEMA_NONE,
        .attributes = {{"nothing", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        .reserved = 0,
        .reserved1 = nullptr,
        .reserved2 = nullptr,
        .reserved3 = nullptr,
        .reserved4 = nullptr,
        .reserved5 = nullptr,
        .reserved6 = nullptr,
        .reserved7 = nullptr,
    };
    g_main_context_push_thread_default(lasting);
    // The service object, then the one libsecret's password calls use, made
    // by a lookup of nothing.
    g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    bool looked = false;
    secret_password_lookup(
        &kNothing, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            g_free(secret_password_lookup_finish(result, nullptr));
            *static_cast<bool*>(data) = true;
        },
        &looked, "nothing", "", nullptr);
    while (!looked) g_main_context_iteration(lasting, TRUE);
    g_main_context_pop_thread_default(lasting);
}

const std::string& KeyringSession::address() const { return process_bus().bus.address(); }

std::multimap<std::string, std::string> KeyringSession::items(std::string_view schema,
                                                              std::string_view attribute) const {
    const std::string schema_name(schema);
    const std::string attribute_name(attribute);
    // The daemon may have been replaced since libsecret met one.
    secret_service_disconnect();
    share_secret_service();
    g_autoptr(GHashTable) attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), const_cast<char*>(schema_name.c_str()));
    g_autoptr(GError) error = nullptr;
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GList* found = secret_service_search_sync(nullptr, nullptr, attributes, flags, nullptr, &error);
    if (error != nullptr) throw std::runtime_error(std::string("keyring search failed: ") + error->message);
    std::multimap<std::string, std::string> out;
    for (GList* l = found; l != nullptr; l = l->next) {
        auto* item = SECRET_ITEM(l->data);
        g_autoptr(GHashTable) item_attributes = secret_item_get_attributes(item);
        g_autoptr(SecretValue) value = secret_item_get_secret(item);
        const auto* name = static_cast<const char*>(g_hash_table_lookup(item_attributes, attribute_name.c_str()));
        gsize length = 0;
        const gchar* bytes = value != nullptr ? secret_value_get(value, &length) : "";
        out.emplace(name != nullptr ? name : "", std::string(bytes, length));
    }
    g_list_free_full(found, g_object_unref);
    return out;
}

void KeyringSession::freeze_keyring() {
    if (keyring_ > 0) ::kill(keyring_, SIGSTOP);
}

void KeyringSession::thaw_keyring() {
    if (keyring_ > 0) ::kill(keyring_, SIGCONT);
}

void KeyringSession::stop_keyring() {
    if (keyring_ <= 0) return;
    end_process(keyring_);
    keyring_ = -1;
    // The bus drops the daemon's name a moment after it is gone (later still
    // on a loaded machine); the next session must not find it there.
    const auto guard = std::chrono::steady_clock::now() + kServiceGuard;
    while (secret_service_on_bus(address()) != false && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace tolvarin::test

// Runs the real core and the real command surface on a library root and a
// configuration folder, one JSON request per line on standard input, one
// JSON line per answer and per event on standard output.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "core/json/json.h"
#include "core/json/wire_write.h"
#include "core/platform/gio_trash.h"
#include "core/platform/signals.h"
#include "core/settings/settings_store.h"
#include "core/platform/xdg_autostart.h"
#include "core/shortcut/accelerator.h"
#include "driver/model_offer.h"
#include "fakes/fake_cursor_probe.h"
#include "fakes/fake_deps.h"
#include "fakes/fake_registrar.h"
#include "fakes/fake_opener.h"
#include "fakes/fake_spawners.h"
#include "ipc/commands/dispatch.h"
#include "pipeline/engines/default_providers.h"
#include "pipeline/http/curl_http_client.h"
#include "pipeline/models/model_wire.h"
#include "pipeline/net/net_test_helpers.h"
#include "ipc/commands/shell_ports.h"
#include "ipc/shortcuts/quick_start_shortcut.h"
#include "ipc/shortcuts/screenshot_shortcut.h"
#include "recording/encoder/platform_default.h"
#include "recording/snip/snipper.h"

namespace tolvarin::driver {
namespace {

// The raw string keeps quotes and line breaks as typed, so the sample JSON needs no escapes. main
// prints it on standard output with exit code 0 for --help, and on standard error with exit code 2
// when --root or --config is missing.
constexpr const char* kHelp = R"(usage: command_driver --root DIR --config DIR [--save FILE] [--taken ACCELERATOR]...
                      [--openai URL --openai-key KEY --anthropic URL --anthropic-key KEY]
                      [--models-from URL [--models-ca FILE] [--models-connect-to ENTRY]...
                       [--whisper-model NAME:SIZE:SHA256]... [--writer-model NAME:SIZE:SHA256]]

Reads one request per line on standard input:
  {"cmd": "list_projects", "args": {}}
and prints one JSON line per answer:
  {"answer": "list_projects", "ok": true, "value": ...}
  {"answer": "create_project", "ok": false, "error": {"code": ..., "message": ...}}
and one per event the core sends (recording-level is left out):
  {"event": "recording-status", "payload": ...}
Requests are answered one after the other, each before the next is read,
except that a request with "wait": false lets the next one be read at once
(its answer comes when its work ends; a model download, say). A request's
"id", when it has one, is repeated in its answer. At the end of input the
driver waits for the answers still due.

Real parts: the core (AppCore), the command surface, the library on disk in
--root, settings.json in --config, the Trash (GIO).
Fakes, because no device or desktop is there: the microphone and system
audio sources (silent), the encoder (writes the files, encodes nothing),
the file manager and browser opener (records only), the key store (memory),
the pill and the asset allow list (accept everything), the pipeline jobs
(queued, never run), the snip capture (cancels), the save dialog (picks
--save FILE, else cancels), and the home folder ($HOME). Downloads and the
cache folder are "Downloads" and "cache" in --config; the share sheet's job
runs at once. The global shortcuts are held in a table of their own, where
every --taken combination counts as held by another program; the hot
corner is supported but the pointer never reaches a corner; the login item
is the autostart entry in "autostart" in --config (never the session's);
the welcome window's close and the main window's show print a line
  {"window": "hide_welcome"}

With --openai and --anthropic (base URLs of those services, e.g. servers
on loopback) the pipeline jobs run, each on its own thread, with the
production engines against those addresses; the keys given are put in the
key store. The encoder is then the real one, so imported and recorded
audio is real M4A. At the end of input the driver waits for running jobs.

The model stores are fakes whose files no server holds, unless models are
offered: with --models-from (an https:// base address) the transcription
store holds the --whisper-model files in the order given and the writing
store the --writer-model file, each published at the base address followed
by "/" and its name, with its exact size and SHA-256 digest, in the same
folders ("data/models" and "data/models/writer" in --config). They are
downloaded by the real download source: --models-ca names a PEM file of
trusted roots in place of the system's, and each --models-connect-to
HOST:PORT:ADDRESS:PORT (curl's connect-to form) sends the connections for
that host to a server elsewhere, a loopback test server say. With a
--writer-model the local writing engine counts as present (it is never
started here).
)";

// The services the pipeline jobs talk to; without them jobs stay queued.
struct Services {
    // main fills this only when all four options were given, so run never sees an address without
    // its key. The addresses end up in ServiceEndpoints, the keys in the key store.
    std::string openai;
    std::string openai_key;
    std::string anthropic;
    std::string anthropic_key;
};

// Writes whole lines; the core and the workers print from many threads.
class LinePrinter {
public:
    // The lock covers the text, the newline and the flush together; without it two threads could
    // mix their output within one line and the reader could not parse it. The flush lets a program
    // on the other end of a pipe see an answer before it sends its next request.
    void line(const json::Json& value) {
        std::lock_guard lock(mutex_);
        std::cout << json::dump_compact(value) << '\n' << std::flush;
    }

private:
    // Guards std::cout only among users of the same LinePrinter, so run makes a single one and
    // shares it with the sink, the shell and the answers.
    std::mutex mutex_;
};

// Writes the value as wire text and parses that text back, so a payload has the same field names
// as the wire form. A failure in either step gives a JSON null, and the line is still printed.
template <class T>
json::Json wire(const T& value) {
    auto text = json::to_wire(value);
    if (!text) return json::Json(nullptr);
    return json::parse(*text).value_or(json::Json(nullptr));
}

// Turns each core event into one printed line. The lines share the printer with the answers, so an
// event can appear between a request and its answer, and readers have to sort lines by their
// "event" or "answer" key.
class PrintingSink final : public EventSink {
public:
    explicit PrintingSink(std::shared_ptr<LinePrinter> out) : out_(std::move(out)) {}
    // Only the status is printed; the settings that come with it are dropped.
    void status(const recording::recorder::RecordingStatus& status, const Settings&) override {
        emit("recording-status", wire(status));
    }
    void app_error(const AppError& error) override { emit("app-error", wire(error)); }
    void pipeline(const pipeline::PipelineStatus& status) override { emit("pipeline-status", wire(status)); }
    void whisper_download(const whisper_model::WhisperDownloadEvent& e) override { emit("whisper-download", wire(e)); }
    void writer_download(const whisper_model::WhisperDownloadEvent& e) override { emit("writer-download", wire(e)); }
    void level(const audio::level::RecordingLevel&) override {}

private:
    // For example, emit("app-error", p) prints an object whose "event" is "app-error" and whose
    // "payload" is p. The payload is taken by value so that it can be moved into the line.
    void emit(const char* name, json::Json payload) {
        json::Json line = json::Json::object();
        line["event"] = name;
        line["payload"] = std::move(payload);
        out_->line(line);
    }
    std::shared_ptr<LinePrinter> out_;
};

// One object serves as both the app ports and the window ports of the dispatcher, so both print
// through the same printer and use the same --config folder.
class AcceptingShell final : public ipc::ShellPorts, public ipc::WindowPorts {
public:
    // An empty save_to makes each save dialog count as cancelled.
    AcceptingShell(std::shared_ptr<LinePrinter> out, std::filesystem::path config,
                   std::optional<std::filesystem::path> save_to)
        : out_(std::move(out)), config_(std::move(config)), save_to_(std::move(save_to)) {}
    bool allow_asset(const std::filesystem::path&) override { return true; }
    std::optional<bool> pill_visible() override { return std::nullopt; }
    void hide_pill() override {}
    void show_pill() override {}
    // Printed in the same shape as the sink's events, though it comes through the shell port and
    // not through the core's sink.
    void screenshot_taken(const ScreenshotTaken& shot) override {
        json::Json line = json::Json::object();
        line["event"] = "screenshot-taken";
        line["payload"] = wire(shot);
        out_->line(line);
    }
    // Both folders lie under --config, so a caller that knows that folder can find what was
    // written. The paths are only formed here, not created.
    Result<std::filesystem::path> cache_folder() override { return config_ / "cache"; }
    std::optional<std::filesystem::path> downloads_folder() override { return config_ / "Downloads"; }
    // The driver's process environment stands in for the shell's path service.
    std::optional<std::filesystem::path> home_folder() override {
        // An unset HOME and an empty one are treated alike, so an empty path is never passed on as
        // the home folder.
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') return std::nullopt;
        return std::filesystem::path(home);
    }
    std::optional<std::filesystem::path> resource_folder() override { return std::nullopt; }
    // No main loop here: the job runs on the caller's thread.
    Result<void> post_main(std::move_only_function<void()> job) override {
        // The job has finished by the time post_main returns, so a caller that posts a job and
        // then waits for its result finds it ready.
        job();
        return {};
    }
    // A cancelled dialog is a successful result holding no path, not an error. With --save each
    // dialog in the run gets the same path.
    Result<std::optional<std::filesystem::path>> save_dialog(const share::SaveRequest&) override { return save_to_; }
    Result<void> open_settings(const std::optional<std::string>& tab) override {
        // A missing tab is still shown, as "open_settings (none)", so it can be told apart from a
        // named one.
        window("open_settings " + tab.value_or("(none)"));
        return {};
    }
    void menu_command(std::string_view id) override { window("menu_command " + std::string(id)); }
    void hide_welcome() override { window("hide_welcome"); }
    void show_main() override { window("show_main"); }

private:
    // The operation and its argument share one string under the "window" key, which neither
    // answers nor events use.
    void window(const std::string& operation) {
        json::Json line = json::Json::object();
        line["window"] = operation;
        out_->line(line);
    }

    std::shared_ptr<LinePrinter> out_;
    std::filesystem::path config_;
    std::optional<std::filesystem::path> save_to_;
};

// Counts the answers still due for requests that did not wait for them.
class DueAnswers {
public:
    // Has to run before the request is dispatched: its answer may come before dispatch returns,
    // and done() on a count of zero would wrap the unsigned number.
    void add() {
        std::lock_guard lock(mutex_);
        ++due_;
    }
    // The count drops under the lock, so a waiter can't miss the change. The notify comes after
    // the unlock, so the woken thread does not run straight into a held mutex.
    void done() {
        {
            std::lock_guard lock(mutex_);
            --due_;
        }
        cv_.notify_all();
    }
    // Returns at once when nothing is due, and the predicate covers spurious wake-ups. It is
    // called after the input has ended, when no further add() can come.
    void wait_all() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return due_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    // Each add() is matched by exactly one done(), made either by the answer callback or by the
    // branch for an unknown command.
    std::size_t due_ = 0;
};

// The answer carries its JSON as text, which is parsed here so that it nests in the line and does
// not appear as a quoted string; text that does not parse becomes null. The result goes under
// "value" or "error" according to ok.
json::Json answer_line(const std::string& name, const std::optional<json::Json>& id, const ipc::Answer& answer) {
    json::Json line = json::Json::object();
    line["answer"] = name;
    if (id) line["id"] = *id;
    line["ok"] = answer.ok;
    line[answer.ok ? "value" : "error"] = json::parse(answer.json).value_or(json::Json(nullptr));
    return line;
}

// Wires the core and the dispatcher, then serves standard input until it ends. Returns 2 when the
// key store refuses a key and 0 otherwise; a request answered with an error does not change the
// exit code.
int run(const std::filesystem::path& root, const std::filesystem::path& config,
        const std::optional<std::filesystem::path>& save_to, const std::optional<Services>& services,
        const std::optional<ModelOffer>& models, const std::vector<std::string>& taken, const char* program) {
    auto out = std::make_shared<LinePrinter>();
    test::FakeDeps fake(config / "data");
    // Declared before the core so that running jobs are joined after it has
    // let go of them.
    test::ThreadSpawner threads;
    // The spawner and the keys are put in place before fake.deps() hands out the parts the core is
    // built from. The short-circuit means the second key is not tried once the first is refused.
    if (services) {
        fake.spawn = threads.spawn();
        if (!fake.secrets->set(Provider::OpenAi, services->openai_key) ||
            !fake.secrets->set(Provider::Anthropic, services->anthropic_key)) {
            std::fputs("command_driver: the key store refused a key\n", stderr);
            return 2;
        }
    }
    // All replacements below are made on this local set and must come before it is moved into
    // AppCore::create.
    Deps deps = fake.deps();
    deps.sink = std::make_shared<PrintingSink>(out);
    if (models) offer_models(*models, deps);
    if (services) {
        // Both the HTTP client and the providers get the direct network. The third endpoint is a
        // fixed loopback address that no option changes.
        deps.providers = std::make_shared<pipeline::DefaultProviders>(
            std::make_shared<http::BlockingHttpClient>(test::direct_network()),
            ServiceEndpoints{services->openai, services->anthropic, "http://127.0.0.1:9"}, test::direct_network());
        deps.encoder = recording::encoder::platform_default();
    }
    // --root reaches the core only through the defaults passed to the load, next to settings.json
    // in --config.
    Settings defaults;
    defaults.root = root;
    auto core = AppCore::create(SettingsStore::load(config / "settings.json", defaults), std::move(deps));

    // The quick start and the screenshot shortcut share this registrar, so they see one table of
    // combinations. The --taken entries go in before init is given the saved shortcut; added
    // later, they would miss that first registration.
    auto registrar = std::make_shared<test::FakeRegistrar>();
    for (const std::string& accelerator : taken) registrar->take_elsewhere(accelerator);
    // The result of init is discarded on purpose of keeping the driver going: a saved shortcut
    // that can't be registered must not stop the requests from being served. The core's sink is
    // passed in for reporting.
    auto quick_start = std::make_shared<shortcut::ShortcutManager>(registrar);
    (void)quick_start->init(core->settings().shortcut, *core->sink());
    // The login item needs a path that does not depend on the current folder, while argv[0] may be
    // relative. The error_code overload reports a failure without throwing.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::absolute(program, ec);
    auto shell = std::make_shared<AcceptingShell>(out, config, save_to);

    // Designated initializers must follow the order in which CommandServices declares its fields.
    // The shell fills two of them, and the capture answers false without an error, which stands
    // for a cancelled snip.
    ipc::CommandDispatcher dispatcher(ipc::CommandServices{
        .core = core,
        .app = shell,
        .snipper = std::make_shared<snip::Snipper>(),
        .ctl = nullptr,
        .opener = std::make_shared<test::FakeOpener>(),
        .trash = std::make_shared<SystemTrash>(),
        .capture = [](const std::filesystem::path&) -> Result<bool> { return false; },
        .login = std::make_shared<autostart::XdgAutostart>(config / "autostart", self),
        .mgr = quick_start,
        .ss = std::make_shared<shortcut::ScreenshotShortcut>(registrar, core->settings().screenshot_shortcut),
        .rt = std::make_shared<hot_corner::HotCornerRuntime>(std::make_shared<test::FakeCursorProbe>(),
                                                             hot_corner::HotCornerSupport{}, [] {}),
        .windows = shell,
    });

    // Shared because the callbacks of requests that don't wait keep their own copy, so the counter
    // lives until the last of them is gone.
    auto due = std::make_shared<DueAnswers>();
    std::string text;
    while (std::getline(std::cin, text)) {
        // Blank lines get no answer. The "\r" in the set makes an empty line with a CRLF ending
        // count as blank too.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto request = json::parse(text);
        json::Json line = json::Json::object();
        // The order of the checks matters: each one makes the next legal, and contains() comes
        // before the lookup because "cmd" may be missing. The error line has a null "answer",
        // since there is no name to repeat, and it leaves out any "id".
        if (!request || !request->is_object() || !request->contains("cmd") || !(*request)["cmd"].is_string()) {
            line["answer"] = nullptr;
            line["ok"] = false;
            line["error"] = "a request is {\"cmd\": \"...\", \"args\": {...}}";
            out->line(line);
            continue;
        }
        const std::string name = (*request)["cmd"].get<std::string>();
        // A missing "args" becomes an empty object, so {"cmd":"stop_recording"} means the same as
        // one with "args": {}.
        json::Json args = request->contains("args") ? (*request)["args"] : json::Json::object();
        // Kept optional so that an "id" of null is repeated as null, while a request without one
        // gets none.
        std::optional<json::Json> id;
        if (request->contains("id")) id = (*request)["id"];
        if (request->contains("wait") && (*request)["wait"] == false) {
            due->add();
            // The callback copies all it uses, because name and id belong to this turn of the loop
            // and the answer may come many requests later. It prints before it calls done(), so
            // wait_all() can't return ahead of the last answer line.
            const bool handled =
                dispatcher.dispatch(ipc::CommandCall{name, std::move(args), [out, due, name, id](ipc::Answer a) {
                                                         out->line(answer_line(name, id, a));
                                                         due->done();
                                                     }});
            // An unknown command is not handled, so its answer is made here and the count taken
            // above is given back; otherwise wait_all() would never return.
            if (!handled) {
                out->line(answer_line(name, id, ipc::ipc_text(ipc::not_found_text(name))));
                due->done();
            }
            continue;
        }
        // The callback may refer to this local promise because a handled request blocks in get()
        // below until the answer is set.
        std::promise<ipc::Answer> promise;
        auto answered = promise.get_future();
        const bool handled = dispatcher.dispatch(
            ipc::CommandCall{name, std::move(args), [&promise](ipc::Answer a) { promise.set_value(std::move(a)); }});
        // get() is reached only for a handled command. For an unknown one no callback would fill
        // the promise and the loop would hang.
        out->line(answer_line(name, id, handled ? answered.get() : ipc::ipc_text(ipc::not_found_text(name))));
    }
    // Late answers come first, as their work may still start jobs; then the job threads are
    // joined, while the core and the printer are still there.
    due->wait_all();
    threads.join_all();
    return 0;
}

}  // namespace
}  // namespace tolvarin::driver

// Checks the whole command line before it creates anything: a bad option, an incomplete service
// group or a refused model offer ends with code 2 and leaves the disk as it was.
int main(int argc, char** argv) {
    tolvarin::process::ignore_sigpipe();
    std::filesystem::path root;
    std::filesystem::path config;
    std::optional<std::filesystem::path> save_to;
    // Keyed by option name, so a repeated option replaces its earlier value and the size counts
    // distinct options.
    std::map<std::string, std::string> service_args;
    std::vector<std::string> taken;
    tolvarin::driver::ModelArgs model_args;
    // An option that takes a value matches only if another argument follows. A trailing "--root"
    // therefore falls through to the end of the loop and is reported as unknown, with exit code 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(tolvarin::driver::kHelp, stdout);
            return 0;
        }
        if ((arg == "--root" || arg == "--config") && i + 1 < argc) {
            (arg == "--root" ? root : config) = argv[++i];
            continue;
        }
        if (arg == "--taken" && i + 1 < argc) {
            taken.emplace_back(argv[++i]);
            // Checked here so that a mistyped combination fails at the start and is not held as
            // one that no request can ever ask for.
            if (!tolvarin::shortcut::validate_accelerator(taken.back())) {
                std::fprintf(stderr, "command_driver: --taken %s is not a shortcut\n", taken.back().c_str());
                return 2;
            }
            continue;
        }
        if (arg == "--save" && i + 1 < argc) {
            save_to = argv[++i];
            continue;
        }
        if ((arg == "--openai" || arg == "--openai-key" || arg == "--anthropic" || arg == "--anthropic-key") &&
            i + 1 < argc) {
            service_args[arg] = argv[++i];
            continue;
        }
        if (arg == "--models-from" && i + 1 < argc) {
            model_args.from = argv[++i];
            continue;
        }
        if (arg == "--models-ca" && i + 1 < argc) {
            model_args.ca_file = argv[++i];
            continue;
        }
        if ((arg == "--models-connect-to" || arg == "--whisper-model" || arg == "--writer-model") && i + 1 < argc) {
            // Binds to the list of the option at hand, so the append below goes into model_args
            // itself. The lists keep command-line order, which sets the order of the transcription
            // models.
            auto& list = arg == "--models-connect-to" ? model_args.connect_to
                         : arg == "--whisper-model"   ? model_args.whisper
                                                      : model_args.writer;
            list.emplace_back(argv[++i]);
            continue;
        }
        std::fprintf(stderr, "command_driver: unknown argument %s (see --help)\n", argv[i]);
        return 2;
    }
    if (root.empty() || config.empty()) {
        std::fputs(tolvarin::driver::kHelp, stderr);
        return 2;
    }
    std::optional<tolvarin::driver::Services> services;
    if (!service_args.empty()) {
        // The map holds only the four service options, so a size of 4 means all were given; with
        // three, say a missing key, the driver stops.
        if (service_args.size() != 4) {
            std::fputs("command_driver: --openai, --openai-key, --anthropic and --anthropic-key go together\n",
                       stderr);
            return 2;
        }
        services = tolvarin::driver::Services{service_args["--openai"], service_args["--openai-key"],
                                              service_args["--anthropic"], service_args["--anthropic-key"]};
    }
    std::optional<tolvarin::driver::ModelOffer> models;
    if (model_args.given()) {
        auto offer = tolvarin::driver::model_offer(model_args);
        if (!offer) {
            std::fprintf(stderr, "command_driver: %s\n", offer.error().c_str());
            return 2;
        }
        models = *std::move(offer);
    }
    // Only the configuration folder is made here, and an existing one is fine. The library root is
    // left alone, so callers that need it create it first.
    std::filesystem::create_directories(config);
    return tolvarin::driver::run(root, config, save_to, services, models, taken, argv[0]);
}

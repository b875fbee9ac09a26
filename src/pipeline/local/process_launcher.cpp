#include "pipeline/local/process_launcher.h"

#include "core/sync/mutex_protected.h"
#include "pipeline/local/server_args.h"
#include "pipeline/process/child.h"
#include "pipeline/process/pipe_reader.h"
#include "pipeline/proxy/explain.h"

namespace tolvarin::pipeline::local {
namespace {

using PortCell = sync::MutexProtected<std::optional<std::uint16_t>>;

AppError start_failure(int err) {
    return AppError(AppError::Kind::WriterFailed, "could not start the engine (" +
                                                      std::string(proxy::io_kind_description(io_kind_from_errno(err))) +
                                                      ")");
}

// Cuts the log into lines and looks for the port in each until it is known.
// Runs on the reader's thread only.
class PortWatcher {
public:
    explicit PortWatcher(PortCell& cell) : cell_(cell) {}

    void feed(std::string_view bytes) {
        if (known_) return;  // the rest of the log is read and dropped
        for (;;) {
            const std::size_t newline = bytes.find('\n');
            if (newline == std::string_view::npos) {
                partial_.append(bytes);
                return;
            }
            partial_.append(bytes.substr(0, newline));
            bytes.remove_prefix(newline + 1);
            line(partial_);
            partial_.clear();
            if (known_) return;
        }
    }

private:
    void line(std::string_view text) {
        known_ = cell_.with_locked([&](std::optional<std::uint16_t>& port) {
            if (!port) port = listening_port(text);
            return port.has_value();
        });
    }

    PortCell& cell_;
    std::string partial_;
    bool known_ = false;
};

class ChildServer final : public RunningServer {
public:
    explicit ChildServer(process::Child child) : child_(std::move(child)) {}

    ~ChildServer() override {
        // Kill and reap first: the log ends when the server is gone, and the
        // reader is stopped on its way out in any case.
        child_.kill();
        (void)child_.wait();
    }

    Result<void> watch(UniqueFd log) {
        auto reader = process::PipeReader::start(
            std::move(log), [watcher = std::make_shared<PortWatcher>(port_)](std::string_view bytes) {
                watcher->feed(bytes);
            });
        if (!reader) return fail(start_failure(reader.error()));
        reader_ = std::move(*reader);
        return {};
    }

    bool alive() override {
        if (ended_) return false;
        auto status = child_.try_wait();
        if (!status || *status) ended_ = true;
        return !ended_;
    }

    std::optional<std::uint16_t> port() const override {
        return port_.with_locked([](const std::optional<std::uint16_t>& p) { return p; });
    }

private:
    PortCell port_;
    std::unique_ptr<process::PipeReader> reader_;  // goes before port_, which it writes
    process::Child child_;
    bool ended_ = false;
};

}  // namespace

Result<std::unique_ptr<RunningServer>> ProcessLauncher::start(const std::filesystem::path& executable,
                                                              const std::vector<std::string>& args) {
    process::SpawnOptions options;
    options.program = executable;
    options.args = args;
    options.err = process::Stdio::Pipe;
    auto spawned = children_ ? children_->spawn(options) : process::spawn(options);
    if (!spawned) return fail(start_failure(spawned.error()));
    auto server = std::make_unique<ChildServer>(std::move(spawned->child));
    TRY(server->watch(std::move(spawned->err)));
    return server;
}

}  // namespace tolvarin::pipeline::local

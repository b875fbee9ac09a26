#include "pipeline/claude_code/process_runner.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "core/error/io_kind.h"
#include "core/text/unicode.h"
#include "pipeline/claude_code/find_claude.h"
#include "pipeline/process/child.h"
#include "pipeline/process/environment.h"
#include "pipeline/process/pipe_reader.h"
#include "pipeline/process/pipe_writer.h"
#include "pipeline/proxy/explain.h"

namespace tolvarin::pipeline::claude_code {
namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

CliError spawn_error(int err) {
    return CliError{CliError::Kind::Spawn, std::string(proxy::io_kind_description(io_kind_from_errno(err)))};
}

std::optional<std::filesystem::path> home_folder() {
    if (const char* home = std::getenv("HOME")) return std::filesystem::path(home);
    if (const char* profile = std::getenv("USERPROFILE")) return std::filesystem::path(profile);
    return std::nullopt;
}

std::optional<std::string> search_path() {
    const char* path = std::getenv("PATH");
    if (path == nullptr || !text::is_valid_utf8(path)) return std::nullopt;
    return std::string(path);
}

std::filesystem::path temporary_folder() {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return "/tmp";
    return folder;
}

}  // namespace

ProcessRunner::ProcessRunner(std::shared_ptr<const proxy::Network> network, std::string anthropic_base_url,
                             std::shared_ptr<process::LiveChildren> children)
    : network_(std::move(network)), anthropic_base_url_(std::move(anthropic_base_url)), children_(std::move(children)) {}

std::expected<CliOutput, CliError> ProcessRunner::run(const std::vector<std::string>& args, const std::string& input,
                                                      std::chrono::nanoseconds timeout) {
    const std::optional<std::filesystem::path> tool = find_claude(search_path(), home_folder());
    if (!tool) return std::unexpected(CliError{CliError::Kind::NotFound, {}});

    process::Environment env = process::Environment::current();
    for (const auto& [name, value] : network_->child_env(anthropic_base_url_)) env.apply(name, value);
    for (const char* name : kNestedSessionVariables) env.remove(name);

    process::SpawnOptions options;
    options.program = *tool;
    options.args = args;
    options.env = env.entries();
    options.cwd = temporary_folder();
    options.in = process::Stdio::Pipe;
    options.out = process::Stdio::Pipe;
    options.err = process::Stdio::Pipe;
    // Anything the tool leaves running (a helper, a daemon) shares its group
    // and so its end; otherwise such a process could hold the output pipes
    // open long after the tool itself has exited.
    options.own_group = true;
    auto spawned = children_ ? children_->spawn(options) : process::spawn(options);
    if (!spawned) return std::unexpected(spawn_error(spawned.error()));

    // On every way out the pipe threads are stopped before the child is
    // killed and reaped, so no path waits on a pipe that a grandchild may
    // still hold open.
    auto out = process::PipeReader::collect(std::move(spawned->out));
    if (!out) return std::unexpected(spawn_error(out.error()));
    auto err = process::PipeReader::collect(std::move(spawned->err));
    if (!err) return std::unexpected(spawn_error(err.error()));
    auto writer = process::PipeWriter::start(std::move(spawned->in), input);
    if (!writer) return std::unexpected(spawn_error(writer.error()));

    process::Child& child = spawned->child;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Once the tool has ended, its group goes before it is reaped.
        auto status = child.try_wait();
        if (!status) return std::unexpected(spawn_error(status.error()));
        if (*status) {
            // What the tool started went with its group, but a process that
            // left the group may still hold the pipes; their end of input is
            // waited for only up to the run's own limit.
            (void)(*out)->wait_until(deadline);
            (void)(*err)->wait_until(deadline);
            CliOutput output;
            output.stdout_bytes = (*out)->stop();
            output.stderr_bytes = (*err)->stop();
            output.exited = (*status)->exited;
            output.code = (*status)->code;
            output.success = (*status)->success();
            return output;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            child.kill();
            (void)child.wait();
            return std::unexpected(CliError{CliError::Kind::Timeout, {}});
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace tolvarin::pipeline::claude_code

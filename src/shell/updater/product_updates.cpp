/*
 * Builds the updater from the inside out: the running program's path, then a download source, then
 * the Linux back-end that takes the source, then the Updates object that takes the back-end. The
 * source and the back-end share the caller's network, and the arguments and callbacks are moved
 * into the two configs.
 */
#include "shell/updater/product_updates.h"

#include <filesystem>
#include <system_error>

#include "pipeline/models/http_download_source.h"
#include "shell/config/app_identity.h"
#include "shell/config/updater_config.h"
#include "shell/updater/linux_update_backend.h"
#include "shell/updater/program_file.h"

namespace tolvarin::updater {

std::shared_ptr<Updates> product_updates(std::shared_ptr<proxy::Network> network, std::vector<std::string> args,
                                         std::function<void(const ipc::UpdateStatus&)> emit,
                                         std::function<void(const std::string&)> before_requests) {
    // The file the kernel started, links resolved: replacing a link would
    // leave the program it points to untouched.
    std::error_code ec;
    // Read before any update is installed: once a rename has replaced the running file, Linux
    // reports this link with " (deleted)" after the path.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The fallback must run before args is moved into the config below. A relative args[0] is
    // resolved against the current directory; if that fails too, program is left empty.
    if (ec && !args.empty()) program = std::filesystem::absolute(args.front(), ec);

    const std::string endpoint = shell::update_endpoint();
    auto source = std::make_shared<whisper_model::HttpDownloadSource>(network, whisper_model::DownloadOptions{});
    auto backend = std::make_shared<LinuxUpdateBackend>(
        LinuxUpdaterConfig{
            .endpoint = endpoint,
            .running_version = std::string(shell::kVersionText),
            .public_key = std::string(shell::updater_public_key()),
            .program = std::move(program),
            .restart_args = std::move(args),
        },
        std::move(source), network, &exec_program);
    return std::make_shared<Updates>(std::move(backend), UpdatesConfig{
                                                             .current = std::string(shell::kVersionText),
                                                             .emit = std::move(emit),
                                                             .before_requests =
                                                                 [endpoint, before = std::move(before_requests)] {
                                                                     // Calling an empty std::function throws, so a caller
                                                                     // may leave this callback out.
                                                                     if (before) before(endpoint);
                                                                 },
                                                         });
}

}  // namespace tolvarin::updater

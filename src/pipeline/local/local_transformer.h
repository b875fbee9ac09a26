#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "pipeline/engines/transformer.h"
#include "pipeline/http/http_client.h"
#include "pipeline/local/local_config.h"
#include "pipeline/local/server_launcher.h"
#include "pipeline/process/live_children.h"

namespace tolvarin::pipeline {

namespace local {

// Appended when even the second answer was cut off and had to be shortened.
inline constexpr std::string_view kLoopNote =
    "> The writer on this computer stopped here because it started repeating itself, so this document may be "
    "incomplete. Retry, or choose another writer in Settings.";

// One answer of the engine: its text, and whether the token limit cut it.
struct Answer {
    std::string text;
    bool cut = false;
};

}  // namespace local

// Writes the document on this computer: starts the engine with the writing
// model for this one job, waits until it has loaded, asks it over loopback
// with a key made for this run, and stops it again. An answer cut by the
// token limit is asked again with anti-repetition sampling; when that is cut
// too, the part where the model went round in circles is dropped and a note
// says so. The key file is held in `children`, when given, which the
// launcher's engine is started through.
class LocalTransformer final : public Transformer {
public:
    LocalTransformer(LocalConfig config, std::shared_ptr<http::HttpClient> client,
                     std::shared_ptr<local::ServerLauncher> launcher,
                     std::shared_ptr<process::LiveChildren> children = nullptr);

    Result<std::string> transform(std::string_view instructions, std::string_view transcript) override;

    // One chat completion request to the server at `base_url`.
    Result<local::Answer> ask(std::string_view base_url, std::string_view key, std::string_view instructions,
                              std::string_view transcript, bool retry);

private:
    // Waits until the server answers its health check; nothing then, else
    // the reason to give up.
    std::optional<AppError> wait_ready(local::RunningServer& server, std::string& base_url);
    Result<std::string> write(std::string_view base_url, std::string_view key, std::string_view instructions,
                              std::string_view transcript);

    LocalConfig config_;
    std::shared_ptr<http::HttpClient> client_;
    std::shared_ptr<local::ServerLauncher> launcher_;
    std::shared_ptr<process::LiveChildren> children_;
};

}  // namespace tolvarin::pipeline

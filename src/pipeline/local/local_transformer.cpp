/*
 * Runs one writing job against an engine process started just for it. transform prepares the key
 * file, starts the server, has wait_ready poll until the model is loaded, and then hands over to
 * write, which calls ask once or twice and decides what to do with a cut answer. ask turns one
 * HTTP exchange into text plus a cut flag, or into an error worded for the user. The base URL is
 * known only once the server has reported its port, so wait_ready fills it in for the requests
 * that follow.
 */
#include "pipeline/local/local_transformer.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "core/text/unicode.h"
#include "pipeline/engines/response_json.h"
#include "pipeline/local/chat_body.h"
#include "pipeline/local/find_loop.h"
#include "pipeline/local/key_file.h"
#include "pipeline/local/server_args.h"
#include "pipeline/writers/request_body.h"
#include "pipeline/writers/writer_errors.h"

namespace tolvarin::pipeline {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kHealthTimeout{2};
constexpr std::chrono::milliseconds kNoPortPause{100};
constexpr std::chrono::milliseconds kNotReadyPause{200};
constexpr std::uint16_t kHealthy = 200;

AppError writer_failed(std::string text) { return AppError(AppError::Kind::WriterFailed, std::move(text)); }

AppError stopped_while_loading() { return writer_failed("the engine stopped while loading the model"); }

// Changes A to Z only; bytes of other UTF-8 characters stay as they are.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// `text` without the white space at its end.
std::string_view trim_end(std::string_view text) {
    std::size_t end = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::optional<char32_t> c = text::next_code_point(text, offset);
        // The end moves up behind each character that is not white space, so "a b \n" keeps 3
        // bytes. A sequence that does not decode counts as text and is kept.
        if (!c || !text::is_white_space(*c)) end = offset;
    }
    return text.substr(0, end);
}

}  // namespace

LocalTransformer::LocalTransformer(LocalConfig config, std::shared_ptr<http::HttpClient> client,
                                   std::shared_ptr<local::ServerLauncher> launcher,
                                   std::shared_ptr<process::LiveChildren> children)
    : config_(std::move(config)), client_(std::move(client)), launcher_(std::move(launcher)),
      children_(std::move(children)) {}

Result<std::string> LocalTransformer::transform(std::string_view instructions, std::string_view transcript) {
    std::error_code ec;
    // Checked before anything is created, so a missing model leaves no folder, key file or process
    // behind.
    if (!std::filesystem::is_regular_file(config_.model, ec))
        return fail(AppError(AppError::Kind::WriterModelMissing));

    const std::optional<std::string> key = local::make_key();
    if (!key) return fail(writer_failed("no random source"));

    if (!config_.model_dir.empty()) {
        std::filesystem::create_directories(config_.model_dir, ec);
        if (ec) return fail(AppError::from_error_code(ec));
    }
    // Keys that a program killed while its engine loaded left behind.
    local::remove_stale_key_files(config_.model_dir.empty() ? "." : config_.model_dir);
    // Declared before the server, so an early return destroys the server first and the file after
    // it. With an empty model_dir the file lands in the working directory, the same folder the
    // sweep above reads as ".".
    local::KeyFile key_file = TRY(local::KeyFile::create(config_.model_dir, *key, children_.get()));

    // Every way out of here drops the server (killed and reaped) and the key
    // file (removed).
    const std::unique_ptr<local::RunningServer> server =
        TRY(launcher_->start(config_.engine, local::server_args(config_, key_file.path())));

    std::string base_url;
    if (std::optional<AppError> not_ready = wait_ready(*server, base_url)) return fail(std::move(*not_ready));

    // The engine has read its key; the file is not needed any more.
    key_file.remove();
    // The engine may have ended since its health answer; asking again here reports that as a
    // loading failure and not as a failed request.
    if (!server->alive()) return fail(stopped_while_loading());
    return write(base_url, *key, instructions, transcript);
}

std::optional<AppError> LocalTransformer::wait_ready(local::RunningServer& server, std::string& base_url) {
    const Clock::time_point started = Clock::now();
    if (!server.alive()) return stopped_while_loading();
    for (;;) {
        // The limit is tested between rounds only: a health request begun just before it is still
        // waited for, and a good answer then counts.
        if (Clock::now() - started >= config_.load_timeout) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(config_.load_timeout).count();
            return writer_failed("the model did not load within " + std::to_string(seconds) + " s");
        }
        // There is no port until the engine has announced one in its log, so early rounds just
        // pause.
        if (const std::optional<std::uint16_t> port = server.port()) {
            base_url = "http://127.0.0.1:" + std::to_string(*port);
            http::HttpRequest health;
            health.method = http::HttpMethod::Get;
            health.url = base_url + "/health";
            health.timeout = kHealthTimeout;
            const auto answer = client_->send(health);
            // Anything else, be it a refused connection, a timeout or another status, only means
            // "not yet" and leads to another round.
            if (answer && answer->status == kHealthy) return std::nullopt;
            std::this_thread::sleep_for(kNotReadyPause);
        } else {
            std::this_thread::sleep_for(kNoPortPause);
        }
        // Looked at after each pause, so an engine that dies while loading ends the wait at once
        // instead of using up the whole load timeout.
        if (!server.alive()) return stopped_while_loading();
    }
}

Result<std::string> LocalTransformer::write(std::string_view base_url, std::string_view key,
                                            std::string_view instructions, std::string_view transcript) {
    local::Answer first = TRY(ask(base_url, key, instructions, transcript, false));
    if (!first.cut) return std::move(first.text);

    // The retry starts from the same instructions and transcript, not from the first answer, which
    // is dropped.
    local::Answer second = TRY(ask(base_url, key, instructions, transcript, true));
    if (!second.cut) return std::move(second.text);

    // The cut falls at the second copy of the repeated block, so one copy stays: whole lines A, B,
    // B, B, B and a broken last line leave A and B. When no loop is found, the whole text is kept.
    const std::size_t end = local::find_loop(second.text).value_or(second.text.size());
    std::string document(trim_end(std::string_view(second.text).substr(0, end)));
    document += "\n\n";
    document += local::kLoopNote;
    return document;
}

Result<local::Answer> LocalTransformer::ask(std::string_view base_url, std::string_view key,
                                            std::string_view instructions, std::string_view transcript,
                                            bool retry) {
    const std::optional<std::string> body = serialize_body(local::build_body(instructions, transcript, config_, retry));
    if (!body) return fail(writer_errors::request());

    http::HttpRequest request;
    request.method = http::HttpMethod::Post;
    request.url = std::string(base_url) + "/v1/chat/completions";
    request.headers = {{"Authorization", "Bearer " + std::string(key)}, {"Content-Type", "application/json"}};
    request.body = *body;
    request.timeout = config_.request_timeout;

    const auto response = client_->send(request);
    if (!response) {
        if (response.error().kind == http::HttpError::Kind::Timeout) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(config_.request_timeout).count();
            // Whole minutes, rounded down: the default 1800 s reads as 30 min.
            return fail(writer_failed("no answer within " + std::to_string(seconds / 60) + " min"));
        }
        return fail(writer_failed("the engine stopped answering"));
    }

    // A body that does not parse becomes null, which the checks below treat like an object without
    // the members they look for. An error status is thus still reported when its body is not JSON.
    const json::Json answer = parse_response(response->body).value_or(json::Json(nullptr));
    if (writer_errors::is_success(response->status)) {
        const json::Json* choices = answer.is_object() && answer.contains("choices") ? &answer["choices"] : nullptr;
        if (choices == nullptr || !choices->is_array() || choices->empty())
            return fail(writer_failed("malformed answer"));
        const json::Json& choice = choices->front();
        std::string text;
        if (choice.is_object() && choice.contains("message")) {
            // Missing or non-string content leaves the text empty, and the check below turns that
            // into an error.
            if (const std::string* content = string_member(choice["message"], "content")) text = *content;
        }
        // Trimmed for this test only; the text is returned as the engine wrote it.
        if (text::trim_white_space(text).empty()) return fail(writer_failed("empty answer"));
        const std::string* finish = string_member(choice, "finish_reason");
        // "length" is the finish reason for reaching max_tokens. An answer without a reason counts
        // as complete, so it causes no retry.
        return local::Answer{std::move(text), finish != nullptr && *finish == "length"};
    }

    std::string message;
    if (answer.is_object() && answer.contains("error")) {
        if (const std::string* m = string_member(answer["error"], "message")) message = ascii_lower(*m);
    }
    // The message was lowered above, so the match ignores case. One of the two words is enough;
    // for other errors the engine's message is dropped and only the status is shown.
    if (message.find("context") != std::string::npos || message.find("exceed") != std::string::npos)
        return fail(writer_failed(
            "the transcript is too long for this computer's writer; choose another writer in Settings"));
    return fail(writer_failed("HTTP " + std::to_string(response->status)));
}

}  // namespace tolvarin::pipeline

/*
 * Runs the command-line tool once per transform and turns what it printed into the document or an
 * AppError. Failures are judged in a fixed order: the runner's own error, then what the JSON
 * reports, then the exit status. Text that the tool printed goes through short_excerpt before it
 * enters a message. The transformer keeps just its runner and time-out, and no call changes them.
 */
#include "pipeline/claude_code/claude_code_transformer.h"

#include "core/json/json.h"
#include "core/log/redact.h"
#include "core/text/unicode.h"
#include "pipeline/engines/response_json.h"
#include "pipeline/engines/text_cut.h"
#include "pipeline/job/user_content.h"
#include "pipeline/writers/system_prompt.h"

namespace tolvarin::pipeline {
namespace claude_code {

// The instructions and the transcript are not among these; transform hands them over as standard
// input. A flag and its value are neighbours in the list and have to stay so.
std::vector<std::string> arguments() {
    return {"-p",      "--output-format",           "json", "--system-prompt",     std::string(SYSTEM_PROMPT),
            "--tools", "",                          "--no-session-persistence", "--setting-sources", "",
            "--strict-mcp-config"};
}

// A blank is written only once another character follows, so "  a \n b " becomes "a b" with
// nothing at either end.
std::string short_excerpt(std::string_view text) {
    std::string collapsed;
    bool pending_blank = false;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        // The loop relies on offset moving forward here even when no character can be decoded;
        // such bytes are copied as they are.
        const std::optional<char32_t> c = text::next_code_point(text, offset);
        if (c && text::is_white_space(*c)) {
            pending_blank = !collapsed.empty();
            continue;
        }
        if (pending_blank) collapsed += ' ';
        pending_blank = false;
        collapsed.append(text.substr(start, offset - start));
    }
    // Keys are hidden before the cut: a key cut in two at the limit might no longer match the
    // pattern and would show in part.
    return std::string(first_chars(secrets::redact_pattern(collapsed), kExcerptChars));
}

}  // namespace claude_code

namespace {

constexpr std::string_view kNotFound = "Claude Code CLI not found; install it and run `claude` once to log in";

bool is_blank(std::string_view text) { return text::trim_white_space(text).empty(); }

AppError runner_error(const claude_code::CliError& error, std::chrono::nanoseconds timeout) {
    using Kind = claude_code::CliError::Kind;
    switch (error.kind) {
        case Kind::NotFound: return AppError::transform(std::string(kNotFound));
        case Kind::Timeout: {
            // The cast drops fractions, so a time-out of 1500 ms reads "1 s".
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
            return AppError(AppError::Kind::Network,
                            "Claude Code: no response within " + std::to_string(seconds) + " s");
        }
        case Kind::Spawn: return AppError::transform("Claude Code: could not start the CLI (" + error.text + ")");
    }
    return AppError::transform(std::string(kNotFound));
}

// What the JSON result says on its own, whatever the exit status: a refusal,
// a cut answer, or a failed run.
std::optional<AppError> reported_failure(const json::Json& answer) {
    // Looked at before is_error, so that a refusal or a cut answer keeps its own error kind.
    if (const std::string* stop = string_member(answer, "stop_reason")) {
        if (*stop == "refusal") return AppError(AppError::Kind::TransformRefused);
        if (*stop == "max_tokens") return AppError(AppError::Kind::TransformTruncated);
    }
    const std::string* subtype = string_member(answer, "subtype");
    // An is_error that is missing or not a boolean counts as false.
    const bool is_error = answer.is_object() && answer.contains("is_error") && answer["is_error"].is_boolean() &&
                          answer["is_error"].get<bool>();
    // A subtype other than "success" is a failure even when is_error is false; a missing subtype
    // alone is not.
    if (!is_error && (subtype == nullptr || *subtype == "success")) return std::nullopt;
    std::string detail = "unknown";
    if (const std::string* result = string_member(answer, "result"))
        detail = *result;
    else if (subtype != nullptr)
        detail = *subtype;
    return AppError::transform("Claude Code failed: " + claude_code::short_excerpt(detail));
}

}  // namespace

ClaudeCodeTransformer::ClaudeCodeTransformer(std::shared_ptr<claude_code::CliRunner> runner,
                                             std::chrono::nanoseconds timeout)
    : runner_(std::move(runner)), timeout_(timeout) {}

Result<std::string> ClaudeCodeTransformer::transform(std::string_view instructions, std::string_view transcript) {
    auto output = runner_->run(claude_code::arguments(), user_content(instructions, transcript), timeout_);
    if (!output) return fail(runner_error(output.error(), timeout_));

    // Output that is not JSON is no error yet: after a failed exit, the message built from
    // standard error below says more.
    const std::optional<json::Json> answer = parse_response(output->stdout_bytes);
    if (answer) {
        if (std::optional<AppError> failure = reported_failure(*answer)) return fail(std::move(*failure));
    }

    if (output->success) {
        const std::string* result = answer ? string_member(*answer, "result") : nullptr;
        if (result == nullptr) return fail(AppError::transform("Claude Code failed: malformed_response"));
        if (is_blank(*result)) return fail(AppError::transform("Claude Code failed: empty"));
        // The text goes back unchanged, outer white space included; is_blank only tests it.
        return *result;
    }

    // The code means something only after a normal exit. Code 1 with blank standard error gives
    // "Claude Code exited with 1: no output".
    const std::string label = output->exited ? std::to_string(output->code) : "signal";
    const std::string stderr_text = text::lossy_utf8(output->stderr_bytes);
    const std::string detail = is_blank(stderr_text) ? "no output" : claude_code::short_excerpt(stderr_text);
    return fail(AppError::transform("Claude Code exited with " + label + ": " + detail));
}

}  // namespace tolvarin::pipeline

// Serves the front-end embedded in the program over loopback HTTP exactly as
// the shell answers its own scheme (same paths, content types and security
// policy), so a real browser can load the pages under the real policy.
// An optional folder is served below /harness/ with the same page policy,
// for test pages that are not part of the program, and an optional second
// folder below /standin-asset/ (a URL-encoded absolute path inside it), the
// stand-in bridge's answer to the asset protocol.
//
// Usage: serve_assets [HARNESS_DIR|-] [ASSET_ROOT]
//
// Prints the port on one line, then serves until standard input closes.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "shell/assets/asset_request.h"
#include "shell/assets/asset_table.h"
#include "shell/config/app_identity.h"
#include "shell/config/security_policy.h"
#include "support/http_test_server.h"

namespace {

using tolvarin::shell::AssetAnswer;
using tolvarin::test::CapturedRequest;
using tolvarin::test::TestResponse;

constexpr std::string_view kHarnessPrefix = "/harness/";
constexpr std::string_view kAssetPrefix = "/standin-asset/";

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

AssetAnswer answer_harness(const std::filesystem::path& root, std::string_view target) {
    std::string_view rel = target.substr(kHarnessPrefix.size());
    rel = rel.substr(0, rel.find_first_of("?#"));
    AssetAnswer answer;
    const auto path = root / std::string(rel);
    auto body = rel.find("..") == std::string_view::npos ? read_file(path) : std::nullopt;
    if (!body) {
        answer.status = 404;
        answer.content_type = "text/plain";
        answer.body = "no such harness file";
        return answer;
    }
    answer.content_type = tolvarin::shell::asset_content_type(rel);
    if (rel.ends_with(".html"))
        answer.headers.emplace_back("Content-Security-Policy",
                                    tolvarin::shell::page_security_policy(
                                        tolvarin::shell::kContentSecurityPolicy,
                                        tolvarin::shell::embedded_asset_table().script_hashes));
    answer.body = std::move(*body);
    return answer;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Like the shell's asset protocol, answers only files inside the root the
// test named; anything else is a 403 so a page test sees a refused image.
AssetAnswer answer_standin_asset(const std::filesystem::path& root, std::string_view target) {
    std::string_view rel = target.substr(kAssetPrefix.size());
    rel = rel.substr(0, rel.find_first_of("?#"));
    AssetAnswer answer;
    std::error_code error;
    const auto path = std::filesystem::weakly_canonical(percent_decode(rel), error);
    const auto base = std::filesystem::weakly_canonical(root, error);
    const auto [end, unused] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
    std::optional<std::string> body;
    if (!error && end == base.end()) body = read_file(path);
    if (!body) {
        answer.status = 403;
        answer.content_type = "text/plain";
        answer.body = "not an allowed asset";
        return answer;
    }
    answer.content_type = tolvarin::shell::asset_content_type(path.filename().string());
    answer.body = std::move(*body);
    return answer;
}

TestResponse to_response(AssetAnswer answer) {
    TestResponse response;
    response.status = answer.status;
    response.headers.emplace_back("Content-Type", answer.content_type);
    for (auto& header : answer.headers) response.headers.push_back(std::move(header));
    response.headers.emplace_back("Cache-Control", "no-store");
    response.body = std::move(answer.body);
    return response;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> harness;
    std::optional<std::filesystem::path> asset_root;
    if (argc > 1 && std::string_view(argv[1]) != "-") harness = argv[1];
    if (argc > 2) asset_root = argv[2];
    const tolvarin::shell::AssetServing serving{tolvarin::shell::kContentSecurityPolicy,
                                                tolvarin::shell::kAppOrigin};
    tolvarin::test::HttpTestServer server([&](const CapturedRequest& request) {
        if (harness && request.target.starts_with(kHarnessPrefix))
            return to_response(answer_harness(*harness, request.target));
        if (asset_root && request.target.starts_with(kAssetPrefix))
            return to_response(answer_standin_asset(*asset_root, request.target));
        return to_response(
            tolvarin::shell::answer_asset_request(tolvarin::shell::embedded_asset_table(), request.target, serving));
    });
    std::cout << server.port() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
}

/*
 * Answers a request for an embedded front-end file. The path is resolved to a table entry, the
 * entry is decompressed, and the content type and policy follow from the entry's key, not the
 * requested path. An unknown path that falls back to the index page is therefore typed and
 * restricted as that page.
 */
#include "shell/assets/asset_request.h"

#include <array>

namespace tolvarin::shell {
namespace {

// What is left of "//a" after one slash is removed gives "/a.html" here, not "//a.html".
std::string as_key(std::string_view path) {
    return path.starts_with('/') ? std::string(path) : "/" + std::string(path);
}

// The origin header goes on failures too, so that a page of that origin can read the reason.
AssetAnswer failure(std::string text, const AssetServing& serving) {
    AssetAnswer answer;
    answer.status = 500;
    answer.content_type = "text/plain";
    answer.headers.emplace_back("Access-Control-Allow-Origin", serving.allowed_origin);
    answer.body = std::move(text);
    return answer;
}

}  // namespace

const AssetEntry* resolve_asset_path(const AssetTable& table, std::string_view request_path) {
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    // A bare "/" becomes empty only after this test; the third candidate, "" + "/index.html",
    // serves it.
    if (path.empty()) path = "index.html";
    else if (path.starts_with('/')) path.remove_prefix(1);
    // "/settings?x" tries "/settings", "/settings.html", "/settings/index.html" and "/index.html",
    // in that order. The result is null only for a table without "/index.html".
    const std::array candidates = {
        "/" + std::string(path),
        as_key(std::string(path) + ".html"),
        as_key(std::string(path) + "/index.html"),
        std::string("/index.html"),
    };
    for (const auto& key : candidates)
        if (const AssetEntry* entry = table.find(key)) return entry;
    return nullptr;
}

std::string_view asset_content_type(std::string_view key) {
    struct Type {
        std::string_view extension, mime;
    };
    static constexpr Type kTypes[] = {
        {".html", "text/html"},   {".js", "text/javascript"},  {".mjs", "text/javascript"},
        {".css", "text/css"},     {".woff2", "font/woff2"},    {".woff", "font/woff"},
        {".ttf", "font/ttf"},     {".otf", "font/otf"},        {".json", "application/json"},
        {".map", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"},     {".gif", "image/gif"},
        {".webp", "image/webp"},  {".ico", "image/x-icon"},    {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    };
    // A key without a slash is taken whole, since npos + 1 wraps to 0.
    std::string_view name = key.substr(key.find_last_of('/') + 1);
    // The name must be longer than the extension, so a file called just ".js" gets the generic
    // type.
    for (const auto& type : kTypes)
        if (name.ends_with(type.extension) && name.size() > type.extension.size()) return type.mime;
    return "application/octet-stream";
}

// The policy must not bring its own script-src: browsers keep the first directive of a name and
// would ignore the one added here.
std::string page_security_policy(std::string_view policy, std::span<const std::string_view> script_hashes) {
    std::string out(policy);
    out += "; script-src 'self'";
    for (auto hash : script_hashes) {
        out += ' ';
        out += hash;
    }
    return out;
}

AssetAnswer answer_asset_request(const AssetTable& table, std::string_view request_path, const AssetServing& serving) {
    const AssetEntry* entry = resolve_asset_path(table, request_path);
    if (!entry) return failure("asset not found: " + std::string(request_path), serving);
    auto bytes = decompress_asset(*entry);
    if (!bytes) return failure(bytes.error().message(), serving);

    AssetAnswer answer;
    answer.content_type = asset_content_type(entry->key);
    if (entry->key.ends_with(".html"))
        answer.headers.emplace_back("Content-Security-Policy",
                                    page_security_policy(serving.content_security_policy,
                                                         table.page_script_hashes(entry->key)));
    answer.headers.emplace_back("Access-Control-Allow-Origin", serving.allowed_origin);
    answer.body = std::move(*bytes);
    return answer;
}

}  // namespace tolvarin::shell

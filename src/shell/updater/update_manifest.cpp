/*
 * Turns the update endpoint's answer into an offer, and builds the package name and request
 * address that go with it. A manifest passes through size, JSON, member and version checks before
 * its address and signature are looked at, so one that offers nothing newer ends as no update even
 * if those two are unusable.
 */
#include "shell/updater/update_manifest.h"

#include <sodium.h>

#include <vector>

#include "core/json/json.h"
#include "core/notices/sbom_url.h"
#include "shell/config/semantic_version.h"

namespace tolvarin::updater {

namespace {

constexpr std::string_view kTarget = "linux";

std::optional<std::string> string_member(const json::Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> decode_base64(std::string_view text) {
    // Four characters give three bytes, and the extra 3 cover a last partial group: 10 characters
    // get 9 bytes of room for at most 7.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Line breaks are skipped. Given an end pointer, sodium stops at the first foreign character
    // and still reports success, so the end must be compared with the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the placeholder
    // cannot loop forever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::expected<std::optional<UpdateOffer>, std::string> read_manifest(std::string_view body, std::string_view running) {
    if (body.size() > kMaxManifest) return std::unexpected("the update manifest is too large");
    const std::optional<json::Json> doc = json::parse(body, json::DuplicateKeys::KeepLast);
    if (!doc || !doc->is_object()) return std::unexpected("the update manifest is not valid JSON");
    const std::optional<std::string> version = string_member(*doc, "version");
    const std::optional<std::string> url = string_member(*doc, "url");
    const std::optional<std::string> signature = string_member(*doc, "signature");
    if (!version || !url || !signature) {
        return std::unexpected("the update manifest lacks the version, url or signature");
    }
    // A leading "v" is how release tags are often written.
    std::string_view bare = *version;
    if (bare.starts_with('v')) bare.remove_prefix(1);
    const auto offered = shell::parse_semantic_version(bare);
    if (!offered) return std::unexpected("the update manifest's version " + *version + " is not a version");
    const auto current = shell::parse_semantic_version(running);
    // An equal version compares as 0 and is no update. If the running version cannot be parsed,
    // there is nothing to compare with and any valid version is offered.
    if (current && shell::compare_precedence(*offered, *current) <= 0) return std::optional<UpdateOffer>{};
    if (!url->starts_with("https://")) return std::unexpected("the update package is not offered over https");
    std::optional<std::string> signature_file = decode_base64(*signature);
    if (!signature_file) return std::unexpected("the update manifest's signature is not Base64");
    // The offer carries the version without its "v", so "v1.4.0" is stored as "1.4.0", the form
    // used in package names.
    return std::optional<UpdateOffer>{UpdateOffer{std::string(bare), *url, *std::move(signature_file)}};
}

std::string package_file_name(std::string_view version) {
    std::string name = "tolvarin-";
    name += version;
    name += '-';
    name += kTarget;
    name += '-';
    name += notices::kBuildArch;
    return name;
}

std::string fill_endpoint(std::string_view endpoint, std::string_view running) {
    std::string url(endpoint);
    replace_all(url, "{{target}}", kTarget);
    replace_all(url, "{{arch}}", notices::kBuildArch);
    // Filled last, so the running version's own text is never searched for the other two
    // placeholders.
    replace_all(url, "{{current_version}}", running);
    return url;
}

}  // namespace tolvarin::updater

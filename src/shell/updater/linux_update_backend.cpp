/*
 * Finds, fetches and installs updates of the program file. check() asks the endpoint for a
 * manifest and may give an offer; download() fetches that offer's package into memory and returns
 * it once its signature, signed name and program image have passed; install() writes it over the
 * program, and restart() starts it. Failures travel as text in the result. Both fetching steps use
 * the same source, which cancel() also addresses.
 */
#include "shell/updater/linux_update_backend.h"

#include <array>
#include <utility>

#include "pipeline/http/url_parts.h"
#include "shell/updater/minisign.h"
#include "shell/updater/program_file.h"
#include "shell/updater/program_image.h"
#include "shell/updater/update_manifest.h"

namespace tolvarin::updater {

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;

std::string transport_text(const http::HttpError& error) {
    if (error.kind == http::HttpError::Kind::Timeout) return "the update host did not answer in time";
    return error.text;
}

std::string status_text(std::uint16_t status) { return "the update host answered HTTP " + std::to_string(status); }

// Reads the whole body, handing each piece's length to `seen`.
BackendResult<std::string> read_body(whisper_model::BodyReader& body, std::uint64_t limit,
                                     const std::function<void(std::uint64_t)>& seen) {
    std::string bytes;
    std::array<char, kReadPiece> piece{};
    for (;;) {
        auto n = body.read(piece);
        if (!n) return std::unexpected(transport_text(n.error()));
        // A read of zero bytes marks the end of the body.
        if (*n == 0) return bytes;
        // Tested before the append, so the buffer never holds more than `limit` bytes; a body of
        // exactly `limit` bytes passes. This is the guard that works when the host declares no
        // length.
        if (bytes.size() + *n > limit) return std::unexpected("the update is larger than the updater accepts");
        bytes.append(piece.data(), *n);
        if (seen) seen(*n);
    }
}

}  // namespace

LinuxUpdateBackend::LinuxUpdateBackend(LinuxUpdaterConfig config,
                                       std::shared_ptr<whisper_model::DownloadSource> source,
                                       std::shared_ptr<const proxy::Network> network, Exec exec)
    : config_(std::move(config)), source_(std::move(source)), network_(std::move(network)), exec_(std::move(exec)) {}

// Succeeds when there is nothing to judge: no network object, an endpoint that does not parse, or
// no proxy on the route. The route is looked up for the endpoint's host alone, without its path.
BackendResult<void> LinuxUpdateBackend::proxy_usable() const {
    if (!network_) return {};
    const std::optional<http::UrlParts> endpoint = http::parse_url(config_.endpoint);
    if (!endpoint) return {};
    const std::optional<proxy::ProxyServer> proxy = network_->route("https://" + endpoint->host + "/");
    if (!proxy) return {};
    // Parsed with the credentials in place, so a user name or password that breaks the URL is
    // found here, before a request is made.
    if (!http::parse_url(proxy->url(proxy::Credentials::With))) {
        return std::unexpected("the proxy " + proxy->address() + " is not valid");
    }
    return {};
}

BackendResult<std::optional<UpdateOffer>> LinuxUpdateBackend::check() {
    if (!config_.endpoint.starts_with("https://")) return std::unexpected("the update endpoint is not an https URL");
    if (auto usable = proxy_usable(); !usable) return std::unexpected(usable.error());
    auto response = source_->get(fill_endpoint(config_.endpoint, config_.running_version));
    if (!response) return std::unexpected(transport_text(response.error()));
    // 204 is the host's answer for "no update": a success holding no offer, which callers must
    // keep apart from an error.
    if (response->status == 204) return std::optional<UpdateOffer>{};
    if (response->status != 200) return std::unexpected(status_text(response->status));
    // No callback is given, so reading the manifest reports no progress.
    auto body = read_body(*response->body, kMaxManifest, nullptr);
    if (!body) return std::unexpected(body.error());
    return read_manifest(*body, config_.running_version);
}

BackendResult<std::string> LinuxUpdateBackend::download(const UpdateOffer& offer, const ChunkSeen& chunk) {
    // The key is read before any byte is fetched: a build without a usable
    // key can never install anything.
    auto key = parse_minisign_key_base64(config_.public_key);
    if (!key) return std::unexpected(key.error());
    if (!offer.url.starts_with("https://")) return std::unexpected("the update package is not offered over https");
    if (auto usable = proxy_usable(); !usable) return std::unexpected(usable.error());
    auto response = source_->get(offer.url);
    if (!response) return std::unexpected(transport_text(response.error()));
    if (response->status < 200 || response->status > 299) return std::unexpected(status_text(response->status));
    // A declared length over the limit is refused before the body is read. Without one,
    // read_body() stops at the same limit.
    if (response->length && *response->length > kMaxPackage) {
        return std::unexpected("the update is larger than the updater accepts");
    }
    const std::optional<std::uint64_t> total = response->length;
    // Pieces are reported as they arrive, ahead of the checks below, so a full count does not yet
    // mean an accepted package. `total` is empty when the host gave no length.
    auto package = read_body(*response->body, kMaxPackage, [&](std::uint64_t n) { chunk(n, total); });
    if (!package) return std::unexpected(package.error());
    // The signature covers the whole package, so it can be checked only once the last byte is in
    // memory.
    auto comment = minisign_verify(*key, offer.signature, *package);
    if (!comment) return std::unexpected(comment.error());
    // A valid signature alone does not say which release was signed. The expected name comes from
    // the offered version, so a genuine package signed under another name is refused. The name is
    // taken from the trusted comment, which minisign_verify() has just checked.
    const std::string expected = package_file_name(offer.version);
    const std::optional<std::string> named = signed_file_name(*comment);
    if (!named) return std::unexpected("the package's signature names no file; expected " + expected);
    if (*named != expected) return std::unexpected("the package is signed as " + *named + ", not as " + expected);
    if (auto fits = check_program_image(*package); !fits) return std::unexpected(fits.error());
    return package;
}

BackendResult<void> LinuxUpdateBackend::install(const UpdateOffer&, std::string_view package) {
    // Checked again where the program is replaced, whatever the bytes went
    // through since the download.
    if (auto fits = check_program_image(package); !fits) return std::unexpected(fits.error());
    return replace_program(config_.program, package);
}

BackendResult<void> LinuxUpdateBackend::restart() {
    // A successful exec_ does not come back, so any return is a failure and its text is the
    // reason.
    return std::unexpected(exec_(config_.program, config_.restart_args));
}

// No cancelled flag is kept here; the source that check() and download() share has to act on the
// call.
void LinuxUpdateBackend::cancel() { source_->cancel(); }

}  // namespace tolvarin::updater

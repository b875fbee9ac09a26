/*
 * Turns the command line's model options into model stores and a download source for the driver.
 * The options are checked together first, then each model text is parsed into a spec, and the
 * first problem comes back as a text instead of an offer. Applying an offer replaces just the
 * stores that have models in it, but the download source in every case.
 */
#include "driver/model_offer.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>

#include "pipeline/models/http_download_source.h"
#include "pipeline/models/model_store.h"

namespace tolvarin::driver {
namespace {

// A SHA-256 digest is 32 bytes, hence 64 hex digits; uppercase digits are refused.
bool lower_hex(std::string_view digest) {
    return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// "NAME:SIZE:SHA256", published under `from`.
std::expected<whisper_model::ModelSpec, std::string> parse_model(const std::string& from, std::string_view arg) {
    // Splits at the first two colons. In "a.bin:12:" plus a digest they stand at 5 and 8, so the
    // size text is the 2 characters from 6. A third colon would land in the digest and fail the
    // hex check.
    const std::size_t first = arg.find(':');
    // A missing first colon is passed on as npos, so the one check on `second` covers both.
    const std::size_t second = first == std::string_view::npos ? first : arg.find(':', first + 1);
    const auto refused = std::unexpected("a model is NAME:SIZE:SHA256, not " + std::string(arg));
    if (second == std::string_view::npos) return refused;
    const std::string_view name = arg.substr(0, first);
    const std::string_view size_text = arg.substr(first + 1, second - first - 1);
    const std::string_view digest = arg.substr(second + 1);
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    // The name must be a single path component. The number has to fill the whole size text, so
    // "12x" is refused by the end check, and a value too large for 64 bits by the error code.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == ".." ||
        error != std::errc() || end != size_text.data() + size_text.size() || size == 0 || !lower_hex(digest)) {
        return refused;
    }
    return whisper_model::ModelSpec::hosted(from, name, digest, size);
}

std::expected<std::vector<whisper_model::ModelSpec>, std::string> parse_models(const std::string& from,
                                                                               const std::vector<std::string>& args) {
    std::vector<whisper_model::ModelSpec> specs;
    for (const std::string& arg : args) {
        auto spec = parse_model(from, arg);
        // One bad entry refuses the whole list; otherwise the specs keep the order of the
        // arguments.
        if (!spec) return std::unexpected(spec.error());
        specs.push_back(*std::move(spec));
    }
    return specs;
}

}  // namespace

std::expected<ModelOffer, std::string> model_offer(const ModelArgs& args) {
    // Also reached when just --models-ca or --models-connect-to is given, since `from` is then
    // empty.
    if (args.from.empty() || (args.whisper.empty() && args.writer.empty())) {
        return std::unexpected(std::string("--models-from goes with at least one --whisper-model or --writer-model"));
    }
    if (args.writer.size() > 1) return std::unexpected(std::string("the writing store holds one --writer-model"));
    if (!args.from.starts_with("https://") || args.from.ends_with("/")) {
        return std::unexpected("--models-from is an https:// address without a closing slash, not " + args.from);
    }
    auto whisper = parse_models(args.from, args.whisper);
    if (!whisper) return std::unexpected(whisper.error());
    auto writer = parse_models(args.from, args.writer);
    if (!writer) return std::unexpected(writer.error());
    return ModelOffer{args.ca_file, args.connect_to, *std::move(whisper), *std::move(writer)};
}

void offer_models(const ModelOffer& offer, Deps& deps) {
    if (!offer.whisper.empty()) {
        // The new store takes its folder from the one it replaces, so `deps` must already hold a
        // store here. The folder is read before the assignment lets go of the old store.
        deps.whisper_models = std::make_shared<whisper_model::ModelStore>(deps.whisper_models->dir(), offer.whisper);
    }
    if (!offer.writer.empty()) {
        deps.writer_models = std::make_shared<whisper_model::ModelStore>(deps.writer_models->dir(), offer.writer);
        // Never started: a download only asks whether the engine is there.
        deps.writer_engine = deps.writer_models->dir() / "llama-server";
    }
    whisper_model::DownloadOptions options;
    options.ca_file = offer.ca_file;
    options.connect_to = offer.connect_to;
    // Uses the network that `deps` holds at this moment, so that has to be set before the call.
    deps.download_source = std::make_shared<whisper_model::HttpDownloadSource>(deps.network, std::move(options));
}

}  // namespace tolvarin::driver

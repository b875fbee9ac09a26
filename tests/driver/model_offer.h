#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/deps.h"
#include "pipeline/models/model_spec.h"

namespace tolvarin::driver {

// The model options as given on the command line.
struct ModelArgs {
    std::string from;                     // --models-from
    std::string ca_file;                  // --models-ca
    std::vector<std::string> connect_to;  // --models-connect-to, each HOST:PORT:ADDRESS:PORT
    std::vector<std::string> whisper;     // --whisper-model, each NAME:SIZE:SHA256, in order
    std::vector<std::string> writer;      // --writer-model, NAME:SIZE:SHA256

    bool given() const {
        return !from.empty() || !ca_file.empty() || !connect_to.empty() || !whisper.empty() || !writer.empty();
    }
};

// The model files a run offers in place of the fakes' unreachable ones, and
// how the real download source reaches the server that holds them.
struct ModelOffer {
    std::string ca_file;
    std::vector<std::string> connect_to;
    std::vector<whisper_model::ModelSpec> whisper;
    std::vector<whisper_model::ModelSpec> writer;
};

// Checks the options; the text says what is wrong.
std::expected<ModelOffer, std::string> model_offer(const ModelArgs& args);

// Puts the offered stores (in the folders of the stores they replace) and a
// real download source over the core's network into `deps`. Offering a
// writing model makes the local writing engine count as present, so that its
// download is allowed.
void offer_models(const ModelOffer& offer, Deps& deps);

}  // namespace tolvarin::driver

#pragma once

#include <string>
#include <vector>

namespace tolvarin::whisper_model {

// What the licence list says of one model file this build downloads.
struct ModelNotice {
    std::string name;        // the model as its publisher names it
    std::string version;     // the published variant of the file
    std::string license;     // SPDX identifier of the model's licence
    std::string home;        // the publisher's page of the model
    std::string url;         // the pinned file
    std::string sha256;      // its digest, as pinned
    std::string text_file;   // the licence text's file among the build's model licence texts
};

// The transcription model, the voice-activity model and the writing model,
// in that order.
std::vector<ModelNotice> pinned_model_notices();

}  // namespace tolvarin::whisper_model

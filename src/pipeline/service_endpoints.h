#pragma once

#include <string>

namespace tolvarin {

// The base addresses of the online services, without a final "/". The
// product's values are settings of the build; tests point them at loopback.
struct ServiceEndpoints {
    std::string openai;     // the OpenAI API
    std::string anthropic;  // the Anthropic API
    std::string downloads;  // the product's download host (models, releases.json)

    // Where the model files are published.
    std::string models_base() const { return downloads + "/models"; }

    static ServiceEndpoints product();
};

}  // namespace tolvarin

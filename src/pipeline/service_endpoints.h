#pragma once

#include <string>

namespace tolvarin {

// The base addresses of the online services, without a final "/". The
// product's values are settings of the build; tests point them at loopback.
struct ServiceEndpoints {
    std::string openai;     // the OpenAI API
    std::string anthropic;  // the Anthropic API
    std::string downloads;  // the host the pinned models come from, "scheme://host"

    // Where model files would be published on a host of our own.
    std::string models_base() const { return downloads + "/models"; }

    static ServiceEndpoints product();
};

}  // namespace tolvarin

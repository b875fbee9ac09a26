#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace tolvarin::pipeline {

// The local writing engine of one job.
struct LocalConfig {
    std::filesystem::path engine;     // the llama-server program
    std::filesystem::path model;      // the GGUF model file
    std::filesystem::path model_dir;  // the folder of `model`; empty when it has none
    std::chrono::nanoseconds load_timeout = std::chrono::seconds(120);
    std::chrono::nanoseconds request_timeout = std::chrono::seconds(1800);
    std::uint32_t context = 32768;  // tokens
    float temperature = 0.3f;

    // The defaults for `engine` and `model`, with the model's folder.
    static LocalConfig defaults(std::filesystem::path engine, std::filesystem::path model) {
        LocalConfig config;
        config.model_dir = model.parent_path();
        config.engine = std::move(engine);
        config.model = std::move(model);
        return config;
    }
};

}  // namespace tolvarin::pipeline

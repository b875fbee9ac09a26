#pragma once

#include <memory>

#include "core/error/result.h"
#include "pipeline/engines/specs.h"
#include "pipeline/engines/transcriber.h"
#include "pipeline/engines/transformer.h"

namespace tolvarin::pipeline {

// Builds a fresh engine for every job. Called from any job thread.
class Providers {
public:
    virtual ~Providers() = default;

    // Fails only when a local model cannot be loaded.
    virtual Result<std::unique_ptr<Transcriber>> transcriber(TranscriberSpec spec) const = 0;
    virtual std::unique_ptr<Transformer> transformer(TransformerSpec spec) const = 0;
};

}  // namespace tolvarin::pipeline

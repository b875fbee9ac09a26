#pragma once

#include <string>
#include <string_view>

#include "core/error/result.h"

namespace tolvarin::pipeline {

// Writes a document (a summary or a prompt) from a transcript. An engine
// belongs to one job and is used by that job's thread only.
class Transformer {
public:
    virtual ~Transformer() = default;
    virtual Result<std::string> transform(std::string_view instructions, std::string_view transcript) = 0;
};

}  // namespace tolvarin::pipeline

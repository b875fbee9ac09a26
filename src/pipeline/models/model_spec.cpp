/*
 * Builds a file's address by joining base and name with a slash, so the base is expected without a
 * trailing one.
 */
#include "pipeline/models/model_spec.h"

namespace tolvarin::whisper_model {

ModelSpec ModelSpec::hosted(std::string_view models_base, std::string_view name, std::string_view digest,
                            std::uint64_t size) {
    return ModelSpec{std::string(models_base) + "/" + std::string(name), std::string(digest), std::string(name),
                     size};
}

}  // namespace tolvarin::whisper_model

/*
 * Words a failed request for the user, as a Network error that starts with the provider's name.
 */
#include "pipeline/engines/network_failure.h"

#include <string>

namespace tolvarin::pipeline {

AppError network_failure(std::string_view provider, const http::HttpError& error) {
    std::string text(provider);
    switch (error.kind) {
        case http::HttpError::Kind::Timeout: text += ": network error (timeout)"; break;
        case http::HttpError::Kind::Failed: text += ": network error (transport)"; break;
        // Only this kind passes its own text on, after the provider and a colon.
        case http::HttpError::Kind::Proxy: text += ": " + error.text; break;
    }
    return AppError(AppError::Kind::Network, std::move(text));
}

}  // namespace tolvarin::pipeline

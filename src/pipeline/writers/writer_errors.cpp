/*
 * Builds the writers' errors on one pattern, status then detail, as in "Transform failed:
 * 200/empty"; request() alone has no status, because its body never got as far as a response.
 */
#include "pipeline/writers/writer_errors.h"

#include <string>

#include "core/text/unicode.h"

namespace tolvarin::pipeline::writer_errors {

AppError request() { return AppError::transform("Transform failed: request"); }

AppError failed(std::uint16_t status, std::string_view detail) {
    return AppError::transform("Transform failed: " + std::to_string(status) + "/" + std::string(detail));
}

AppError malformed(std::uint16_t status) { return failed(status, "malformed_response"); }

AppError empty(std::uint16_t status) { return failed(status, "empty"); }

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// Text of white space alone is as blank as no text.
bool is_blank(std::string_view text) { return text::trim_white_space(text).empty(); }

}  // namespace tolvarin::pipeline::writer_errors

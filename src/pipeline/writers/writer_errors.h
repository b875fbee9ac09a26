#pragma once

#include <cstdint>
#include <string_view>

#include "core/error/app_error.h"

// The texts of the writers' own failures, shared by all of them.
namespace tolvarin::pipeline::writer_errors {

// "Transform failed: request": the body could not be written.
AppError request();
// "Transform failed: {status}/malformed_response": the answer is not where
// the service's format puts it.
AppError malformed(std::uint16_t status);
// "Transform failed: {status}/empty": the model answered with nothing.
AppError empty(std::uint16_t status);
// "Transform failed: {status}/{detail}".
AppError failed(std::uint16_t status, std::string_view detail);

bool is_success(std::uint16_t status);
bool is_blank(std::string_view text);

}  // namespace tolvarin::pipeline::writer_errors

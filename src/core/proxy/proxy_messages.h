/*
 * Holds the texts for refused proxy settings and wraps such a text in an error of kind
 * InvalidProxy, so that callers supply only the wording.
 */
#pragma once

#include <string>
#include <string_view>

#include "core/error/app_error.h"

namespace tolvarin::proxy {

// What the user reads when a proxy setting is refused.
namespace message {
inline constexpr std::string_view kEnterAddress = "Enter the proxy's address, such as http://proxy.example.com:8080";
inline constexpr std::string_view kPath = "Enter only the proxy's address and port, without a path";
inline constexpr std::string_view kAddressInvalid = "The proxy's address is not valid";
inline constexpr std::string_view kPort = "The proxy's port must be a number from 1 to 65535";
inline constexpr std::string_view kUserInfo = "The proxy's username or password is not valid";
inline constexpr std::string_view kCredentialsInAddress =
    "Put the username and password in their own fields, not in the address";
// Names no particular setting, because validate_field does not know which one it checks.
inline constexpr std::string_view kField = "Too long, or has characters a proxy setting can't hold";
inline constexpr std::string_view kPassword = "The password is too long, or has characters a proxy setting can't hold";
inline constexpr std::string_view kBypassList = "The list is too long, or has characters it can't hold";

// The scheme as the user typed it.
inline std::string unknown_scheme(std::string_view scheme) {
    return "Tolvarin can't use a " + std::string(scheme) + ":// proxy; use http://, https:// or socks5://";
}
}  // namespace message

// Copies the text into the error, so the view may come from a temporary string such as the result
// of unknown_scheme.
inline AppError invalid_proxy(std::string_view text) {
    return AppError(AppError::Kind::InvalidProxy, std::string(text));
}

}  // namespace tolvarin::proxy

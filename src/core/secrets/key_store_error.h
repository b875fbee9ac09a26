#pragma once

#include <string>
#include <string_view>

#include "core/error/app_error.h"

namespace tolvarin::secrets {

// The words of the key-store error; the message reads "Could not read or save
// the API key file (word)".
inline constexpr std::string_view kUnreadable = "unreadable";
inline constexpr std::string_view kCorrupt = "corrupt";
inline constexpr std::string_view kNoFolder = "no_folder";
inline constexpr std::string_view kEncode = "encode";
inline constexpr std::string_view kWrite = "write";

inline AppError key_store_error(std::string_view word) {
    return AppError(AppError::Kind::KeyStore, std::string(word));
}

}  // namespace tolvarin::secrets

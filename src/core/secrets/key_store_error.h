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
// The secret is in the desktop's keyring, which is locked and was not
// unlocked. Its message says so instead of naming the file.
inline constexpr std::string_view kLocked = "locked";

inline AppError key_store_error(std::string_view word) {
    return AppError(AppError::Kind::KeyStore, std::string(word));
}

inline bool is_locked(const AppError& error) {
    return error.kind() == AppError::Kind::KeyStore && error.text() == kLocked;
}

}  // namespace tolvarin::secrets

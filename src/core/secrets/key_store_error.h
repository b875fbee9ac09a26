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
// The keyring failed or did not answer (a call, or the prompt to unlock
// it): not the user's doing, and nothing said of whether it holds the
// secret; the next need asks again.
inline constexpr std::string_view kKeyringFailed = "keyring_failed";
// The program's end cut a wait on the keyring short.
inline constexpr std::string_view kCancelled = "cancelled";

inline AppError key_store_error(std::string_view word) {
    return AppError(AppError::Kind::KeyStore, std::string(word));
}

inline bool is_key_store_error(const AppError& error, std::string_view word) {
    return error.kind() == AppError::Kind::KeyStore && error.text() == word;
}

inline bool is_locked(const AppError& error) { return is_key_store_error(error, kLocked); }

inline bool is_cancelled(const AppError& error) { return is_key_store_error(error, kCancelled); }

inline bool is_keyring_failed(const AppError& error) { return is_key_store_error(error, kKeyringFailed); }

}  // namespace tolvarin::secrets

#include "core/platform/password_database.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>

namespace tolvarin::platform {
namespace {

constexpr std::size_t kFirstBuffer = 16 * 1024;
constexpr std::size_t kLargestBuffer = std::size_t{1} << 20;

storage::UserAccount account_of(const passwd& entry) {
    return {entry.pw_name != nullptr ? entry.pw_name : "", entry.pw_dir != nullptr ? entry.pw_dir : ""};
}

// getpwuid_r with a buffer that grows until the entry fits.
void add_own_account(std::vector<storage::UserAccount>& accounts) {
    std::vector<char> buffer(kFirstBuffer);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (err == ERANGE && buffer.size() < kLargestBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err != 0 || found == nullptr) return;
        storage::UserAccount own = account_of(entry);
        const bool listed = std::ranges::any_of(accounts, [&](const storage::UserAccount& a) {
            return a.name == own.name && a.home == own.home;
        });
        if (!listed) accounts.push_back(std::move(own));
        return;
    }
}

}  // namespace

std::vector<storage::UserAccount> read_user_accounts() {
    std::vector<storage::UserAccount> accounts;
    {
        // The C library keeps one place in the database for the whole
        // process; two threads listing at once would each miss accounts.
        static std::mutex listing;
        const std::lock_guard lock(listing);
        ::setpwent();
        while (const passwd* entry = ::getpwent()) accounts.push_back(account_of(*entry));
        ::endpwent();
    }
    add_own_account(accounts);
    return accounts;
}

}  // namespace tolvarin::platform

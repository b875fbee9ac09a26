#include "core/platform/password_database.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace tolvarin::platform {
namespace {

bool lists(const std::vector<storage::UserAccount>& accounts, const std::string& name, const std::string& home) {
    return std::ranges::any_of(accounts, [&](const storage::UserAccount& a) { return a.name == name && a.home == home; });
}

// Every system has root, and the process's own account is there however the
// database is kept; each comes with its home as the database gives it.
TEST(PasswordDatabase, ListsRootAndTheOwnAccountWithTheirHomes) {
    const std::vector<storage::UserAccount> accounts = read_user_accounts();
    const passwd* root = ::getpwnam("root");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(lists(accounts, "root", root->pw_dir));
    const passwd* own = ::getpwuid(::getuid());
    ASSERT_NE(own, nullptr);
    const std::string own_name = own->pw_name;
    const std::string own_home = own->pw_dir;
    EXPECT_TRUE(lists(accounts, own_name, own_home));
}

}  // namespace
}  // namespace tolvarin::platform

/*
 * Creates and removes a test's private folder, and reads or writes whole files as raw bytes.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tolvarin::test {

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so the template has to be a writable string;
    // afterwards it holds the folder's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvarin-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Canonical, so that tests comparing resolved paths see the same form.
    path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
    // The error_code overloads keep a failed clean-up from throwing out of the destructor.
    std::error_code ec;
    // Tests may leave folders without write permission behind.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string, just like an empty one.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace tolvarin::test

// Build tool: turns the front-end's build folder into the source of the
// embedded asset table (Brotli-compressed files, a perfect-hash slot array and
// the script hashes of the pages' security policy).
//
//   tolvarin_embed_assets <build folder> <output .cpp>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets/asset_key_hash.h"

namespace fs = std::filesystem;

namespace {

struct File {
    std::string key;
    std::string bytes;
};

struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Fault("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_script(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }
bool is_text(std::string_view key) {
    return key.ends_with(".html") || key.ends_with(".css") || is_script(key) || key.ends_with(".json") ||
           key.ends_with(".svg");
}

// The pages' policy allows fonts only from the app itself; a bundler that
// inlined a font as a data: URL would leave the page without it.
void refuse_inlined_fonts(const File& file) {
    if (!file.key.ends_with(".css") && !is_script(file.key) && !file.key.ends_with(".html")) return;
    for (std::string_view marker : {"data:font/", "data:application/font", "data:application/x-font"})
        if (file.bytes.find(marker) != std::string::npos)
            throw Fault(file.key + " inlines a font as a data: URL, which the pages' security policy refuses; "
                                   "build the front-end with nothing inlined");
}

// The folder of a front-end build that holds its script packages with
// their licence texts (frontend/scripts/script-packages.js).
constexpr std::string_view kBuildNotes = ".notices";

std::vector<File> read_build_folder(const fs::path& root) {
    if (!fs::is_directory(root)) throw Fault(root.string() + " is not a folder");
    std::vector<File> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry& item = *it;
        if (item.is_symlink()) throw Fault(item.path().string() + " is a symbolic link");
        if (item.is_directory()) {
            // What the front-end's build notes for the licence list; no page
            // loads it.
            if (it.depth() == 0 && item.path().filename() == kBuildNotes) it.disable_recursion_pending();
            continue;
        }
        if (!item.is_regular_file()) throw Fault(item.path().string() + " is not a regular file");
        File file{"/" + fs::relative(item.path(), root).generic_string(), read_bytes(item.path())};
        refuse_inlined_fonts(file);
        files.push_back(std::move(file));
    }
    if (files.empty()) throw Fault(root.string() + " holds no files");
    std::ranges::sort(files, {}, &File::key);
    return files;
}

std::string compress(const File& file) {
    std::size_t capacity = BrotliEncoderMaxCompressedSize(file.bytes.size());
    if (capacity == 0) capacity = file.bytes.size() + 1024;
    std::string out(capacity, '\0');
    std::size_t size = out.size();
    auto mode = is_text(file.key) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, file.bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(file.bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw Fault("cannot compress " + file.key);
    out.resize(size);
    return out;
}

// "'sha256-" + Base64 of the digest + "'": a hash source of a security policy.
std::string script_hash(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr))
        throw Fault("SHA-256 failed");
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
    int n = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(n)) + "'";
}

struct Slots {
    std::uint64_t seed;
    std::vector<std::int32_t> slots;
};

std::optional<Slots> try_seed(const std::vector<File>& files, std::size_t count, std::uint64_t seed) {
    Slots out{seed, std::vector<std::int32_t>(count, -1)};
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto& slot = out.slots[tolvarin::shell::asset_key_hash(files[i].key, seed) & (count - 1)];
        if (slot >= 0) return std::nullopt;
        slot = static_cast<std::int32_t>(i);
    }
    return out;
}

// A quarter-full table finds a collision-free seed within a few dozen tries;
// the table doubles should a size give none.
Slots perfect_slots(const std::vector<File>& files) {
    std::size_t count = 1;
    while (count < 4 * files.size()) count *= 2;
    for (;; count *= 2)
        for (std::uint64_t seed = 0; seed < 100000; ++seed)
            if (auto slots = try_seed(files, count, seed)) return *slots;
}

// Octal escapes end after three digits, so no following character can join them.
std::string cpp_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f || c == '?') {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void write_bytes(std::ostream& out, std::string_view name, const std::string& bytes) {
    out << "constexpr unsigned char " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out << "\n   ";
        out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    }
    out << "\n};\n";
}

std::string table_source(const std::vector<File>& files) {
    std::ostringstream out;
    out << "// Generated by tolvarin_embed_assets from the front-end's build folder; do not edit.\n"
           "#include \"shell/assets/asset_table.h\"\n\n"
           "namespace tolvarin::shell {\nnamespace {\n\n";
    std::vector<std::string> hashes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        write_bytes(out, "kData" + std::to_string(i), compress(files[i]));
        if (is_script(files[i].key)) hashes.push_back(script_hash(files[i].bytes));
    }
    out << "\nconstexpr AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "    {" << cpp_string(files[i].key) << ", kData" << i << ", " << files[i].bytes.size() << "},\n";
    out << "};\n\n";

    Slots slots = perfect_slots(files);
    out << "constexpr std::int32_t kSlots[] = {";
    for (std::size_t i = 0; i < slots.slots.size(); ++i) out << (i % 16 == 0 ? "\n   " : "") << ' ' << slots.slots[i] << ',';
    out << "\n};\n\n";

    if (!hashes.empty()) {
        out << "constexpr std::string_view kScriptHashes[] = {\n";
        for (const auto& hash : hashes) out << "    " << cpp_string(hash) << ",\n";
        out << "};\n\n";
    }
    out << "}  // namespace\n\n"
           "const AssetTable& embedded_asset_table() {\n"
           "    static constexpr AssetTable table{kEntries, kSlots, "
        << slots.seed << "ULL, " << (hashes.empty() ? "{}" : "kScriptHashes")
        << "};\n"
           "    return table;\n"
           "}\n\n"
           "}  // namespace tolvarin::shell\n";
    return out.str();
}

// Written beside the target and renamed, so a failed run leaves no half table.
void write_output(const fs::path& path, const std::string& text) {
    fs::path temporary = path;
    temporary += ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw Fault("cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <build folder> <output .cpp>\n", argv[0]);
        return 2;
    }
    try {
        write_output(argv[2], table_source(read_build_folder(argv[1])));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvarin_embed_assets: %s\n", e.what());
        return 1;
    }
}

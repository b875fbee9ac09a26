/*
 * Decides from the ELF headers alone whether a package could run here, without writing or starting
 * it. The checks go from the magic number to class, byte order and processor, then to the file
 * type, and the first that fails picks the error. Only position-independent files need their
 * program headers walked.
 */
#include "shell/updater/program_image.h"

#include <elf.h>

#include <cstring>

#include "core/notices/sbom_url.h"

namespace tolvarin::updater {

namespace {

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#endif

constexpr const char* kNotAProgram = "the update package is not a Linux program";
constexpr const char* kCannotStart = "the update package is not a program that can be started";

// Reads a header that may lie at any offset, as the bytes are not aligned.
template <class T>
bool read_at(std::string_view bytes, std::uint64_t offset, T& out) {
    // The offset is checked first so that the subtraction cannot wrap. With 100 bytes and offset
    // 90, 10 remain, too few for a 64-byte ELF header.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

bool has_interpreter(std::string_view bytes, const Elf64_Ehdr& header) {
    // The loop steps by sizeof(Elf64_Phdr), 56 bytes, so a table with another entry size would be
    // misread. With e_phoff 64, entry 2 is read at 176.
    if (header.e_phentsize != sizeof(Elf64_Phdr)) return false;
    for (Elf64_Half i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr entry{};
        if (!read_at(bytes, header.e_phoff + std::uint64_t{i} * sizeof(Elf64_Phdr), entry)) return false;
        if (entry.p_type == PT_INTERP) return true;
    }
    return false;
}

}  // namespace

std::expected<void, std::string> check_program_image(std::string_view bytes) {
    Elf64_Ehdr header{};
    // The length test comes first, as memcmp would otherwise read past a body shorter than the
    // four magic bytes.
    if (bytes.size() < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 || !read_at(bytes, 0, header) ||
        header.e_ident[EI_VERSION] != EV_CURRENT) {
        return std::unexpected(kNotAProgram);
    }
    // Both builds are 64-bit little-endian, so the fields read as they are.
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != kMachine) {
        return std::unexpected("the update package is built for another processor than " +
                               std::string(notices::kBuildArch));
    }
    if (header.e_type == ET_EXEC) return {};
    if (header.e_type == ET_DYN && has_interpreter(bytes, header)) return {};
    return std::unexpected(kCannotStart);
}

}  // namespace tolvarin::updater

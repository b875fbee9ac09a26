#pragma once

#include <elf.h>

#include <cstring>
#include <string>

// Small ELF files for the updater's checks: a header and, when asked, one
// program header, which is all the check reads.
namespace tolvarin::test {

#if defined(__x86_64__)
inline constexpr Elf64_Half kThisMachine = EM_X86_64;
inline constexpr Elf64_Half kOtherMachine = EM_AARCH64;
inline constexpr const char* kOtherArch = "aarch64";
#elif defined(__aarch64__)
inline constexpr Elf64_Half kThisMachine = EM_AARCH64;
inline constexpr Elf64_Half kOtherMachine = EM_X86_64;
inline constexpr const char* kOtherArch = "x86_64";
#endif

struct ElfShape {
    Elf64_Half machine = kThisMachine;
    Elf64_Half type = ET_DYN;
    bool interpreter = true;  // a PT_INTERP entry, as a position-independent program has
    unsigned char elf_class = ELFCLASS64;
    unsigned char data = ELFDATA2LSB;
};

inline std::string elf_image(const ElfShape& shape = {}) {
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = shape.elf_class;
    header.e_ident[EI_DATA] = shape.data;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = shape.type;
    header.e_machine = shape.machine;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 2;
    Elf64_Phdr entries[2]{};
    entries[0].p_type = PT_PHDR;
    entries[1].p_type = shape.interpreter ? PT_INTERP : PT_LOAD;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    bytes += "the rest of the program";
    return bytes;
}

}  // namespace tolvarin::test

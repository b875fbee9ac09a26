/*
 * Feeds the bytes of whole and damaged program files to the update package check and compares its
 * exact answer. The inputs are the head of the running test program, images from elf_image() with
 * a property changed or the end cut off, and data that is no ELF file. The expected texts tell
 * three refusals apart: no Linux program, another processor, and a program that can't be started.
 */
#include "shell/updater/program_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/notices/sbom_url.h"
#include "shell/updater/elf_images.h"

namespace tolvarin::test {
namespace {

using updater::check_program_image;

TEST(ProgramImage, OnlyAStartableProgramForThisProcessorFits) {
    const std::string other_processor =
        "the update package is built for another processor than " + std::string(notices::kBuildArch);
    const std::string not_a_program = "the update package is not a Linux program";
    const std::string cannot_start = "the update package is not a program that can be started";
    // The start of this test program: its headers, as the build made them.
    std::string real(64 * 1024, '\0');
    std::ifstream self("/proc/self/exe", std::ios::binary);
    // A file shorter than 64 KiB makes read() fail, but gcount() still tells how many bytes came,
    // and the resize drops the zeros behind them.
    real.resize(static_cast<std::size_t>(self.read(real.data(), static_cast<std::streamsize>(real.size())).gcount()));
    std::string wrong_version = elf_image();
    // The version byte of a valid ELF file is 1; 0 stands for an invalid version.
    wrong_version[EI_VERSION] = 0;

    struct Case {
        const char* name;
        std::string bytes;
        std::string error;  // empty: fits
    };
    // The default image fits, yet without its interpreter it counts as a shared library, while an
    // ET_EXEC image fits without one. The two cuts differ: the ELF header has 64 bytes, so 74
    // bytes keep it whole and break the program headers, while 40 bytes break the header itself.
    const Case cases[] = {
        {"this test program", real, ""},
        {"position-independent program", elf_image(), ""},
        {"fixed-address program", elf_image({.type = ET_EXEC, .interpreter = false}), ""},
        {"another processor", elf_image({.machine = kOtherMachine}), other_processor},
        {"32-bit", elf_image({.elf_class = ELFCLASS32}), other_processor},
        {"big-endian", elf_image({.data = ELFDATA2MSB}), other_processor},
        {"shared library", elf_image({.interpreter = false}), cannot_start},
        {"object file", elf_image({.type = ET_REL, .interpreter = false}), cannot_start},
        {"core dump", elf_image({.type = ET_CORE, .interpreter = false}), cannot_start},
        {"program headers cut off", elf_image().substr(0, sizeof(Elf64_Ehdr) + 10), cannot_start},
        {"header cut off", elf_image().substr(0, 40), not_a_program},
        {"unknown ELF version", wrong_version, not_a_program},
        {"shell script", "#!/bin/sh\necho 'Tolvarin 1.4.0'\n", not_a_program},
        {"empty", "", not_a_program},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fits = check_program_image(c.bytes);
        if (c.error.empty()) {
            EXPECT_TRUE(fits.has_value()) << fits.error();
        } else {
            ASSERT_FALSE(fits.has_value());
            EXPECT_EQ(fits.error(), c.error);
        }
    }
}

}  // namespace
}  // namespace tolvarin::test

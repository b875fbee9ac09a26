#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tolvarin::updater {

// Whether `bytes` can stand in for this program: an ELF file of this build's
// class, byte order and processor that can be started (a fixed-address
// program, or a position-independent one with an interpreter, which a shared
// library lacks). The signature says who made a package; this says it fits
// this computer before it replaces the running program.
std::expected<void, std::string> check_program_image(std::string_view bytes);

}  // namespace tolvarin::updater

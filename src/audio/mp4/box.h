#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvarin::audio::mp4 {

// A box type as the 32-bit big-endian value of its four characters.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

struct BoxHeader {
    std::uint32_t type = 0;
    std::uint64_t size = 0;         // the whole box, header included
    std::uint32_t header_size = 0;  // 8, or 16 with a 64-bit size
};

// The header of a box whose first bytes are `head` (up to 16 of them) and
// from whose start `available` bytes remain in its parent. Size 0 runs to the
// end of the parent; size 1 takes the 64-bit size that follows. Nothing when
// the head is too short, or the size is smaller than the header or runs past
// the parent.
std::optional<BoxHeader> read_box_header(std::string_view head, std::uint64_t available);

struct Box {
    std::uint32_t type = 0;
    std::string_view content;  // the bytes after the header
};

// Walks the boxes that fill a byte range one after another. `next` answers
// nothing at the end of the range and on a malformed box; `failed` tells the
// two apart. Fewer than 8 bytes left at the end count as malformed.
class BoxIterator {
public:
    explicit BoxIterator(std::string_view data) : data_(data) {}

    std::optional<Box> next();
    bool failed() const { return failed_; }

private:
    std::string_view data_;
    bool failed_ = false;
};

// The first child box of `type` in a range of boxes; nothing when there is
// none or the range is malformed before it.
std::optional<std::string_view> find_child(std::string_view data, std::uint32_t type);

}  // namespace tolvarin::audio::mp4

/*
 * Walks size-prefixed MP4 boxes in memory, handing out views into the caller's data, without
 * copying.
 */
#include "audio/mp4/box.h"

#include "audio/mp4/byte_reader.h"

namespace tolvarin::audio::mp4 {

// `head` needs only the first 16 bytes; `available` is what the whole box must fit in.
std::optional<BoxHeader> read_box_header(std::string_view head, std::uint64_t available) {
    if (available < 8 || head.size() < 8) return std::nullopt;
    ByteReader r(head);
    BoxHeader h;
    const std::uint32_t size32 = r.u32();
    h.type = r.u32();
    if (size32 == 1) {
        if (available < 16 || head.size() < 16) return std::nullopt;
        h.size = r.u64();
        h.header_size = 16;
    } else {
        // Size 0 means the box runs to the end of the data.
        h.size = size32 == 0 ? available : size32;
        h.header_size = 8;
    }
    // A size below the header's own would make the content length in `next` wrap around.
    if (h.size < h.header_size || h.size > available) return std::nullopt;
    return h;
}

std::optional<Box> BoxIterator::next() {
    if (failed_ || data_.empty()) return std::nullopt;
    auto header = read_box_header(data_.substr(0, 16), data_.size());
    if (!header) {
        failed_ = true;
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(header->size);
    Box box{header->type, data_.substr(header->header_size, size - header->header_size)};
    data_.remove_prefix(size);
    return box;
}

// Answers the first match among direct children; a malformed box before it also gives nothing.
std::optional<std::string_view> find_child(std::string_view data, std::uint32_t type) {
    BoxIterator it(data);
    while (auto box = it.next()) {
        if (box->type == type) return box->content;
    }
    return std::nullopt;
}

}  // namespace tolvarin::audio::mp4

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvarin::audio::mp4 {

// Appends big-endian fields and nested boxes to a byte string. A box is
// opened with `begin` and closed with `end`, which writes its 32-bit size.
class BoxWriter {
public:
    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u16(std::uint16_t v) { put(v, 2); }
    void u24(std::uint32_t v) { put(v, 3); }
    void u32(std::uint32_t v) { put(v, 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    void bytes(std::string_view b) { out_.append(b); }
    void zeros(std::size_t n) { out_.append(n, '\0'); }

    std::size_t begin(std::uint32_t type) {
        const std::size_t start = out_.size();
        u32(0);
        u32(type);
        return start;
    }
    std::size_t begin_full(std::uint32_t type, std::uint8_t version, std::uint32_t flags) {
        const std::size_t start = begin(type);
        u8(version);
        u24(flags);
        return start;
    }
    void end(std::size_t start) {
        const auto size = static_cast<std::uint32_t>(out_.size() - start);
        for (int i = 0; i < 4; ++i) out_[start + i] = static_cast<char>(size >> (24 - 8 * i));
    }

    std::string take() { return std::move(out_); }

private:
    void put(std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) out_.push_back(static_cast<char>(v >> (8 * i)));
    }

    std::string out_;
};

}  // namespace tolvarin::audio::mp4

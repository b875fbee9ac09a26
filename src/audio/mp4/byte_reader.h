#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvarin::audio::mp4 {

// Reads big-endian fields from a byte range without ever reading past it. A
// read that does not fit marks the reader failed and yields 0 (or an empty
// view); every later read fails too, so a parser reads a whole record and
// checks `ok()` once.
class ByteReader {
public:
    explicit ByteReader(std::string_view data) : data_(data) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint32_t u24() { return static_cast<std::uint32_t>(take(3)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() { return take(8); }

    std::string_view bytes(std::size_t n) {
        if (!fits(n)) return {};
        std::string_view out = data_.substr(pos_, n);
        pos_ += n;
        return out;
    }
    void skip(std::size_t n) {
        if (fits(n)) pos_ += n;
    }

    std::string_view rest() const { return ok_ ? data_.substr(pos_) : std::string_view(); }
    std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
    bool ok() const { return ok_; }

private:
    bool fits(std::size_t n) {
        if (ok_ && n <= data_.size() - pos_) return true;
        ok_ = false;
        return false;
    }

    std::uint64_t take(std::size_t n) {
        if (!fits(n)) return 0;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<std::uint8_t>(data_[pos_ + i]);
        pos_ += n;
        return v;
    }

    std::string_view data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace tolvarin::audio::mp4

#pragma once

#include <bit>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tolvarin::json::detail {

// A stack of values in blocks of 64 KiB that stay where they are: it grows
// without moving what it holds (a vector that doubles would copy it all
// again and again, and touch fresh pages each time), and keeps the blocks
// it emptied for what comes next.
template <class T>
class BlockStack {
public:
    BlockStack() = default;
    BlockStack(const BlockStack&) = delete;
    BlockStack& operator=(const BlockStack&) = delete;
    ~BlockStack() {
        truncate(0);
        for (T* block : blocks_) std::allocator<T>().deallocate(block, kPerBlock);
    }

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return blocks_[i >> kShift][i & (kPerBlock - 1)]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> kShift][i & (kPerBlock - 1)]; }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == blocks_.size() * kPerBlock) blocks_.push_back(std::allocator<T>().allocate(kPerBlock));
        T* at = &(*this)[size_];
        std::construct_at(at, std::forward<Args>(args)...);
        ++size_;
        return *at;
    }

    // Drops the values from `size` on.
    void truncate(std::size_t size) {
        while (size_ > size) std::destroy_at(&(*this)[--size_]);
    }

private:
    static constexpr std::size_t kPerBlock = std::bit_floor(64 * 1024 / sizeof(T));
    static constexpr int kShift = std::countr_zero(kPerBlock);

    std::vector<T*> blocks_;
    std::size_t size_ = 0;
};

}  // namespace tolvarin::json::detail

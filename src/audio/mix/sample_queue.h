#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tolvarin::audio::mixer {

// A FIFO of samples in one contiguous buffer: appended at the back, taken
// from the front in runs. The mixer moves every sample through two of
// these, so they must cost little more than a copy.
class SampleQueue {
public:
    std::size_t size() const { return data_.size() - head_; }
    bool empty() const { return size() == 0; }

    void append(std::span<const float> samples) { data_.insert(data_.end(), samples.begin(), samples.end()); }

    // The first `n` samples (at most all of them), oldest first.
    std::span<const float> front(std::size_t n) const {
        return {data_.data() + head_, n < size() ? n : size()};
    }

    // Removes the first `n` samples (at most all of them).
    void drop_front(std::size_t n) {
        head_ += n < size() ? n : size();
        if (head_ == data_.size()) {
            data_.clear();
            head_ = 0;
        } else if (head_ >= kCompactAfter && head_ >= size()) {
            // Moving the rest down is cheap once it is no longer than what
            // was taken.
            data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }

private:
    static constexpr std::size_t kCompactAfter = 4096;

    std::vector<float> data_;
    std::size_t head_ = 0;
};

}  // namespace tolvarin::audio::mixer

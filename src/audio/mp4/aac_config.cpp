/*
 * Reads the leading bit fields of an AAC configuration and judges whether they are usable. Bytes
 * 0x12 0x10 give object type 2, frequency index 4 (44100 Hz) and channel configuration 2.
 */
#include "audio/mp4/aac_config.h"

namespace tolvarin::audio::mp4 {
namespace {

// Reads bits most significant first; answers nothing past the end.
class BitReader {
public:
    explicit BitReader(std::string_view data) : data_(data) {}

    std::optional<std::uint32_t> bits(unsigned n) {
        // A read that does not fit consumes nothing.
        if (pos_ + n > data_.size() * 8) return std::nullopt;
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i, ++pos_) {
            const auto byte = static_cast<unsigned char>(data_[pos_ / 8]);
            v = (v << 1) | ((byte >> (7 - pos_ % 8)) & 1u);
        }
        return v;
    }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

}  // namespace

AacParams read_aac_params(std::string_view asc) {
    AacParams out;
    BitReader r(asc);
    auto object_type = r.bits(5);
    if (!object_type) return out;
    if (*object_type == 31) {
        auto ext = r.bits(6);
        if (!ext) return out;
        // The escape value 31 adds six more bits, so the type is at most 95 and fits eight bits.
        object_type = 32 + *ext;
    }
    out.object_type = static_cast<std::uint8_t>(*object_type);
    auto freq_index = r.bits(4);
    if (!freq_index) return out;
    out.freq_index = static_cast<std::uint8_t>(*freq_index);
    // The explicit rate is skipped only to reach the channels; index 15 stays, and `aac_problem`
    // answers `SampleRate` for it.
    if (*freq_index == 15 && !r.bits(24)) return out;
    if (auto channels = r.bits(4)) out.channel_config = static_cast<std::uint8_t>(*channels);
    return out;
}

std::optional<AacProblem> aac_problem(const AacParams& p) {
    if (!p.object_type || *p.object_type == 0) return AacProblem::Profile;
    if (!p.freq_index || *p.freq_index >= kSamplingFrequencies.size()) return AacProblem::SampleRate;
    if (!p.channel_config || *p.channel_config < 1 || *p.channel_config > 7) return AacProblem::ChannelLayout;
    return std::nullopt;
}

}  // namespace tolvarin::audio::mp4

// Writes a whisper model with tiny dimensions and random weights in the legacy
// ggml file format that whisper_init_from_file_with_params reads. Tests use it
// to drive whisper.cpp's real load and inference path; its transcripts are
// noise. The same seed always gives the same bytes.
//
// Usage: make_tiny_whisper_model <output> [seed] [shape]
//
// The shape is "test" (the default: the smallest model whisper.cpp runs) or
// the dimensions of a real model, "tiny", "base" or "small", for benchmarks
// whose figures must stand for real work per window.

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr uint32_t kGgmlMagic = 0x67676d6c;  // "ggml"

// whisper.cpp places its special tokens at fixed ids (end of text at 50256,
// then start of transcript, task tokens, no-timestamps, and 1501 timestamp
// tokens ending at 51863), so 51864 is the smallest vocabulary it can decode
// with. Below 51865 the model counts as English-only.
constexpr int32_t kVocab = 51864;
struct Shape {
    std::string_view name;
    int32_t audio_ctx;  // encoder positions: 2 mel frames each
    int32_t state;
    int32_t heads;
    int32_t layers;
    int32_t text_ctx;
};
constexpr Shape kShapes[] = {
    {"test", 64, 32, 1, 1, 64},  // 128 mel frames, 1.28 s per window
    {"tiny", 1500, 384, 6, 4, 448},
    {"base", 1500, 512, 8, 6, 448},
    {"small", 1500, 768, 12, 12, 448},
};
// The shape being written, chosen once on the command line.
Shape shape = kShapes[0];
constexpr int32_t kMels = 80;        // whisper.cpp computes its mel input with this filter bank
constexpr int32_t kFftBins = 201;    // 1 + 400/2, fixed by whisper.cpp's FFT size
constexpr int32_t kFtypeF16 = 1;     // "mostly f16": the loader then expects the types model_tensors() writes

constexpr int32_t kTypeF32 = 0;  // ggml_type values
constexpr int32_t kTypeF16 = 1;

// Deterministic on every platform, unlike the standard distributions.
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // Uniform in [-limit, limit).
    float symmetric(float limit) {
        const float unit = static_cast<float>(next() >> 40) / static_cast<float>(1ULL << 24);
        return (2.0f * unit - 1.0f) * limit;
    }

private:
    uint64_t state_;
};

// IEEE binary16 with round-to-nearest-even, as ggml stores f16.
uint16_t to_half(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t raw_exp = (bits >> 23) & 0xffu;
    uint32_t mant = bits & 0x7fffffu;
    if (raw_exp == 0xffu) {
        return static_cast<uint16_t>(sign | 0x7c00u | (mant != 0 ? 0x200u : 0u));
    }
    const int32_t exp = static_cast<int32_t>(raw_exp) - 127 + 15;
    if (exp >= 31) {
        return static_cast<uint16_t>(sign | 0x7c00u);
    }
    if (exp <= 0) {
        if (exp < -10) {
            return static_cast<uint16_t>(sign);
        }
        mant |= 0x800000u;
        const uint32_t shift = static_cast<uint32_t>(14 - exp);
        uint32_t half = mant >> shift;
        const uint32_t rest = mant & ((1u << shift) - 1u);
        const uint32_t midway = 1u << (shift - 1u);
        if (rest > midway || (rest == midway && (half & 1u) != 0)) {
            ++half;
        }
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = sign | (static_cast<uint32_t>(exp) << 10) | (mant >> 13);
    const uint32_t rest = mant & 0x1fffu;
    // A carry out of the mantissa lands in the exponent, which is the right result.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) {
        ++half;
    }
    return static_cast<uint16_t>(half);
}

// The file is little-endian whatever the host.
class Writer {
public:
    explicit Writer(const std::filesystem::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}

    bool ok() const { return out_.good(); }
    void close() { out_.close(); }

    void u32(uint32_t v) {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        out_.write(reinterpret_cast<const char*>(b), sizeof b);
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void f16(float v) {
        const uint16_t h = to_half(v);
        const unsigned char b[2] = {static_cast<unsigned char>(h), static_cast<unsigned char>(h >> 8)};
        out_.write(reinterpret_cast<const char*>(b), sizeof b);
    }
    void bytes(std::string_view s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }

private:
    std::ofstream out_;
};

enum class Fill { Random, Ones, Zeros };

struct Tensor {
    std::string name;
    int32_t type;
    std::vector<int32_t> ne;  // innermost dimension first, as ggml counts them
    Fill fill;
    float limit;  // for Fill::Random
};

// Layer norms start as identity; matrices get a fan-in scaled range so
// activations stay finite through the layers; biases and positions are small.
Tensor weight(std::string name, std::vector<int32_t> ne, int32_t fan_in) {
    return {std::move(name), kTypeF16, std::move(ne), Fill::Random, 1.0f / std::sqrt(static_cast<float>(fan_in))};
}
Tensor small(std::string name, std::vector<int32_t> ne) {
    return {std::move(name), kTypeF32, std::move(ne), Fill::Random, 0.02f};
}
Tensor norm(const std::string& prefix, int32_t n) {
    return {prefix + ".weight", kTypeF32, {n}, Fill::Ones, 0.0f};
}
Tensor norm_bias(const std::string& prefix, int32_t n) {
    return {prefix + ".bias", kTypeF32, {n}, Fill::Zeros, 0.0f};
}

// Attention and MLP of one block. The key projection has no bias in whisper.
void add_block(std::vector<Tensor>& out, const std::string& block, const std::string& attn) {
    const int32_t n = shape.state;
    out.push_back(norm(block + "." + attn + "_ln", n));
    out.push_back(norm_bias(block + "." + attn + "_ln", n));
    out.push_back(weight(block + "." + attn + ".query.weight", {n, n}, n));
    out.push_back(small(block + "." + attn + ".query.bias", {n}));
    out.push_back(weight(block + "." + attn + ".key.weight", {n, n}, n));
    out.push_back(weight(block + "." + attn + ".value.weight", {n, n}, n));
    out.push_back(small(block + "." + attn + ".value.bias", {n}));
    out.push_back(weight(block + "." + attn + ".out.weight", {n, n}, n));
    out.push_back(small(block + "." + attn + ".out.bias", {n}));
}

void add_mlp(std::vector<Tensor>& out, const std::string& block) {
    const int32_t n = shape.state;
    out.push_back(norm(block + ".mlp_ln", n));
    out.push_back(norm_bias(block + ".mlp_ln", n));
    out.push_back(weight(block + ".mlp.0.weight", {n, 4 * n}, n));
    out.push_back(small(block + ".mlp.0.bias", {4 * n}));
    out.push_back(weight(block + ".mlp.2.weight", {4 * n, n}, 4 * n));
    out.push_back(small(block + ".mlp.2.bias", {n}));
}

// Every tensor whisper.cpp's loader creates, with the type it allocates for
// an f16 model: f16 for matrices, conv kernels and the token embedding, f32
// for biases, norms and positional embeddings. The loader checks names,
// shapes and byte sizes, and refuses a file that misses any of them.
std::vector<Tensor> model_tensors() {
    std::vector<Tensor> t;
    const int32_t n = shape.state;
    t.push_back(small("encoder.positional_embedding", {n, shape.audio_ctx}));
    t.push_back(weight("encoder.conv1.weight", {3, kMels, n}, 3 * kMels));
    t.push_back(small("encoder.conv1.bias", {1, n}));
    t.push_back(weight("encoder.conv2.weight", {3, n, n}, 3 * n));
    t.push_back(small("encoder.conv2.bias", {1, n}));
    for (int i = 0; i < shape.layers; ++i) {
        const std::string block = "encoder.blocks." + std::to_string(i);
        add_block(t, block, "attn");
        add_mlp(t, block);
    }
    t.push_back(norm("encoder.ln_post", n));
    t.push_back(norm_bias("encoder.ln_post", n));

    t.push_back(small("decoder.positional_embedding", {n, shape.text_ctx}));
    t.push_back(weight("decoder.token_embedding.weight", {n, kVocab}, n));
    for (int i = 0; i < shape.layers; ++i) {
        const std::string block = "decoder.blocks." + std::to_string(i);
        add_block(t, block, "attn");
        add_block(t, block, "cross_attn");
        add_mlp(t, block);
    }
    t.push_back(norm("decoder.ln", n));
    t.push_back(norm_bias("decoder.ln", n));
    return t;
}

// Triangular filters evenly spaced on the mel scale over 0..8 kHz, so the
// log-mel input follows the audio instead of being constant.
void write_mel_filters(Writer& w) {
    constexpr float kNyquist = 8000.0f;
    const auto to_mel = [](float hz) { return 2595.0f * std::log10(1.0f + hz / 700.0f); };
    const auto to_hz = [](float mel) { return 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f); };
    const float top = to_mel(kNyquist);
    w.i32(kMels);
    w.i32(kFftBins);
    for (int m = 0; m < kMels; ++m) {
        const float lo = to_hz(top * static_cast<float>(m) / (kMels + 1));
        const float mid = to_hz(top * static_cast<float>(m + 1) / (kMels + 1));
        const float hi = to_hz(top * static_cast<float>(m + 2) / (kMels + 1));
        for (int k = 0; k < kFftBins; ++k) {
            const float hz = kNyquist * static_cast<float>(k) / (kFftBins - 1);
            float v = 0.0f;
            if (hz > lo && hz <= mid) {
                v = (hz - lo) / (mid - lo);
            } else if (hz > mid && hz < hi) {
                v = (hi - hz) / (hi - mid);
            }
            w.f32(v);
        }
    }
}

// Printable ASCII as single-character tokens; whisper.cpp names the ids the
// file leaves out itself. Keeping the stored words ASCII keeps any decoded
// text valid UTF-8.
void write_vocab(Writer& w) {
    w.i32(0x7f - 0x20);
    for (char c = 0x20; c < 0x7f; ++c) {
        w.u32(1);
        w.bytes(std::string_view(&c, 1));
    }
}

void write_tensor(Writer& w, const Tensor& t, SplitMix64& rng) {
    w.i32(static_cast<int32_t>(t.ne.size()));
    w.i32(static_cast<int32_t>(t.name.size()));
    w.i32(t.type);
    int64_t count = 1;
    for (const int32_t n : t.ne) {
        w.i32(n);
        count *= n;
    }
    w.bytes(t.name);
    for (int64_t i = 0; i < count; ++i) {
        float v = 0.0f;
        switch (t.fill) {
        case Fill::Random: v = rng.symmetric(t.limit); break;
        case Fill::Ones: v = 1.0f; break;
        case Fill::Zeros: v = 0.0f; break;
        }
        if (t.type == kTypeF16) {
            w.f16(v);
        } else {
            w.f32(v);
        }
    }
}

bool write_model(const std::filesystem::path& path, uint64_t seed) {
    Writer w(path);
    w.u32(kGgmlMagic);
    for (const int32_t v : {kVocab, shape.audio_ctx, shape.state, shape.heads, shape.layers, shape.text_ctx,
                            shape.state, shape.heads, shape.layers, kMels, kFtypeF16}) {
        w.i32(v);
    }
    write_mel_filters(w);
    write_vocab(w);
    SplitMix64 rng(seed);
    for (const Tensor& t : model_tensors()) {
        write_tensor(w, t, rng);
    }
    w.close();
    return w.ok();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <output> [seed] [test|tiny|base|small]\n", argv[0]);
        return 2;
    }
    if (argc == 4) {
        const std::string_view wanted = argv[3];
        bool known = false;
        for (const Shape& s : kShapes) {
            if (s.name == wanted) {
                shape = s;
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "make_tiny_whisper_model: unknown shape %s\n", argv[3]);
            return 2;
        }
    }
    uint64_t seed = 1;
    if (argc >= 3) {
        const std::string_view text = argv[2];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
        if (ec != std::errc() || end != text.data() + text.size()) {
            std::fprintf(stderr, "make_tiny_whisper_model: seed must be a non-negative integer: %s\n", argv[2]);
            return 2;
        }
    }

    // Written beside the target and renamed over it, so an interrupted build
    // never leaves a truncated model that looks up to date.
    const std::filesystem::path out = argv[1];
    std::filesystem::path partial = out;
    partial += ".partial";
    if (!write_model(partial, seed)) {
        std::fprintf(stderr, "make_tiny_whisper_model: cannot write %s\n", partial.c_str());
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return 1;
    }
    std::error_code ec;
    std::filesystem::rename(partial, out, ec);
    if (ec) {
        std::fprintf(stderr, "make_tiny_whisper_model: cannot rename to %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}

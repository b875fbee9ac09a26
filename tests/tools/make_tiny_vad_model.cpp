// Writes a voice-activity model in the ggml file format that whisper.cpp's
// whisper_vad_init_from_file_with_params reads, with the real Silero layer
// sizes but hand-set weights instead of trained ones: the detector calls a
// window speech when it holds enough sound energy and silence when it is
// quiet. Tests use it to drive whisper.cpp's real voice-activity path with
// tones and silence. The bytes are the same on every run.
//
// How the weights make that decision: the STFT basis is a plain DFT, so the
// first layer sees the magnitude spectrum; the first encoder channel sums
// it, the three later encoder layers pass that one channel on; the LSTM's
// cell input for its first unit is a steep function of that sum (input and
// output gates open, forget gate shut), and the last layer turns the unit's
// output into a probability above 0.9 for a loud window and below 0.01 for a
// silent one.
//
// Usage: make_tiny_vad_model <output>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr uint32_t kGgmlMagic = 0x67676d6c;  // "ggml"
constexpr int32_t kTypeF32 = 0;              // ggml_type values
constexpr int32_t kTypeF16 = 1;

// The sizes whisper.cpp's Silero graph is written for.
constexpr int32_t kWindow = 512;
constexpr int32_t kContext = 64;
constexpr int32_t kFftSize = 256;
constexpr int32_t kBins = kFftSize / 2 + 1;  // 129
constexpr int32_t kHidden = 128;
constexpr int32_t kGates = 4 * kHidden;
struct Layer {
    int32_t in, out, kernel;
};
constexpr Layer kEncoder[] = {{kBins, 128, 3}, {128, 64, 3}, {64, 64, 3}, {64, 128, 3}};

// The hand-set decision.
constexpr float kSpectrumScale = 1.0f / 64.0f;  // a 0.5 tone sums to about 1.5 after this
constexpr float kCellSlope = 10.0f;
constexpr float kCellBias = -5.0f;  // silence drives the cell to -1, so the unit's output is cut to 0
constexpr float kGateOpen = 20.0f;
constexpr float kOutputSlope = 10.0f;
constexpr float kOutputBias = -5.0f;

class Writer {
public:
    explicit Writer(const std::filesystem::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}

    bool ok() const { return out_.good(); }
    void close() { out_.close(); }

    // The file is little-endian whatever the host.
    void u32(uint32_t v) {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        out_.write(reinterpret_cast<const char*>(b), sizeof b);
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u16(uint16_t v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        out_.write(reinterpret_cast<const char*>(b), sizeof b);
    }
    void bytes(std::string_view s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }

private:
    std::ofstream out_;
};

struct Tensor {
    std::string name;
    int32_t type;
    std::vector<int32_t> ne;  // innermost dimension first, as ggml counts them
    std::vector<float> values;
};

Tensor zeros(std::string name, int32_t type, std::vector<int32_t> ne) {
    std::size_t n = 1;
    for (int32_t d : ne) n *= static_cast<std::size_t>(d);
    return {std::move(name), type, std::move(ne), std::vector<float>(n, 0.0f)};
}

// Element (k, in, out) of a convolution kernel [kernel, in, out].
float& tap(Tensor& t, int32_t k, int32_t in, int32_t out) {
    return t.values[static_cast<std::size_t>(k + t.ne[0] * (in + t.ne[1] * out))];
}

std::vector<Tensor> tensors() {
    std::vector<Tensor> out;

    // Channels 0..128 are the cosine (real) rows, 129..257 the sine rows.
    Tensor basis = zeros("_model.stft.forward_basis_buffer", kTypeF16, {kFftSize, 1, 2 * kBins});
    for (int32_t bin = 0; bin < kBins; ++bin) {
        for (int32_t n = 0; n < kFftSize; ++n) {
            const double angle = 2.0 * std::numbers::pi * bin * n / kFftSize;
            tap(basis, n, 0, bin) = static_cast<float>(std::cos(angle));
            tap(basis, n, 0, kBins + bin) = static_cast<float>(std::sin(angle));
        }
    }
    out.push_back(std::move(basis));

    for (int i = 0; i < 4; ++i) {
        const Layer& l = kEncoder[i];
        const std::string prefix = "_model.encoder." + std::to_string(i) + ".reparam_conv.";
        Tensor weight = zeros(prefix + "weight", kTypeF16, {l.kernel, l.in, l.out});
        // The centre tap of output channel 0: the sum of the spectrum in the
        // first layer, the channel itself in the others.
        if (i == 0) {
            for (int32_t in = 0; in < l.in; ++in) tap(weight, 1, in, 0) = kSpectrumScale;
        } else {
            tap(weight, 1, 0, 0) = 1.0f;
        }
        out.push_back(std::move(weight));
        out.push_back(zeros(prefix + "bias", kTypeF32, {l.out}));
    }

    // Gate rows in the order input, forget, cell, output.
    Tensor ih = zeros("_model.decoder.rnn.weight_ih", kTypeF32, {kHidden, kGates});
    ih.values[static_cast<std::size_t>(2 * kHidden) * kHidden] = kCellSlope;  // cell unit 0 <- channel 0
    out.push_back(std::move(ih));
    out.push_back(zeros("_model.decoder.rnn.weight_hh", kTypeF32, {kHidden, kGates}));
    Tensor ih_bias = zeros("_model.decoder.rnn.bias_ih", kTypeF32, {kGates});
    for (int32_t u = 0; u < kHidden; ++u) {
        ih_bias.values[static_cast<std::size_t>(u)] = kGateOpen;
        ih_bias.values[static_cast<std::size_t>(kHidden + u)] = -kGateOpen;
        ih_bias.values[static_cast<std::size_t>(3 * kHidden + u)] = kGateOpen;
    }
    ih_bias.values[static_cast<std::size_t>(2 * kHidden)] = kCellBias;
    out.push_back(std::move(ih_bias));
    out.push_back(zeros("_model.decoder.rnn.bias_hh", kTypeF32, {kGates}));

    Tensor final_weight = zeros("_model.decoder.decoder.2.weight", kTypeF16, {kHidden, 1});
    final_weight.values[0] = kOutputSlope;
    out.push_back(std::move(final_weight));
    Tensor final_bias = zeros("_model.decoder.decoder.2.bias", kTypeF32, {1});
    final_bias.values[0] = kOutputBias;
    out.push_back(std::move(final_bias));
    return out;
}

void write_tensor(Writer& w, const Tensor& t) {
    w.i32(static_cast<int32_t>(t.ne.size()));
    w.i32(static_cast<int32_t>(t.name.size()));
    w.i32(t.type);
    for (int32_t d : t.ne) w.i32(d);
    w.bytes(t.name);
    for (float v : t.values) {
        if (t.type == kTypeF16)
            w.u16(std::bit_cast<uint16_t>(static_cast<_Float16>(v)));
        else
            w.u32(std::bit_cast<uint32_t>(v));
    }
}

bool write_model(const std::filesystem::path& path) {
    Writer w(path);
    w.u32(kGgmlMagic);
    const std::string_view type = "silero-16k";
    w.i32(static_cast<int32_t>(type.size()));
    w.bytes(type);
    for (int32_t v : {5, 1, 2}) w.i32(v);  // version
    w.i32(kWindow);
    w.i32(kContext);
    w.i32(4);
    for (const Layer& l : kEncoder) {
        w.i32(l.in);
        w.i32(l.out);
        w.i32(l.kernel);
    }
    w.i32(kHidden);  // LSTM input size, which the graph also uses as the STFT hop
    w.i32(kHidden);  // LSTM hidden size
    w.i32(kHidden);  // final convolution in
    w.i32(1);        // final convolution out
    for (const Tensor& t : tensors()) write_tensor(w, t);
    w.close();
    return w.ok();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output>\n", argv[0]);
        return 2;
    }
    // Written beside the target and renamed over it, so an interrupted build
    // never leaves a truncated model that looks up to date.
    const std::filesystem::path out = argv[1];
    std::filesystem::path partial = out;
    partial += ".partial";
    if (!write_model(partial)) {
        std::fprintf(stderr, "make_tiny_vad_model: cannot write %s\n", partial.c_str());
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return 1;
    }
    std::error_code ec;
    std::filesystem::rename(partial, out, ec);
    if (ec) {
        std::fprintf(stderr, "make_tiny_vad_model: cannot rename to %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}

// Writes a GGUF writing model with tiny dimensions that llama-server loads and
// answers with: the llama architecture, a SentencePiece vocabulary of a few
// hundred pieces with byte fallback, and a ChatML chat template. Its weights
// are hand-set on top of small random noise so that it behaves as a bigram
// model whose next token depends only on the current one, which makes its
// answers predictable:
//
//   stops  answers "# Summary" and ends its turn;
//   loops  answers "la di da la di da ..." and never ends, so every answer is
//          cut off by the token limit.
//
// Usage: make_tiny_llama_model <output> stops|loops

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

// Must divide evenly by kHeads: 32 over 2 heads gives 16 dimensions each, the value written as the
// rope dimension count.
constexpr std::uint32_t kEmbd = 32;
constexpr std::uint32_t kHeads = 2;
constexpr std::uint32_t kFf = 64;
constexpr std::uint32_t kContext = 32768;  // the writer asks for this much
// Used for the padding and also written as general.alignment; a reader finds the tensor data
// through that key, so the two must agree.
constexpr std::uint32_t kAlignment = 32;
// Every token carries 1 in this dimension. Rows of tokens the model must not
// write (control and byte tokens) weigh it negatively, so they never win.
constexpr std::uint32_t kBiasDim = kEmbd - 1;
// Far above the output noise of at most 0.05, so the chosen successor wins clearly.
constexpr float kChainWeight = 20.0f;
constexpr float kForbidWeight = -10.0f;

// gguf value types
enum : std::uint32_t { kU32 = 4, kI32 = 5, kF32 = 6, kBool = 7, kString = 8, kArray = 9 };
// llama token types
enum : std::int32_t { kNormal = 1, kUnknown = 2, kControl = 3, kByte = 6 };

// A small generator with a fixed seed, so the same mode draws the same noise on each run.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    float symmetric(float limit) {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // Keeps the top 24 bits, which a float holds exactly, giving a value from 0 up to but not
        // including 1.
        const float unit = static_cast<float>(z >> 40) / static_cast<float>(1ULL << 24);
        // Stretches that to the range from -limit to limit: 0.75 with a limit of 0.3 gives 0.15.
        return (2.0f * unit - 1.0f) * limit;
    }

private:
    std::uint64_t state_;
};

// The three vectors run in parallel and their index is the token id; ids is the way back from a
// piece to its id.
struct Vocab {
    std::vector<std::string> pieces;
    std::vector<float> scores;
    std::vector<std::int32_t> types;
    std::map<std::string, std::uint32_t> ids;

    void add(std::string piece, std::int32_t type, float score = 0.0f) {
        // The id is the size before the push. Adding a piece twice would keep both entries, with
        // ids naming the later one.
        ids[piece] = static_cast<std::uint32_t>(pieces.size());
        pieces.push_back(std::move(piece));
        scores.push_back(score);
        types.push_back(type);
    }
    // Throws std::out_of_range for a piece that was never added.
    std::uint32_t operator[](const std::string& piece) const { return ids.at(piece); }
};

// The order of the calls fixes the ids: the five special tokens take 0 to 4, the bytes 5 to 260,
// and words and letters follow up to 321. The newline byte is therefore 5 + 10 = 15.
Vocab make_vocab() {
    Vocab v;
    v.add("<unk>", kUnknown);
    v.add("<s>", kControl);
    v.add("</s>", kControl);
    v.add("<|im_start|>", kControl);
    v.add("<|im_end|>", kControl);
    for (int b = 0; b < 256; ++b) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        v.add(name, kByte);
    }
    // The three escaped bytes are U+2581, SentencePiece's mark for a space. Some literals are
    // split after them because a following a or d would be read as another hex digit of the
    // escape.
    const char* words[] = {"\xe2\x96\x81", "#", "\xe2\x96\x81Summary", "\xe2\x96\x81la", "\xe2\x96\x81" "di",
                           "\xe2\x96\x81" "da", "\xe2\x96\x81the", "\xe2\x96\x81" "and", "\xe2\x96\x81notes"};
    // SentencePiece merging prefers higher scores, so whole words come before letters: the first
    // word has -1, "a" has -10 and "Z" has -61.
    float score = -1.0f;
    for (const char* word : words) v.add(word, kNormal, score--);
    for (char c = 'a'; c <= 'z'; ++c) v.add(std::string(1, c), kNormal, score--);
    for (char c = 'A'; c <= 'Z'; ++c) v.add(std::string(1, c), kNormal, score--);
    return v;
}

// A weight matrix as ggml lays it out: `rows` rows of `cols` floats.
struct Tensor {
    std::string name;
    std::vector<std::uint64_t> shape;  // ggml order: the length of a row first
    std::vector<float> data;
};

// Tensors share one generator, so changing the order or size of these calls changes the noise of
// the later ones.
Tensor noise(std::string name, std::uint64_t cols, std::uint64_t rows, SplitMix64& rng, float limit) {
    Tensor t{std::move(name), {cols, rows}, std::vector<float>(cols * rows)};
    for (float& x : t.data) x = rng.symmetric(limit);
    return t;
}

// A norm weight of ones leaves the normalized values unscaled.
Tensor ones(std::string name, std::uint64_t n) { return Tensor{std::move(name), {n}, std::vector<float>(n, 1.0f)}; }

// Collects the metadata in out_ as keys are added; finish then puts the header before it and the
// tensor table and data after it. Add the keys first and call finish once, since it reuses out_ as
// its buffer.
class GgufWriter {
public:
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void u64(std::uint64_t v) { raw(&v, sizeof v); }
    void str(std::string_view s) {
        u64(s.size());
        out_.append(s);
    }
    void key(std::string_view k, std::uint32_t type) {
        str(k);
        u32(type);
        // The header states this count, so each pair must pass through here exactly once.
        ++kv_count_;
    }
    void kv_u32(std::string_view k, std::uint32_t v) {
        key(k, kU32);
        u32(v);
    }
    void kv_f32(std::string_view k, float v) {
        key(k, kF32);
        raw(&v, sizeof v);
    }
    void kv_bool(std::string_view k, bool v) {
        key(k, kBool);
        const std::uint8_t b = v ? 1 : 0;
        raw(&b, 1);
    }
    void kv_str(std::string_view k, std::string_view v) {
        key(k, kString);
        str(v);
    }
    template <typename T>
    void kv_array(std::string_view k, std::uint32_t type, const std::vector<T>& values) {
        key(k, kArray);
        // Element type and count come before the elements. Strings carry their own length; other
        // values are written as T lies in memory, so T must have the size that the type names.
        u32(type);
        u64(values.size());
        for (const T& v : values) {
            if constexpr (std::is_same_v<T, std::string>) str(v);
            else raw(&v, sizeof v);
        }
    }

    std::string finish(const std::vector<Tensor>& tensors) {
        std::string head;
        head.append("GGUF");
        const std::uint32_t version = 3;
        head.append(reinterpret_cast<const char*>(&version), 4);
        const std::uint64_t n_tensors = tensors.size();
        head.append(reinterpret_cast<const char*>(&n_tensors), 8);
        head.append(reinterpret_cast<const char*>(&kv_count_), 8);
        // The header goes in front only now, when the number of keys is final. Emptying out_
        // afterwards lets the same helpers write the tensor table.
        std::string file = head + out_;
        out_.clear();
        // Offsets count from the start of the tensor data, not of the file. The embedding takes
        // 322 * 32 * 4 = 41216 bytes, so the second tensor starts at 41216.
        std::uint64_t offset = 0;
        for (const Tensor& t : tensors) {
            str(t.name);
            u32(static_cast<std::uint32_t>(t.shape.size()));
            for (std::uint64_t d : t.shape) u64(d);
            u32(0);  // GGML_TYPE_F32
            u64(offset);
            offset += padded(t.data.size() * sizeof(float));
        }
        file += out_;
        // Pads up to the start of the data. The loop below must keep the order and padding used
        // for the offsets above, or tensors would be read from the wrong place.
        file.resize(padded(file.size()), '\0');
        for (const Tensor& t : tensors) {
            file.append(reinterpret_cast<const char*>(t.data.data()), t.data.size() * sizeof(float));
            file.resize(padded(file.size()), '\0');
        }
        return file;
    }

private:
    // Rounds up to the alignment: 33 becomes 64, and 64 stays 64.
    static std::uint64_t padded(std::uint64_t n) { return (n + kAlignment - 1) / kAlignment * kAlignment; }
    void raw(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }

    std::string out_;
    std::uint64_t kv_count_ = 0;
};

// The doubled backslash leaves a backslash and an n in the template, which Jinja turns into a
// newline within its own string.
constexpr std::string_view kChatTemplate =
    "{% for message in messages %}{{ '<|im_start|>' + message['role'] + '\\n' + message['content'] + "
    "'<|im_end|>' + '\\n' }}{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string_view(argv[2]) != "stops" && std::string_view(argv[2]) != "loops")) {
        std::fprintf(stderr, "usage: make_tiny_llama_model <output> stops|loops\n");
        return 2;
    }
    const bool stops = std::string_view(argv[2]) == "stops";
    const Vocab vocab = make_vocab();
    const std::uint64_t n_vocab = vocab.pieces.size();
    SplitMix64 rng(stops ? 1 : 2);

    // The generation prompt ends in a newline, which byte fallback writes as
    // <0x0A>; the chain of tokens starts there. Each chain token owns one
    // dimension of the embedding, and the row of its successor weighs that
    // dimension heavily.
    const std::string newline = "<0x0A>";
    const std::vector<std::string> chain =
        stops ? std::vector<std::string>{newline, "#", "\xe2\x96\x81Summary", "</s>"}
              : std::vector<std::string>{newline, "\xe2\x96\x81la", "\xe2\x96\x81" "di", "\xe2\x96\x81" "da",
                                         "\xe2\x96\x81la"};

    Tensor embd = noise("token_embd.weight", kEmbd, n_vocab, rng, 0.3f);
    Tensor output = noise("output.weight", kEmbd, n_vocab, rng, 0.05f);
    std::map<std::string, std::uint32_t> dim_of;
    // The last entry is only a successor and gets no dimension here. In the looping chain it
    // repeats an earlier piece, which leads back into the cycle.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        // The right side is evaluated before the new entry is made, so dimensions count from 0:
        // the newline gets 0 and the next piece 1.
        if (!dim_of.contains(chain[i])) dim_of[chain[i]] = static_cast<std::uint32_t>(dim_of.size());
    }
    for (std::uint64_t id = 0; id < n_vocab; ++id) {
        float* row = &embd.data[id * kEmbd];
        if (auto it = dim_of.find(vocab.pieces[id]); it != dim_of.end()) {
            for (std::uint32_t d = 0; d < kEmbd; ++d) row[d] = 0.0f;
            row[it->second] = 1.0f;
        } else {
            // Clears only the chain's dimensions, so that a token outside the chain does not call
            // up a successor.
            for (std::uint32_t d = 0; d < dim_of.size(); ++d) row[d] = 0.0f;
        }
        // Set after both branches, since either one can leave another value in this dimension.
        row[kBiasDim] = 1.0f;
        if (vocab.types[id] != kNormal) output.data[id * kEmbd + kBiasDim] = kForbidWeight;
    }
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        // Adds to a forbidden row rather than lifting its penalty. After "Summary" two inputs are
        // 1, which RMS normalization scales to about 4, so the end token scores about 4 * 20 - 4 *
        // 10 = 40, while ordinary noise rows stay below 1.
        output.data[vocab[chain[i + 1]] * kEmbd + dim_of.at(chain[i])] = kChainWeight;
    }

    std::vector<Tensor> tensors;
    tensors.push_back(std::move(embd));
    tensors.push_back(ones("output_norm.weight", kEmbd));
    tensors.push_back(std::move(output));
    tensors.push_back(ones("blk.0.attn_norm.weight", kEmbd));
    // The block's weights stay tiny so that attention and feed-forward barely disturb the
    // embedding, and earlier tokens hardly matter.
    tensors.push_back(noise("blk.0.attn_q.weight", kEmbd, kEmbd, rng, 0.02f));
    tensors.push_back(noise("blk.0.attn_k.weight", kEmbd, kEmbd, rng, 0.02f));
    tensors.push_back(noise("blk.0.attn_v.weight", kEmbd, kEmbd, rng, 0.02f));
    tensors.push_back(noise("blk.0.attn_output.weight", kEmbd, kEmbd, rng, 0.02f));
    tensors.push_back(ones("blk.0.ffn_norm.weight", kEmbd));
    tensors.push_back(noise("blk.0.ffn_gate.weight", kEmbd, kFf, rng, 0.02f));
    tensors.push_back(noise("blk.0.ffn_up.weight", kEmbd, kFf, rng, 0.02f));
    // The row length is the input size, so this one is turned round: it takes 64 values back to
    // 32.
    tensors.push_back(noise("blk.0.ffn_down.weight", kFf, kEmbd, rng, 0.02f));

    GgufWriter w;
    w.kv_str("general.architecture", "llama");
    w.kv_str("general.name", stops ? "tiny-test-stops" : "tiny-test-loops");
    w.kv_u32("general.alignment", kAlignment);
    w.kv_u32("llama.context_length", kContext);
    w.kv_u32("llama.embedding_length", kEmbd);
    w.kv_u32("llama.block_count", 1);
    w.kv_u32("llama.feed_forward_length", kFf);
    w.kv_u32("llama.attention.head_count", kHeads);
    w.kv_u32("llama.attention.head_count_kv", kHeads);
    w.kv_u32("llama.rope.dimension_count", kEmbd / kHeads);
    w.kv_f32("llama.attention.layer_norm_rms_epsilon", 1e-5f);
    w.kv_str("tokenizer.ggml.model", "llama");
    w.kv_array("tokenizer.ggml.tokens", kString, vocab.pieces);
    w.kv_array("tokenizer.ggml.scores", kF32, vocab.scores);
    // The type tags here must match the vectors' elements: kF32 for float, kI32 for std::int32_t.
    w.kv_array("tokenizer.ggml.token_type", kI32, vocab.types);
    w.kv_u32("tokenizer.ggml.unknown_token_id", vocab["<unk>"]);
    w.kv_u32("tokenizer.ggml.bos_token_id", vocab["<s>"]);
    w.kv_u32("tokenizer.ggml.eos_token_id", vocab["</s>"]);
    w.kv_bool("tokenizer.ggml.add_bos_token", true);
    // Keeps the tokenizer from putting a space mark in front of the text.
    w.kv_bool("tokenizer.ggml.add_space_prefix", false);
    w.kv_str("tokenizer.chat_template", kChatTemplate);
    const std::string file = w.finish(tensors);

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    // Closing flushes what is still buffered, so a write that fails only then is caught by the
    // check below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_tiny_llama_model: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

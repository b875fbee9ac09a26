/*
 * Builds fake transcribers and writers whose results come from a script held by the provider. Each
 * factory call records its spec and hands the new engine a copy of the script, so a setter affects
 * engines built afterwards, not those already made. The engines report their input back to the
 * provider through a plain pointer, under the provider's mutex. Tests set the script, let the
 * pipeline run, then read copies of what was recorded.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/engines/providers.h"

namespace tolvarin::test {

// Engines that follow a script the test sets before a run, and remember
// what they were asked: the specs, the chunks each transcriber got and the
// (instructions, transcript) pairs each writer got. Safe from any job
// thread; its engines must not outlive it.
class ScriptedProviders final : public pipeline::Providers {
public:
    // The text of each chunk; by default "words {index} at {start_ms}".
    void set_chunk_text(std::function<std::string(const audio::chunk::AudioChunk&)> text) {
        std::lock_guard lock(mutex_);
        script_.chunk_text = std::move(text);
    }
    // What Transcriber::language answers after a run.
    void set_language(std::optional<std::string> language) {
        std::lock_guard lock(mutex_);
        script_.language = std::move(language);
    }
    // Building a transcriber fails (a model that cannot be loaded).
    void fail_transcriber_with(std::optional<AppError> error) {
        std::lock_guard lock(mutex_);
        script_.transcriber_error = std::move(error);
    }
    void fail_transcribe_with(std::optional<AppError> error) {
        // Unlike fail_transcriber_with, the engine is still built; the error comes from
        // transcribe_chunks, after its chunks were recorded.
        std::lock_guard lock(mutex_);
        script_.transcribe_error = std::move(error);
    }
    // Answers this many texts more (or fewer, when negative) than chunks.
    void set_extra_texts(int extra) {
        std::lock_guard lock(mutex_);
        script_.extra_texts = extra;
    }
    void set_document(std::string document) {
        std::lock_guard lock(mutex_);
        script_.document = std::move(document);
    }
    void fail_transform_with(std::optional<AppError> error) {
        // Building a writer has no error path, so a writer's failure can only show when transform
        // is called.
        std::lock_guard lock(mutex_);
        script_.transform_error = std::move(error);
    }

    // The start and length of a chunk a transcriber was given.
    struct ChunkSeen {
        // Just the two times are kept, so tests can compare chunks without their audio.
        std::uint64_t start_ms = 0;
        std::uint64_t duration_ms = 0;
        friend bool operator==(const ChunkSeen&, const ChunkSeen&) = default;
    };

    std::vector<pipeline::TranscriberSpec> transcriber_specs() const {
        std::lock_guard lock(mutex_);
        return transcriber_specs_;
    }
    std::vector<pipeline::TransformerSpec> transformer_specs() const {
        std::lock_guard lock(mutex_);
        return transformer_specs_;
    }
    std::vector<ChunkSeen> chunks_seen() const {
        std::lock_guard lock(mutex_);
        return chunks_seen_;
    }
    std::vector<std::pair<std::string, std::string>> transforms() const {
        std::lock_guard lock(mutex_);
        return transforms_;
    }

    Result<std::unique_ptr<pipeline::Transcriber>> transcriber(pipeline::TranscriberSpec spec) const override {
        std::lock_guard lock(mutex_);
        // Recorded before the error check, so transcriber_specs() also lists attempts that failed.
        transcriber_specs_.push_back(std::move(spec));
        if (script_.transcriber_error) return fail(*script_.transcriber_error);
        // The script is copied while the lock is held, so a setter on another thread cannot change
        // it midway. The engine then reads its own copy without locking.
        return std::make_unique<Transcriber>(this, script_);
    }

    std::unique_ptr<pipeline::Transformer> transformer(pipeline::TransformerSpec spec) const override {
        std::lock_guard lock(mutex_);
        transformer_specs_.push_back(std::move(spec));
        return std::make_unique<Transformer>(this, script_);
    }

private:
    struct Script {
        std::function<std::string(const audio::chunk::AudioChunk&)> chunk_text;
        std::optional<std::string> language;
        std::optional<AppError> transcriber_error;
        std::optional<AppError> transcribe_error;
        int extra_texts = 0;
        std::string document = "# Summary\n\nA short summary.\n";
        std::optional<AppError> transform_error;
    };

    class Transcriber final : public pipeline::Transcriber {
    public:
        Transcriber(const ScriptedProviders* owner, Script script) : owner_(owner), script_(std::move(script)) {}

        Result<std::vector<std::string>> transcribe_chunks(std::span<const audio::chunk::AudioChunk> chunks,
                                                           const Progress& progress) override {
            {
                // The lock ends with this block, before chunk_text and progress run, so those
                // callbacks may call the provider's getters or setters without deadlock.
                std::lock_guard lock(owner_->mutex_);
                for (const auto& c : chunks) owner_->chunks_seen_.push_back(ChunkSeen{c.start_ms, c.duration_ms});
            }
            if (script_.transcribe_error) return fail(*script_.transcribe_error);
            std::vector<std::string> texts;
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                // The index counts within this call: a second chunk starting at 30000 ms gives
                // "words 1 at 30000".
                texts.push_back(script_.chunk_text ? script_.chunk_text(chunks[i])
                                                   : "words " + std::to_string(i) + " at " +
                                                         std::to_string(chunks[i].start_ms));
                // Reports finished chunks, so two chunks give 1 of 2, then 2 of 2. An empty
                // callback is skipped.
                if (progress) progress(i + 1, chunks.size());
            }
            for (int i = 0; i < script_.extra_texts; ++i) texts.emplace_back("extra");
            // Runs for negative values only: with three chunks, -1 leaves two texts, and -5 stops
            // at an empty list.
            for (int i = 0; i > script_.extra_texts && !texts.empty(); --i) texts.pop_back();
            // Set only when a run succeeds, so language() answers nothing before that, even if the
            // script has one.
            ran_ = true;
            return texts;
        }

        std::optional<std::string> language() const override { return ran_ ? script_.language : std::nullopt; }

    private:
        const ScriptedProviders* owner_;
        Script script_;
        bool ran_ = false;
    };

    class Transformer final : public pipeline::Transformer {
    public:
        Transformer(const ScriptedProviders* owner, Script script) : owner_(owner), script_(std::move(script)) {}

        Result<std::string> transform(std::string_view instructions, std::string_view transcript) override {
            {
                std::lock_guard lock(owner_->mutex_);
                // Builds owned strings from the views, whose text may be gone after the call. The
                // pair is kept even when the transform then fails.
                owner_->transforms_.emplace_back(instructions, transcript);
            }
            if (script_.transform_error) return fail(*script_.transform_error);
            return script_.document;
        }

    private:
        const ScriptedProviders* owner_;
        Script script_;
    };

    mutable std::mutex mutex_;
    Script script_;  // guarded by mutex_
    // Mutable, like the lists below, because the factory methods are const and the engines hold a
    // const pointer to the provider; access goes through mutex_.
    mutable std::vector<pipeline::TranscriberSpec> transcriber_specs_;
    mutable std::vector<pipeline::TransformerSpec> transformer_specs_;
    mutable std::vector<ChunkSeen> chunks_seen_;
    mutable std::vector<std::pair<std::string, std::string>> transforms_;
};

}  // namespace tolvarin::test

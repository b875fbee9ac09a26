/*
 * Works out which API keys a run needs and describes the engines that transcribe and write.
 * fetch_keys comes first; the two choosers read no store themselves, so a key it left empty
 * becomes a MissingApiKey error there if the chosen engine needs it. Each chooser looks only at
 * the conditions of the selected engine and returns its spec or the first error.
 */
#include "pipeline/job/engine_choice.h"

#include <utility>

#include "core/secrets/api_key.h"

namespace tolvarin::pipeline {

std::vector<std::string> RunKeys::secrets() const {
    std::vector<std::string> out;
    // Empty keys are skipped. When openai_writing fell back to openai, the same text is listed
    // twice.
    for (const auto* key : {&openai, &openai_writing, &anthropic}) {
        if (*key) out.push_back(**key);
    }
    return out;
}

Result<RunKeys> fetch_keys(const secrets::SecretStore& store, const ProviderChoice& choice, bool transcribes,
                           bool may_ask) {
    const auto read_key = [&](Provider provider) {
        return may_ask ? secrets::key_for_use(store, provider) : store.get(provider);
    };
    RunKeys keys;
    const bool openai_writes = choice.transform_provider == TransformProvider::OpenAi;
    // Writing with OpenAI needs this key even when nothing is transcribed, because it is the
    // fallback for the writing key below.
    if ((transcribes && choice.transcription == TranscriptionEngine::OpenAi) || openai_writes) {
        keys.openai = TRY(read_key(Provider::OpenAi));
    }
    if (openai_writes) {
        keys.openai_writing = TRY(read_key(Provider::OpenAiWriting));
        // With only a general key stored, both fields hold that key; with neither, both stay empty
        // and choose_writer reports the missing key.
        if (!keys.openai_writing) keys.openai_writing = keys.openai;
    }
    if (choice.transform_provider == TransformProvider::Claude) keys.anthropic = TRY(read_key(Provider::Anthropic));
    return keys;
}

Result<TranscriberSpec> choose_transcriber(const ProviderChoice& choice, const RunKeys& keys, std::string language) {
    switch (choice.transcription) {
        case TranscriptionEngine::OpenAi:
            if (!keys.openai) return fail(AppError(AppError::Kind::MissingApiKey, Provider::OpenAi));
            return transcriber_spec::OpenAi{.key = *keys.openai, .language = std::move(language)};
        case TranscriptionEngine::Whisper:
            // Availability is tested before the model, so where Whisper cannot run the error says
            // so instead of reporting a missing model.
            if (!choice.whisper_available) return fail(AppError(AppError::Kind::WhisperUnavailable));
            if (!choice.whisper_ready) return fail(AppError(AppError::Kind::WhisperModelMissing));
            return transcriber_spec::Whisper{
                .model = choice.whisper_model_path, .language = std::move(language), .vad = choice.vad_model_path};
    }
    // Reached only by a value that no case above handles.
    return fail(AppError(AppError::Kind::WhisperUnavailable));
}

Result<TransformerSpec> choose_writer(const ProviderChoice& choice, const RunKeys& keys) {
    switch (choice.transform_provider) {
        case TransformProvider::Claude:
            if (!keys.anthropic) return fail(AppError(AppError::Kind::MissingApiKey, Provider::Anthropic));
            return transformer_spec::Claude{.key = *keys.anthropic};
        case TransformProvider::OpenAi:
            // Testing this one field is enough, since fetch_keys has already copied the general
            // key into it where there was no separate one.
            if (!keys.openai_writing) return fail(AppError(AppError::Kind::MissingApiKey, Provider::OpenAi));
            return transformer_spec::OpenAi{.key = *keys.openai_writing};
        case TransformProvider::Ollama:
            return transformer_spec::Ollama{.base_url = choice.ollama_base_url, .model = choice.ollama_model};
        case TransformProvider::ClaudeCode:
            return transformer_spec::ClaudeCode{};
        case TransformProvider::Local:
            // The path is optional, so this test also guards the dereference in the spec below.
            if (!choice.writer_engine_path) return fail(AppError(AppError::Kind::WriterUnavailable));
            if (!choice.writer_ready) return fail(AppError(AppError::Kind::WriterModelMissing));
            return transformer_spec::Local{.engine = *choice.writer_engine_path, .model = choice.writer_model_path};
    }
    return fail(AppError(AppError::Kind::WriterUnavailable));
}

}  // namespace tolvarin::pipeline

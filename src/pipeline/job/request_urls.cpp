/*
 * Derives from the run's choices which service addresses it will contact, transcription first and
 * the writer second.
 */
#include "pipeline/job/request_urls.h"

namespace tolvarin::pipeline {

std::vector<std::string> request_urls(const ProviderChoice& choice, bool transcribes,
                                      const ServiceEndpoints& endpoints) {
    // An address can appear twice: transcribing and writing both with OpenAi lists
    // endpoints.openai two times. With both done locally the list stays empty.
    std::vector<std::string> urls;
    if (transcribes && choice.transcription == TranscriptionEngine::OpenAi) urls.push_back(endpoints.openai);
    switch (choice.transform_provider) {
        case TransformProvider::Claude:
        case TransformProvider::ClaudeCode: urls.push_back(endpoints.anthropic); break;
        case TransformProvider::OpenAi: urls.push_back(endpoints.openai); break;
        case TransformProvider::Ollama: urls.push_back(choice.ollama_base_url); break;
        case TransformProvider::Local: break;
    }
    return urls;
}

}  // namespace tolvarin::pipeline

#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "app/deps.h"
#include "core/pipeline_state/pipeline_state.h"
#include "fakes/fake_deps.h"
#include "pipeline/engines/default_providers.h"
#include "pipeline/http/curl_http_client.h"
#include "pipeline/net/net_test_helpers.h"
#include "support/fake_anthropic_server.h"
#include "support/fake_openai_server.h"

namespace tolvarin::test {

// The OpenAI and Anthropic services on loopback, for tests that take a
// recording all the way to its documents through the production engines.
struct LoopbackServices {
    FakeOpenAiServer openai{"sk-openai-test-0123456789"};
    FakeAnthropicServer anthropic{"anthropic-test-key-0123456789"};

    // Stores both keys in the fake key store and answers the fake's deps
    // with providers that talk to these services.
    Deps deps(FakeDeps& fake) const {
        EXPECT_TRUE(fake.secrets->set(Provider::OpenAi, "sk-openai-test-0123456789").has_value());
        EXPECT_TRUE(fake.secrets->set(Provider::Anthropic, "anthropic-test-key-0123456789").has_value());
        Deps deps = fake.deps();
        deps.providers = std::make_shared<pipeline::DefaultProviders>(
            std::make_shared<http::BlockingHttpClient>(direct_network()),
            ServiceEndpoints{openai.base_url(), anthropic.base_url(), "http://127.0.0.1:9"}, direct_network());
        return deps;
    }
};

// The last pipeline status the fake sink saw is the end of a job.
inline bool pipeline_ended(const FakeDeps& fake) {
    const auto p = fake.sink->pipelines();
    return !p.empty() && (p.back().stage == PipelineStage::Done || p.back().stage == PipelineStage::Failed);
}

}  // namespace tolvarin::test

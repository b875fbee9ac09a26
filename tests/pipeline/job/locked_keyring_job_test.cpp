// A job whose keys are in the desktop's keyring, locked as the login keyring
// is after a login that did not unlock it: the job's key lookup asks to
// unlock it and waits for the user. Unlocked, the job goes on with the key;
// dismissed, it fails saying the key is in a locked keyring, not that it is
// missing; cut short by the program's end, it records nothing, so the
// recording lists as interrupted, as after any end that cuts a job.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <variant>

#include "core/secrets/secret_store_factory.h"
#include "job_fixture.h"
#include "support/keyring_session.h"
#include "support/stand_in_secret_service.h"

namespace tolvarin::pipeline {
namespace {

using namespace std::chrono_literals;
using test::JobFixture;
using Stage = PipelineStage;

constexpr const char* kLockedKey = "sk-openai-in-the-locked-keyring-1";

TEST(PipelineRunWithALockedKeyring, UsesTheKeyOnceUnlockedOrSaysTheKeyringIsLocked) {
    enum class Answer { Unlock, Dismiss, ProgramEnds };
    for (const Answer answer : {Answer::Unlock, Answer::Dismiss, Answer::ProgramEnds}) {
        const bool unlock = answer == Answer::Unlock;
        SCOPED_TRACE(unlock ? "unlocked" : answer == Answer::Dismiss ? "dismissed" : "the program ends");
        test::KeyringSession bus(test::KeyringSession::Service::None);
        test::StandInSecretService service(bus.address(), test::StandInSecretService::Prompt::LeftOpen,
                                           {{"openai", kLockedKey}, {"anthropic", std::string(test::kAnthropicKey)}});
        JobFixture f;
        test::RecordingLogger logger;
        const secrets::ProcessSecretStore opened = secrets::open_secret_store(
            f.dir / "data" / "keys.json", std::make_shared<logging::KnownSecrets>());
        opened.settle(logger, {});
        f.secret_store = opened.store().get();
        f.write_audio(50);

        auto job = std::async(std::launch::async, [&] { return f.run(); });
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (service.prompts() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        ASSERT_EQ(service.prompts(), 1);
        EXPECT_EQ(job.wait_for(200ms), std::future_status::timeout) << "the job did not wait for the unlock";
        if (answer == Answer::ProgramEnds) {
            opened.cancel();
        } else {
            service.answer_open_prompts(unlock);
        }
        ASSERT_EQ(job.wait_for(30s), std::future_status::ready);
        const Result<void> result = job.get();

        if (unlock) {
            ASSERT_TRUE(result.has_value()) << result.error().display();
            const auto specs = f.providers.transcriber_specs();
            ASSERT_EQ(specs.size(), 1u);
            const auto* spec = std::get_if<transcriber_spec::OpenAi>(&specs[0]);
            ASSERT_NE(spec, nullptr);
            EXPECT_EQ(spec->key, kLockedKey);
            EXPECT_EQ(f.stages().back(), Stage::Done);
        } else if (answer == Answer::Dismiss) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().code(), "key_store_error");
            EXPECT_EQ(result.error().message(), "The API key is in a locked keyring. Unlock the keyring, then try again");
            const auto state = f.state();
            ASSERT_TRUE(state.has_value());
            EXPECT_EQ(state->stage, Stage::Failed);
            EXPECT_EQ(state->error_message, result.error().message());
        } else {
            ASSERT_FALSE(result.has_value());
            const auto state = f.state();
            ASSERT_TRUE(state.has_value());
            EXPECT_NE(state->stage, Stage::Failed) << "the cut job was recorded as failed";
            EXPECT_TRUE(f.stages().empty());
            service.answer_open_prompts(false);
        }
        // The writer's key comes from the keyring that prompt unlocked.
        EXPECT_EQ(service.prompts(), 1);
    }
}

}  // namespace
}  // namespace tolvarin::pipeline

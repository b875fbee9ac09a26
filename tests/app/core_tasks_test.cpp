// The core's own tasks (the look over the library at start, the reports of
// a lost microphone or system sound) run through the spawner the program's
// end waits for: while one is still at work, the end sees it and names it;
// once it is done, the wait ends with nothing left and its work is whole.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/joined_spawner.h"
#include "core_fixture.h"
#include "library/import/import_file.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CoreFixture;

// Holds every call of the sink made off the test's thread until opened,
// or until the gate goes.
class SinkGate {
public:
    explicit SinkGate(test::RecordingEventSink& sink) {
        sink.set_hook([state = state_, test_thread = std::this_thread::get_id()] {
            if (std::this_thread::get_id() == test_thread) return;
            std::unique_lock lock(state->mutex);
            state->opened_changed.wait(lock, [&] { return state->opened; });
        });
    }
    ~SinkGate() { open(); }
    SinkGate(const SinkGate&) = delete;
    SinkGate& operator=(const SinkGate&) = delete;

    void open() {
        std::lock_guard lock(state_->mutex);
        state_->opened = true;
        state_->opened_changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened_changed;
        bool opened = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

audio::Block lost_source_block(float amplitude) {
    audio::Block block(480);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = (i % 2 == 0) ? amplitude : -amplitude;
    return block;
}

bool wait_for_tasks(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(CoreTasks, TheEndWaitsForEachAndNamesOneStillAtWork) {
    struct Case {
        const char* name;
        // Before the core is made: what its start finds.
        std::function<void(CoreFixture&)> before;
        // Once it is made: what sets a task going.
        std::function<void(CoreFixture&)> then;
        // What the task has done once the end's wait is over.
        std::function<bool(CoreFixture&)> done;
    };
    const fs::path cut = fs::path("Inbox") / "20250101-1200";
    const Case cases[] = {
        {"an import cut short, found at the start",
         [&](CoreFixture& f) {
             fs::create_directories(f.root() / cut);
             test::write_file(f.root() / cut / std::string(import::kImportingName), "cut");
         },
         nullptr,
         [&](CoreFixture& f) { return !fs::exists(f.root() / cut) && !f.fake.sink->statuses().empty(); }},
        {"the microphone lost",
         nullptr,
         [](CoreFixture& f) {
             ASSERT_TRUE(f.core->start().has_value());
             ASSERT_TRUE(f.fake.mic->last()->push(lost_source_block(0.2f)));
             f.fake.mic->last()->end_input();
         },
         [](CoreFixture& f) { return !f.core->status().recording && !f.error_codes().empty(); }},
        {"the system sound lost",
         nullptr,
         [](CoreFixture& f) {
             ASSERT_TRUE(f.core->start().has_value());
             ASSERT_TRUE(f.fake.mic->last()->push(lost_source_block(0.2f)));
             f.fake.system->last()->end_input();
         },
         [](CoreFixture& f) { return !f.error_codes().empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        auto tasks = std::make_shared<JoinedSpawner>("core task");
        f.fake.tasks = JoinedSpawner::spawner(tasks);
        SinkGate gate(*f.fake.sink);
        fs::create_directories(f.root());
        if (c.before) c.before(f);
        f.make();
        if (c.then) {
            // The look at the start has found nothing to do.
            ASSERT_TRUE(wait_for_tasks([&] { return tasks->running() == 0; }));
            c.then(f);
            if (HasFatalFailure()) return;
        }

        // The task reports through the sink, which holds it.
        EXPECT_TRUE(wait_for_tasks([&] { return tasks->running() > 0; })) << "the task runs where the end does not see it";
        const auto left = tasks->close_and_wait(0ms);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left.front().what, "core task");

        gate.open();
        EXPECT_TRUE(tasks->close_and_wait(30s).empty());
        EXPECT_TRUE(c.done(f));
        f.fake.spawner.drop_all();
    }
}

}  // namespace
}  // namespace tolvarin

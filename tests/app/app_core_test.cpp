/*
 * Exercises AppCore against fake dependencies: its idle and busy state, its status reports, how it
 * applies the proxy, its background jobs and how searches replace each other. AppCoreAccess
 * reaches the core's inner parts, so a test can put the recorder or the in-flight set into a state
 * directly and then check what the public methods make of it. Results are read back from the
 * fakes: the sink keeps the reports, the network keeps the installed proxy, and the spawner holds
 * jobs until run_all. The tests on locking and waiting use real threads and promises to fix the
 * order of events.
 */
#include "app/app_core.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/folder.h"
#include "fakes/app_core_access.h"
#include "fakes/fake_deps.h"
#include "fakes/memory_secret_store.h"
#include "support/temp_dir.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recording::recorder::Recorder;
using recording::recorder::RecordingStatus;
using test::AppCoreAccess;

// Long enough that only a hang reaches it.
constexpr auto kGenerous = 10s;

class AppCoreTest : public ::testing::Test {
protected:
    AppCoreTest() { fs::create_directories(root); }

    std::shared_ptr<AppCore> make_core() { return AppCore::create(test::memory_settings(root), fake.deps()); }

    // Puts the core's recorder into a running recording of "Inbox", as a
    // start would leave it.
    void start_recording(AppCore& core) {
        // The folder's last part is what a status later gives as its dir, which the report test
        // compares with "20250314-0930".
        const fs::path folder = root / "Inbox" / "20250314-0930";
        fs::create_directories(folder);
        auto [source, control] = test::make_fake_source(48000);
        const Deps& deps = AppCoreAccess::deps(core);
        Result<void> started = AppCoreAccess::recorder(core).with_locked([&](Recorder& recorder) {
            return recorder.start(atomic::Folder::open(folder).value(), "Inbox", RecordingType::Meeting,
                                  std::move(source), deps.encoder);
        });
        // A fatal assertion returns from this helper only; the calling test goes on and fails at
        // its own checks.
        ASSERT_TRUE(started.has_value()) << started.error().display();
    }

    static void stop_recording(AppCore& core) {
        Result<fs::path> stopped = AppCoreAccess::recorder(core).with_locked([](Recorder& r) { return r.stop(); });
        ASSERT_TRUE(stopped.has_value()) << stopped.error().display();
    }

    // The order of these members matters: root and fake are built from dir, and the temporary
    // folder is destroyed after both.
    test::TempDir dir;
    fs::path root = dir / "Library";
    test::FakeDeps fake{dir / "data"};
};

TEST_F(AppCoreTest, NewCoreIsIdleAndKnowsItself) {
    auto core = make_core();
    // The core keeps a weak reference to itself; it has to lead back to the very object that
    // create returned.
    EXPECT_EQ(AppCoreAccess::me(*core).lock(), core);
    EXPECT_EQ(core->status(), RecordingStatus{});
    EXPECT_EQ(core->settings().root, root);
    EXPECT_FALSE(core->is_busy());
    EXPECT_FALSE(AppCoreAccess::starting(*core).load());
    EXPECT_FALSE(AppCoreAccess::screenshot_busy(*core).load());
    EXPECT_TRUE(AppCoreAccess::started_recording(*core).with_locked([](const auto& p) { return !p; }));
    EXPECT_TRUE(AppCoreAccess::ticker(*core).with_locked([](const auto& t) { return !t; }));
    EXPECT_TRUE(AppCoreAccess::import_offers(*core).with_locked([](const auto& o) { return o.empty(); }));
    EXPECT_TRUE(fake.sink->calls().empty());  // creating reports nothing
}

TEST_F(AppCoreTest, IsBusyWhileRecordingOrWhileAJobIsInFlight) {
    // The four rows cover both inputs in full, so busy is checked as "recording or a job in
    // flight" and not as either alone.
    struct Case {
        const char* name;
        bool recording;
        bool job_in_flight;
        bool busy;
    };
    const Case cases[] = {
        {"idle", false, false, false},
        {"recording", true, false, true},
        {"a job in flight", false, true, true},
        {"recording with a job in flight", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new core for each row, so that no recording or job is carried over from the row
        // before.
        auto core = make_core();
        const fs::path job_folder = root / "Work" / "20250313-1500";
        if (c.recording) start_recording(*core);
        if (c.job_in_flight) {
            // The folder is put into the set by hand; no job runs, which shows that the set's
            // content alone makes the core busy.
            AppCoreAccess::in_flight(*core).with_locked([&](InFlightSet& set) { set.insert(job_folder); });
        }

        EXPECT_EQ(core->is_busy(), c.busy);

        // Busy ends with the recording and the last job.
        if (c.recording) stop_recording(*core);
        // Done for the rows without a job too, where there is nothing to remove.
        AppCoreAccess::in_flight(*core).with_locked([&](InFlightSet& set) { set.erase(job_folder); });
        EXPECT_FALSE(core->is_busy());
    }
}

TEST_F(AppCoreTest, ReportSendsTheRecordersStatusWithTheSettings) {
    auto core = make_core();
    start_recording(*core);

    core->report();

    const auto reports = fake.sink->statuses();
    // Exactly one: starting through the recorder itself has reported nothing, so the entry comes
    // from the report call above.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].status.recording);
    EXPECT_EQ(reports[0].status.project, "Inbox");
    EXPECT_EQ(reports[0].status.kind, RecordingType::Meeting);
    EXPECT_EQ(reports[0].status.dir, "20250314-0930");
    EXPECT_EQ(reports[0].settings, core->settings());
    stop_recording(*core);
}

TEST_F(AppCoreTest, ReportAfterAFailedOperationSendsTheUnchangedState) {
    auto core = make_core();
    // A copy taken before the refused change, to compare with what report sends at the end.
    const Settings before = core->settings();

    // A start whose source refuses to run leaves the recorder idle...
    auto [source, control] = test::make_fake_source(48000);
    control->fail_start_with(AppError(AppError::Kind::MicUnavailable, "gone"));
    const Deps& deps = AppCoreAccess::deps(*core);
    Result<void> started = AppCoreAccess::recorder(*core).with_locked([&](Recorder& recorder) {
        return recorder.start(atomic::Folder::open(root).value(), "Inbox", RecordingType::Prompt, std::move(source),
                              deps.encoder);
    });
    ASSERT_FALSE(started.has_value());
    // ...and a refused settings change leaves the settings alone.
    Result<void> saved = AppCoreAccess::settings(*core).with_locked([](SettingsStore& store) {
        // The slashes make the store refuse the project name. The change is made inside the update
        // function, so the check at the end also shows that a refused edit does not stay behind.
        return store.update([](Settings& s) { s.last_project = "no/slashes"; });
    });
    ASSERT_FALSE(saved.has_value());

    core->report();

    const auto reports = fake.sink->statuses();
    ASSERT_EQ(reports.size(), 1u);
    // Equal to a default status, so nothing of the failed start, neither the project nor the kind,
    // is left in the recorder.
    EXPECT_EQ(reports[0].status, RecordingStatus{});
    EXPECT_EQ(reports[0].settings, before);
}

TEST_F(AppCoreTest, ReportHoldsNoLockWhileTheSinkRuns) {
    auto core = make_core();
    start_recording(*core);
    // Recording and a job in flight together, so is_busy has both a recorder and a set to look at.
    AppCoreAccess::in_flight(*core).with_locked([&](InFlightSet& set) { set.insert(root / "Inbox" / "x"); });

    // The sink reads the core from another thread, as the shell's sink does
    // through the quick-record controller. Were report holding a lock, the
    // reader would wait until the sink returned and miss the deadline.
    std::vector<bool> reader_got_through;
    // Kept past the hook: a reader stuck behind report's lock can only finish
    // once report has returned.
    std::vector<std::future<bool>> readers;
    fake.sink->set_hook([&] {
        // It has to be another thread: a read on the sink's own thread would not show whether
        // others are kept waiting.
        auto reader = std::async(std::launch::async, [&core] {
            (void)core->status();
            (void)core->settings();
            return core->is_busy();
        });
        reader_got_through.push_back(reader.wait_for(kGenerous) == std::future_status::ready);
        // A future from std::async waits in its destructor. Dropped at the end of the hook, it
        // would block the sink on a reader that is itself waiting for report, and the test would
        // hang and not fail.
        readers.push_back(std::move(reader));
    });

    core->report();

    // One element also says that the sink ran once for the one report.
    EXPECT_EQ(reader_got_through, std::vector<bool>{true});
    for (auto& reader : readers) EXPECT_TRUE(reader.get());
    // The hook refers to locals of this test, so it is taken out before they go.
    fake.sink->set_hook(nullptr);
    stop_recording(*core);
}

TEST_F(AppCoreTest, ApplyProxyInstallsTheSavedProxyAndTheStoredPassword) {
    // A key store whose every read fails, as a locked keyring would.
    class UnreadableSecretStore final : public secrets::SecretStore {
    public:
        Result<std::optional<std::string>> get(Provider) const override { return fail(error()); }
        Result<void> set(Provider, std::string_view) override { return fail(error()); }
        Result<void> clear(Provider) override { return fail(error()); }
        Result<std::optional<std::string>> proxy_password() const override { return fail(error()); }
        Result<void> set_proxy_password(std::optional<std::string_view>) override { return fail(error()); }
        Result<void> unlock() const override { return fail(error()); }

    private:
        static AppError error() { return AppError(AppError::Kind::KeyStore, "locked"); }
    };

    // installed_password is what the network should end up with, and it can differ from what the
    // store holds. The other fields are saved settings that must arrive unchanged.
    struct Case {
        const char* name;
        proxy::ProxyMode mode;
        const char* url;
        const char* username;
        const char* bypass;
        std::optional<std::string> stored_password;
        bool key_store_unreadable;
        std::optional<std::string> installed_password;
    };
    const Case cases[] = {
        {"manual proxy with its stored password", proxy::ProxyMode::Manual, "http://proxy.lan:3128", "ana",
         "*.corp, 10.0.0.0/8", "s3cret", false, "s3cret"},
        {"no password stored", proxy::ProxyMode::Manual, "socks5://10.1.1.1:1080", "ana", "", std::nullopt, false,
         std::nullopt},
        {"a key store that cannot be read counts as no password", proxy::ProxyMode::Manual, "http://proxy.lan:3128",
         "ana", "", std::nullopt, true, std::nullopt},
        {"system mode keeps the saved fields too", proxy::ProxyMode::System, "", "", "localhost", "kept", false,
         "kept"},
        {"no proxy", proxy::ProxyMode::None, "http://proxy.lan:3128", "", "", std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fake of its own for each row, so the configuration compared below was installed by
        // this row's core.
        test::FakeDeps deps_fake(dir / "data");
        Deps deps = deps_fake.deps();
        if (c.key_store_unreadable) {
            deps.secrets = std::make_shared<UnreadableSecretStore>();
        } else if (c.stored_password) {
            // Stored before the core exists, because creating the core is what reads it; nothing
            // here calls apply_proxy again.
            ASSERT_TRUE(deps_fake.secrets->set_proxy_password(*c.stored_password).has_value());
        }
        Settings settings;
        settings.root = root;
        settings.proxy_mode = c.mode;
        settings.proxy_url = c.url;
        settings.proxy_username = c.username;
        settings.proxy_bypass = c.bypass;

        // Creating the core applies them.
        auto core = AppCore::create(SettingsStore(settings), std::move(deps));

        const proxy::ProxyConfig expected{
            .url = c.url,
            .username = c.username,
            .bypass = c.bypass,
            .password = c.installed_password,
            .mode = c.mode,
        };
        // Compared as a whole, so a field dropped for some mode shows up: the system row still
        // expects the password "kept", and the row with mode None still expects its url.
        EXPECT_EQ(deps_fake.network->config(), expected);
    }
}

// The proxy password is kept in a keyring that loaded locked. Neither the
// start nor the Network page's status asks to unlock it (the status counts
// it as set); work the user starts that goes through the manual proxy with
// a user name asks, and once unlocked the password is in force.
TEST_F(AppCoreTest, AProxyPasswordBehindTheKeyringsLockIsAskedForOnlyByWorkThatUsesIt) {
    // user_unlocks is how the prompt would be answered, asked is how many unlock requests are
    // expected, and installed is the password in force after the download call.
    struct Case {
        const char* name;
        proxy::ProxyMode mode;
        const char* username;
        bool user_unlocks;
        int asked;
        std::optional<std::string> installed;
    };
    const Case cases[] = {
        {"manual proxy with a user name, unlocked", proxy::ProxyMode::Manual, "ana", true, 1, "s3cret"},
        {"manual proxy with a user name, dismissed", proxy::ProxyMode::Manual, "ana", false, 1, std::nullopt},
        {"manual proxy without a user name", proxy::ProxyMode::Manual, "", true, 0, std::nullopt},
        {"system proxy", proxy::ProxyMode::System, "ana", true, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeDeps deps_fake(dir / "data");
        ASSERT_TRUE(deps_fake.secrets->set_proxy_password("s3cret").has_value());
        // Locked once the password is in, so the store has one that cannot be read yet. The
        // argument settles in advance whether a later unlock succeeds.
        deps_fake.secrets->lock(c.user_unlocks);
        Settings settings;
        settings.root = root;
        settings.proxy_mode = c.mode;
        settings.proxy_url = "http://proxy.lan:3128";
        settings.proxy_username = c.username;
        auto core = AppCore::create(SettingsStore(settings), deps_fake.deps());

        EXPECT_TRUE(core->proxy_status().password_set);
        // Applying again after the start must not ask either; the count of 0 below covers both
        // creation and this call.
        core->apply_proxy();
        EXPECT_EQ(deps_fake.secrets->unlocks_asked(), 0);
        EXPECT_EQ(deps_fake.network->config().password, std::nullopt);

        (void)core->download_whisper_model();
        // The download's own result plays no part. The last two rows would have the prompt
        // answered, yet expect 0 requests, so what decides is the mode and the user name and not
        // the state of the keyring.
        EXPECT_EQ(deps_fake.secrets->unlocks_asked(), c.asked);
        EXPECT_EQ(deps_fake.network->config().password, c.installed);
    }
}

// Goes from no password to one and back to none. The last step matters most: a value remembered
// from the earlier call would show there as "changed".
TEST_F(AppCoreTest, ApplyProxyReadsThePasswordAfresh) {
    auto core = make_core();
    EXPECT_EQ(fake.network->config().password, std::nullopt);

    ASSERT_TRUE(fake.secrets->set_proxy_password("changed").has_value());
    core->apply_proxy();
    EXPECT_EQ(fake.network->config().password, "changed");

    ASSERT_TRUE(fake.secrets->set_proxy_password(std::nullopt).has_value());
    core->apply_proxy();
    EXPECT_EQ(fake.network->config().password, std::nullopt);
}

// The keyring's part of the start applies the proxy and waits for the
// password (behind the keyring's unlock prompt, say) while the user saves
// another proxy: the proxy in force afterwards is the one the user saved,
// not the settings the start had before its wait.
TEST_F(AppCoreTest, ApplyProxyThatWaitsOnThePasswordKeepsALaterProxyChange) {
    // Its first proxy-password read waits until the test lets it go.
    class HeldPasswordStore final : public secrets::SecretStore {
    public:
        test::MemorySecretStore held;
        // Mutable because the read that fulfils it is const. It can be fulfilled only once, which
        // the read counter sees to.
        mutable std::promise<void> first_read;
        std::promise<void> release;

        Result<std::optional<std::string>> get(Provider p) const override { return held.get(p); }
        Result<void> set(Provider p, std::string_view key) override { return held.set(p, key); }
        Result<void> clear(Provider p) override { return held.clear(p); }
        Result<std::optional<std::string>> proxy_password() const override {
            // fetch_add returns the count before the call, so only the first reader gets 0 and
            // waits. Later reads, such as one made while the new proxy is saved, must pass or
            // nobody would reach the release.
            if (reads_.fetch_add(1) == 0) {
                // Read before the wait on purpose: the held call returns the old answer, no
                // password, although "new-password" has been stored in the meantime.
                auto password = held.proxy_password();
                first_read.set_value();
                released_.wait();
                return password;
            }
            return held.proxy_password();
        }
        Result<void> set_proxy_password(std::optional<std::string_view> password) override {
            return held.set_proxy_password(password);
        }
        Result<void> unlock() const override { return held.unlock(); }

    private:
        mutable std::atomic<int> reads_{0};
        // Initialised from release, which therefore has to be declared above it.
        std::shared_future<void> released_ = release.get_future().share();
    };

    auto store = std::make_shared<HeldPasswordStore>();
    Deps deps = fake.deps();
    deps.secrets = store;
    // Creating the core reads keys.json alone, as the program does.
    deps.start_secrets = std::make_shared<test::MemorySecretStore>();
    // Creation must not use up the held first read. It would block this thread, and this thread is
    // the one that releases it.
    auto core = AppCore::create(test::memory_settings(root), std::move(deps));

    auto start = std::async(std::launch::async, [&] { core->apply_proxy(); });
    // Goes on only once the other thread is inside its password read, so the proxy change below
    // surely falls within the wait.
    store->first_read.get_future().wait();
    const proxy::ProxyInput input{.mode = proxy::ProxyMode::Manual,
                                  .url = "http://proxy.example.com:3128",
                                  .username = "ana",
                                  .password = "new-password",
                                  .bypass = ""};
    // Has to finish while the first read is still held. If apply_proxy kept a lock that set_proxy
    // needs across that read, the test would hang here.
    ASSERT_TRUE(core->set_proxy(input).has_value());
    store->release.set_value();
    // Waits for the late apply_proxy to finish, so the configuration read next is the final one.
    // Had it used the settings from before its wait, it would put the old mode and no password
    // back.
    start.get();

    const proxy::ProxyConfig config = fake.network->config();
    EXPECT_EQ(config.mode, proxy::ProxyMode::Manual);
    EXPECT_EQ(config.url, "http://proxy.example.com:3128");
    EXPECT_EQ(config.username, "ana");
    EXPECT_EQ(config.password, "new-password");
}

// Sets a flag when destroyed, to see when a job's captures go.
struct DestroyFlag {
    // Shared, so the test can still read the flag after the object that set it is gone.
    std::shared_ptr<bool> destroyed = std::make_shared<bool>(false);
    DestroyFlag() = default;
    // Leaves the source without a pointer, so destroying a moved-from object sets nothing.
    // Otherwise the flag would be set as soon as the object had been moved into a job. Declaring
    // it also rules out copies, which would set the flag early in the same way.
    DestroyFlag(DestroyFlag&& other) noexcept : destroyed(std::move(other.destroyed)) {}
    ~DestroyFlag() {
        if (destroyed) *destroyed = true;
    }
};

TEST_F(AppCoreTest, AJobRunsWithTheCoreWhileItExists) {
    auto core = make_core();
    AppCore* seen = nullptr;
    ASSERT_TRUE(AppCoreAccess::spawn_with_core(*core, [&](AppCore& c) { seen = &c; }).has_value());
    EXPECT_EQ(seen, nullptr);  // handed over, not run in place

    // The fake spawner has kept the job until now; the number is how many it ran.
    EXPECT_EQ(fake.spawner.run_all(), 1u);
    EXPECT_EQ(seen, core.get());
}

TEST_F(AppCoreTest, AThreadHoldingOnlyTheWeakReferenceDoesNothingOnceTheCoreIsGone) {
    // Real threads, held back until the test lets them go.
    std::promise<void> go;
    // Shared so that each thread can hold its own copy of the gate.
    std::shared_future<void> gate = go.get_future().share();
    std::vector<std::thread> threads;
    // Set before make_core, which takes the dependencies from the fake.
    fake.spawn = [&threads, gate](Job job) -> Result<void> {
        // The lambda is mutable so that the job it owns can be run as a non-const object. The job
        // belongs to the thread and is destroyed with it.
        threads.emplace_back([gate, job = std::move(job)]() mutable {
            gate.wait();
            job();
        });
        return {};
    };
    auto core = make_core();
    const std::weak_ptr<AppCore> weak = core;
    std::atomic<bool> ran{false};
    DestroyFlag flag;
    // Copied before the flag is moved into the work, since the move empties flag.destroyed.
    auto destroyed = flag.destroyed;
    ASSERT_TRUE(AppCoreAccess::spawn_with_core(*core, [&ran, flag = std::move(flag)](AppCore&) {
                    ran = true;
                }).has_value());

    // Drops the last strong reference while the thread still stands at the gate. Opening the gate
    // first would let the work run with a living core.
    core.reset();
    EXPECT_TRUE(weak.expired());  // the waiting thread did not keep the core alive
    go.set_value();
    // Joining also orders the thread's writes before the checks below, which the plain bool behind
    // destroyed needs.
    for (std::thread& t : threads) t.join();

    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(*destroyed);  // what the work captured went with the thread
}

TEST_F(AppCoreTest, NoThreadForAJobIsAnErrorAndTheWorkIsDroppedUnrun) {
    auto core = make_core();
    // From here on the spawner refuses jobs, so spawn_with_core has to pass the failure on and let
    // go of the work it was given.
    fake.spawner.fail_spawns(true);
    bool ran = false;
    DestroyFlag flag;
    auto destroyed = flag.destroyed;

    Result<void> spawned =
        AppCoreAccess::spawn_with_core(*core, [&ran, flag = std::move(flag)](AppCore&) { ran = true; });

    ASSERT_FALSE(spawned.has_value());
    EXPECT_EQ(spawned.error().code(), "io_error");
    EXPECT_EQ(spawned.error().message(), "failed to spawn thread");
    EXPECT_TRUE(*destroyed);  // before the call returned, so a guard in it has already let go
    // Nothing was queued in spite of the error, so the work cannot turn up later.
    EXPECT_EQ(fake.spawner.run_all(), 0u);
    EXPECT_FALSE(ran);
}

TEST_F(AppCoreTest, ANewerSearchStopsTheOlderOne) {
    auto core = make_core();
    // What begin_search returns is a question a search can ask again and again: false while it is
    // the newest, true once another has begun.
    const SearchStop first = AppCoreAccess::begin_search(*core);
    EXPECT_FALSE(first());

    const SearchStop second = AppCoreAccess::begin_search(*core);
    EXPECT_TRUE(first());
    EXPECT_FALSE(second());

    const SearchStop third = AppCoreAccess::begin_search(*core);
    // Asked again after the third begins: a search that was stopped stays stopped, and does not
    // merely trail the newest by one.
    EXPECT_TRUE(first());
    EXPECT_TRUE(second());
    EXPECT_FALSE(third());
}

TEST_F(AppCoreTest, ARunningSearchSeesANewerOneBegin) {
    auto core = make_core();
    const SearchStop running = AppCoreAccess::begin_search(*core);
    std::atomic<bool> give_up{false};  // so a scan that is never told to stop still ends the test
    // The scan polls the same stop object from another thread, so the change has to become visible
    // there without the scan being started anew.
    auto scan = std::async(std::launch::async, [&] {
        while (!running() && !give_up) std::this_thread::yield();  // one check per file
    });
    // Still running after a short wait, so it is the search begun next that ends it and not a stop
    // that was true from the outset.
    EXPECT_EQ(scan.wait_for(20ms), std::future_status::timeout);

    (void)AppCoreAccess::begin_search(*core);
    EXPECT_EQ(scan.wait_for(kGenerous), std::future_status::ready);
    // The future waits for its thread when destroyed, so the loop needs this way out if the check
    // above has failed.
    give_up = true;
}

}  // namespace
}  // namespace tolvarin

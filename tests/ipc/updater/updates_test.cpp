/*
 * Walks the updater through its states: Idle, Checking, then UpToDate, Available or Failed, and on
 * through Downloading to Ready and the install. A test scripts the back-end's answers, calls
 * Updates, then compares the returned status, the events sent and the back-end's counters.
 * Overlapping calls are made repeatable by holding the back-end inside a request, waiting until
 * the other thread is there, acting, and only then releasing and joining it. The last tests cover
 * cancel, which drops running work but keeps a package that is already ready.
 */
#include "ipc/updater/updates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/scripted_update_backend.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;
using ipc::UpdateState;
using ipc::UpdateStatus;
using updater::UpdateOffer;

const UpdateOffer kOffer{"1.4.0", "https://updates.example/p", "sig"};

// Updates over a scripted back-end, with a clock the test steps and every
// "update-status" event kept.
struct UpdatesTest : ::testing::Test {
    // The members used by the callbacks are declared before `updates`: members are built in this
    // order and destroyed in reverse, so the callbacks never see one that is gone.
    std::shared_ptr<ScriptedUpdateBackend> backend = std::make_shared<ScriptedUpdateBackend>();
    // Guards `events` and `clock`, since some tests call check or download from a second thread
    // and the callbacks then run there.
    std::mutex mutex;
    std::vector<UpdateStatus> events;
    // Stands still unless moved, so by default no time passes during a download and no progress
    // report falls due.
    std::chrono::steady_clock::time_point clock{};
    // How many checks and downloads the back-end had seen each time the
    // hook before requests ran.
    std::vector<std::pair<int, int>> before_requests;
    updater::Updates updates{backend, updater::UpdatesConfig{
                                          .current = "1.3.0",
                                          .emit = [this](const UpdateStatus& s) {
                                              std::lock_guard lock(mutex);
                                              events.push_back(s);
                                          },
                                          .now = [this] {
                                              std::lock_guard lock(mutex);
                                              return clock;
                                          },
                                          .before_requests =
                                              [this] {
                                                  // Records the counters as they are before the
                                                  // request goes out: {1, 0} means that one check was
                                                  // made and no download yet.
                                                  before_requests.emplace_back(backend->checks, backend->downloads);
                                              },
                                      }};

    void step(std::chrono::milliseconds by) {
        std::lock_guard lock(mutex);
        clock += by;
    }
    // Reduces the events to their states, copied under the lock so that the caller can compare
    // them without holding it.
    std::vector<UpdateState> states() {
        std::lock_guard lock(mutex);
        std::vector<UpdateState> out;
        for (const UpdateStatus& s : events) out.push_back(s.state);
        return out;
    }
    void clear_events() {
        std::lock_guard lock(mutex);
        events.clear();
    }
    // Brings `updates` to Available with version 1.4.0 and drops the events of getting there, so a
    // test sees only its own. This is the back-end's first check, which is why later tests expect
    // `checks` to be 1 without checking themselves.
    void offer() {
        backend->set([](auto& s) { s.check = std::optional<UpdateOffer>{kOffer}; });
        ASSERT_EQ(updates.check().value().state, UpdateState::Available);
        clear_events();
    }
};

TEST_F(UpdatesTest, StartsIdleWithTheRunningVersion) {
    const UpdateStatus s = updates.status();
    EXPECT_EQ(s.current, "1.3.0");
    EXPECT_EQ(s.state, UpdateState::Idle);
    EXPECT_EQ(s.version, std::nullopt);
    EXPECT_EQ(s.received, 0u);
}

// Each outcome sends exactly two events, Checking and the final state, and the last event equals
// what status() answers afterwards.
TEST_F(UpdatesTest, CheckEndsUpToDateAvailableOrFailed) {
    struct Case {
        const char* name;
        ScriptedUpdateBackend::CheckAnswer answer;
        UpdateState state;
        std::optional<std::string> version;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"nothing newer", std::optional<UpdateOffer>{}, UpdateState::UpToDate, std::nullopt, std::nullopt},
        {"newer version", std::optional<UpdateOffer>{kOffer}, UpdateState::Available, "1.4.0", std::nullopt},
        {"host unreachable", std::unexpected(std::string("Could not resolve host")), UpdateState::Failed, std::nullopt,
         "Could not update Tolvarin: Could not resolve host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<ScriptedUpdateBackend>();
        backend->set([&](auto& s) { s.check = c.answer; });
        std::vector<UpdateStatus> seen;
        // A new Updates for each case, so no version or error carries over from the one before.
        // `seen` needs no lock because everything here runs on one thread.
        updater::Updates fresh{backend, {.current = "1.3.0", .emit = [&](const UpdateStatus& s) { seen.push_back(s); }}};

        Result<UpdateStatus> answer = fresh.check();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].state, UpdateState::Checking);
        EXPECT_EQ(seen[1], fresh.status());
        EXPECT_EQ(fresh.status().state, c.state);
        EXPECT_EQ(fresh.status().version, c.version);
        EXPECT_EQ(fresh.status().error, c.error);
        // A failure is told twice with the same text, in the status and in the returned error. The
        // back-end's "Could not resolve host" gets "Could not update Tolvarin: " in front in both.
        if (c.error) {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().code(), "update_failed");
            EXPECT_EQ(answer.error().message(), *c.error);
        } else {
            EXPECT_EQ(answer.value(), fresh.status());
        }
    }
}

// The offer sets a version and the failed check sets an error, so anything left over from either
// would show in the third status.
TEST_F(UpdatesTest, CheckingClearsTheEarlierErrorAndAFoundNothingClearsTheVersion) {
    offer();
    backend->set([](auto& s) { s.check = std::unexpected(std::string("offline")); });
    ASSERT_FALSE(updates.check().has_value());
    backend->set([](auto& s) { s.check = std::optional<UpdateOffer>{}; });
    const UpdateStatus s = updates.check().value();
    EXPECT_EQ(s.state, UpdateState::UpToDate);
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_EQ(s.version, std::nullopt);
}

// The refusal goes to the caller alone: the state stays Idle instead of turning Failed, and no
// event is sent.
TEST_F(UpdatesTest, DownloadWithoutAnOfferFailsAndChangesNothing) {
    Result<UpdateStatus> answer = updates.download();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message(), "Could not update Tolvarin: No update to download; check for updates first");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(updates.status().state, UpdateState::Idle);
}

TEST_F(UpdatesTest, DownloadFromAvailableEndsReadyWithTheExactCount) {
    offer();
    // Two chunks of 3 and 4 bytes add up to the announced total of 7, the count expected at the
    // end.
    backend->set([](auto& s) {
        s.chunks = {3, 4};
        s.total = 7;
    });
    const UpdateStatus s = updates.download().value();
    EXPECT_EQ(s.state, UpdateState::Ready);
    EXPECT_EQ(s.version, "1.4.0");
    EXPECT_EQ(s.received, 7u);
    EXPECT_EQ(s.total, 7u);
    // Within 200 ms: only the start and the end are sent.
    EXPECT_EQ(states(), (std::vector{UpdateState::Downloading, UpdateState::Ready}));
}

// Once Ready, both calls answer from the state. The single check counted comes from offer() and
// the single download from the first call.
TEST_F(UpdatesTest, ReadyStaysReadyForChecksAndDownloads) {
    offer();
    ASSERT_EQ(updates.download().value().state, UpdateState::Ready);
    clear_events();
    EXPECT_EQ(updates.check().value().state, UpdateState::Ready);
    EXPECT_EQ(updates.download().value().state, UpdateState::Ready);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(backend->checks, 1);
    EXPECT_EQ(backend->downloads, 1);
}

// The hook (the proxy password the keyring holds now) runs just before a
// check or a download sends, and not for one answered from the state.
TEST_F(UpdatesTest, TheHookBeforeRequestsRunsOnlyBeforeACheckOrDownloadSends) {
    offer();
    ASSERT_EQ(updates.download().value().state, UpdateState::Ready);
    ASSERT_EQ(updates.check().value().state, UpdateState::Ready);
    // The check in offer() gives {0, 0} and the download {1, 0}. The last check is answered from
    // Ready and adds no third pair.
    EXPECT_EQ(before_requests, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
}

// A failed download keeps its offer, so download() may be called again straight from Failed, with
// no new check between.
TEST_F(UpdatesTest, AFailedDownloadCanBeDownloadedAgain) {
    offer();
    backend->set([](auto& s) { s.package = std::unexpected(std::string("the package's signature does not match")); });
    Result<UpdateStatus> failed = updates.download();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(updates.status().state, UpdateState::Failed);
    EXPECT_EQ(updates.status().error, "Could not update Tolvarin: the package's signature does not match");

    backend->set([](auto& s) { s.package = std::string("good"); });
    EXPECT_EQ(updates.download().value().state, UpdateState::Ready);
    // The failed attempt counts too, and `offers` shows that both attempts asked for the same
    // version.
    EXPECT_EQ(backend->downloads, 2);
    EXPECT_EQ(backend->offers, (std::vector<std::string>{"1.4.0", "1.4.0"}));
}

// Failed after a check is not the same as Failed after a download: here a download is not retried,
// although 1.4.0 had been offered before.
TEST_F(UpdatesTest, AFailedCheckDoesNotStartADownloadOfTheOldOffer) {
    offer();
    backend->set([](auto& s) { s.check = std::unexpected(std::string("offline")); });
    ASSERT_FALSE(updates.check().has_value());
    clear_events();
    // The answer is a value that carries the Failed status, not an error, and neither an event nor
    // a transfer follows.
    EXPECT_EQ(updates.download().value().state, UpdateState::Failed);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(backend->downloads, 0);
}

TEST_F(UpdatesTest, TwoDownloadsAtOnceRunOneTransferAndACheckWaitsItOut) {
    offer();
    // Held before the thread starts; otherwise the download could finish before the second call is
    // made.
    backend->set([](auto& s) { s.hold_download = true; });
    // Up to the join the test uses EXPECT, not ASSERT: an early return would destroy a joinable
    // thread, which ends the program.
    std::thread first([&] { EXPECT_EQ(updates.download().value().state, UpdateState::Ready); });
    backend->wait_in_download();
    clear_events();

    // Both answer the running download at once, without an event.
    EXPECT_EQ(updates.download().value().state, UpdateState::Downloading);
    EXPECT_EQ(updates.check().value().state, UpdateState::Downloading);
    EXPECT_TRUE(events.empty());

    backend->set([](auto& s) { s.hold_download = false; });
    // The join comes before the counters are read, so that the first download has surely ended.
    first.join();
    EXPECT_EQ(backend->downloads, 1);
    EXPECT_EQ(backend->checks, 1);
}

// The second check gets the value Checking at once, and the host is asked a single time.
TEST_F(UpdatesTest, ASecondCheckWhileOneRunsAnswersCheckingWithoutAskingTheHost) {
    backend->set([](auto& s) {
        s.check = std::optional<UpdateOffer>{kOffer};
        s.hold_check = true;
    });
    std::thread first([&] { EXPECT_EQ(updates.check().value().state, UpdateState::Available); });
    backend->wait_in_check();
    clear_events();

    EXPECT_EQ(updates.check().value().state, UpdateState::Checking);
    // While the first check still runs no offer is known, so a download is refused as it is from
    // Idle, not answered with Checking.
    EXPECT_EQ(updates.download().error().message(),
              "Could not update Tolvarin: No update to download; check for updates first");
    EXPECT_TRUE(events.empty());

    backend->set([](auto& s) { s.hold_check = false; });
    first.join();
    EXPECT_EQ(backend->checks, 1);
}

// The clock starts at 0 and moves 50 ms before each chunk of 10 bytes. The fourth chunk lands at
// 200 ms and reports 40, the eighth at 400 ms reports 80, and so on to the twentieth at 1000 ms
// with 200. The chunks between send nothing.
TEST_F(UpdatesTest, ProgressIsSentAtMostEvery200Ms) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> total;
    };
    for (const Case c : {Case{"with a length", 200u}, Case{"without a length", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<ScriptedUpdateBackend>();
        std::vector<UpdateStatus> seen;
        std::chrono::steady_clock::time_point now{};
        updater::Updates fresh{backend, {.current = "1.3.0",
                                         .emit = [&](const UpdateStatus& s) { seen.push_back(s); },
                                         .now = [&] { return now; }}};
        backend->set([&](auto& s) {
            s.check = std::optional<UpdateOffer>{kOffer};
            // A chunk every 50 ms for one second.
            s.chunks = std::vector<std::uint64_t>(20, 10);
            s.total = c.total;
            s.before_chunk = [&] { now += 50ms; };
        });
        ASSERT_TRUE(fresh.check().has_value());
        seen.clear();
        ASSERT_TRUE(fresh.download().has_value());

        ASSERT_EQ(seen.size(), 7u);  // downloading, five progress reports, ready
        EXPECT_EQ(seen.front().state, UpdateState::Downloading);
        std::vector<std::uint64_t> received;
        // Skips the first and last events, the start and Ready, and leaves the five progress
        // reports.
        for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
            EXPECT_EQ(seen[i].state, UpdateState::Downloading);
            // Without a length the total stays empty in every report; it is not filled in from the
            // bytes received.
            EXPECT_EQ(seen[i].total, c.total);
            received.push_back(seen[i].received);
        }
        EXPECT_EQ(received, (std::vector<std::uint64_t>{40, 80, 120, 160, 200}));
        EXPECT_EQ(seen.back().state, UpdateState::Ready);
        EXPECT_EQ(seen.back().received, 200u);
    }
}

// Each case ends in an error, with no restart and the state as it was before the call.
TEST_F(UpdatesTest, InstallNowAnswersBusyNotReadyOrTheBackEndsError) {
    struct Case {
        const char* name;
        bool ready;
        bool busy;
        updater::BackendResult<void> install;
        std::string code;
        std::string message;
        int installs;
    };
    // In the first row the package is ready and only the running job stands in the way, so the
    // back-end is not asked to install. The last row does reach the back-end, hence its count of
    // 1.
    const Case cases[] = {
        {"busy", true, true, {}, "update_busy",
         "Finish or stop the recording and wait until it is processed, then restart to update", 0},
        {"not downloaded", false, false, {}, "update_failed", "Could not update Tolvarin: No update has been downloaded",
         0},
        {"install fails", true, false, std::unexpected(std::string("the folder is read-only")), "update_failed",
         "Could not update Tolvarin: the folder is read-only", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<ScriptedUpdateBackend>();
        updater::Updates fresh{backend, {.current = "1.3.0", .emit = {}}};
        backend->set([&](auto& s) {
            // The offer is the same in every case; whether the package is ready depends only on
            // the download below.
            s.check = std::optional<UpdateOffer>{kOffer};
            s.install = c.install;
        });
        ASSERT_TRUE(fresh.check().has_value());
        if (c.ready) {
            ASSERT_TRUE(fresh.download().has_value());
        }
        const UpdateState before = fresh.status().state;

        Result<void> answer = fresh.install_now(c.busy);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().code(), c.code);
        EXPECT_EQ(answer.error().message(), c.message);
        // Counts attempts, not successes: the install that fails is recorded as well.
        EXPECT_EQ(static_cast<int>(backend->installed.size()), c.installs);
        EXPECT_EQ(backend->restarts, 0);
        // A failed install leaves Ready in place and does not turn the state to Failed.
        EXPECT_EQ(fresh.status().state, before);
    }
}

// The bytes handed to the installer are those the download gave, and the single restart goes with
// an install that succeeded.
TEST_F(UpdatesTest, InstallNowInstallsTheVerifiedBytesThenRestarts) {
    offer();
    backend->set([](auto& s) { s.package = std::string("new program"); });
    ASSERT_TRUE(updates.download().has_value());
    EXPECT_TRUE(updates.install_now(false).has_value());
    EXPECT_EQ(backend->installed, std::vector<std::string>{"new program"});
    EXPECT_EQ(backend->restarts, 1);
}

// The same call is made three times, and only the one with a ready package and no running job
// installs. Unlike install_now, it never restarts the program here.
TEST_F(UpdatesTest, InstallOnExitOnlyWhenReadyAndIdle) {
    offer();
    updates.install_on_exit(false);  // available, not ready
    EXPECT_TRUE(backend->installed.empty());
    ASSERT_TRUE(updates.download().has_value());
    updates.install_on_exit(true);  // a job still runs
    EXPECT_TRUE(backend->installed.empty());
    updates.install_on_exit(false);
    EXPECT_EQ(backend->installed.size(), 1u);
    EXPECT_EQ(backend->restarts, 0);
}

// The program's end cuts a check or download short; when the back-end
// answers all the same, the answer is dropped and the status goes back to
// where it was, without a failure.
TEST_F(UpdatesTest, ACheckCutShortByCancelGoesBackAndKeepsNoOffer) {
    // The offer is scripted although the check will be cancelled: the back-end does answer with
    // it, and the test shows that it is thrown away.
    backend->set([](auto& s) {
        s.check = std::optional<UpdateOffer>{kOffer};
        s.hold_check = true;
    });
    std::thread checking([&] {
        Result<UpdateStatus> answer = updates.check();
        // A failing ASSERT returns from the lambda only, so the thread still ends and the join
        // below is reached.
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().message(), "Could not update Tolvarin: Tolvarin is quitting");
    });
    backend->wait_in_check();
    // Must come while the back-end is held. Released first, the check could finish as Available
    // before the cancel arrives.
    updates.cancel();
    backend->set([](auto& s) { s.hold_check = false; });
    checking.join();

    EXPECT_EQ(updates.status().state, UpdateState::Idle);
    EXPECT_EQ(updates.status().error, std::nullopt);
    // Going back is announced too, so a listener is not left showing Checking.
    EXPECT_EQ(states(), (std::vector{UpdateState::Checking, UpdateState::Idle}));
    // The message is the one for a missing offer, which shows that the late answer was not kept.
    Result<UpdateStatus> download = updates.download();
    ASSERT_FALSE(download.has_value());
    EXPECT_EQ(download.error().message(),
              "Could not update Tolvarin: No update to download; check for updates first");
}

// The state before the download was Available, so the cancelled transfer returns there, not to
// Idle.
TEST_F(UpdatesTest, ADownloadCutShortByCancelGoesBackAndInstallsNothing) {
    offer();
    backend->set([](auto& s) {
        s.chunks = {3, 4};
        s.total = 7;
        // The back-end delivers a whole package after the cancel, so the empty `installed` at the
        // end shows that it was dropped.
        s.package = std::string("new program");
        s.hold_download = true;
    });
    std::thread downloading([&] { EXPECT_FALSE(updates.download().has_value()); });
    backend->wait_in_download();
    updates.cancel();
    backend->set([](auto& s) { s.hold_download = false; });
    downloading.join();

    const UpdateStatus after = updates.status();
    EXPECT_EQ(after.state, UpdateState::Available);
    // The counts of the cut transfer are cleared along with the state; no 7 of 7 is left behind.
    EXPECT_EQ(after.received, 0u);
    EXPECT_EQ(after.total, std::nullopt);
    for (const UpdateState state : states()) EXPECT_NE(state, UpdateState::Failed);
    EXPECT_EQ(states().back(), UpdateState::Available);
    // Not busy, so only the missing Ready state keeps this from installing.
    updates.install_on_exit(false);
    EXPECT_TRUE(backend->installed.empty());
}

// Cancel stops new requests, not the install at exit: a package that was complete before it
// remains usable.
TEST_F(UpdatesTest, AfterCancelNothingIsAskedAndAPackageReadyBeforeStillInstallsAtExit) {
    offer();
    ASSERT_TRUE(updates.download().has_value());
    clear_events();
    updates.cancel();

    // Without the cancel both calls would answer Ready from the state; now they are refused, even
    // though the state itself is still Ready.
    for (Result<UpdateStatus> refused : {updates.check(), updates.download()}) {
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), "Could not update Tolvarin: Tolvarin is quitting");
    }
    // Both counts come from the offer and the download before the cancel.
    EXPECT_EQ(backend->checks, 1);
    EXPECT_EQ(backend->downloads, 1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(updates.status().state, UpdateState::Ready);
    updates.install_on_exit(false);
    // "package" is what the scripted back-end delivers when a test sets no package of its own.
    EXPECT_EQ(backend->installed, std::vector<std::string>{"package"});
}

}  // namespace
}  // namespace tolvarin::test

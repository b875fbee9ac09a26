/*
 * Sends values between threads through bounded and unbounded channels, and waits on two receivers
 * at once with select. Senders can be copied; the receiver sees the channel end once the last
 * sender is gone and the queue is empty, and senders see it as soon as the receiver is gone. A
 * refused send hands its value back next to the error, so the caller can try again. Where a test
 * has to close an end at a certain point, it moves it into a local of an inner block or resets an
 * optional that holds it.
 */
#include "core/sync/channel.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/sync/select.h"

namespace tolvarin::channel {
namespace {

using namespace std::chrono_literals;

// Long enough that a correct implementation never hits it; only a hang would.
constexpr auto kGenerous = 10s;
// Short waits that are expected to expire.
constexpr auto kShort = 30ms;

// The error of a receive, or none when it delivered a value; lets a wrong
// outcome fail the check instead of reading the wrong member.
template <class T>
std::optional<RecvError> failure(const RecvResult<T>& result) {
    // A result that holds a value has no error to read, so the value case must leave before
    // error() is called.
    if (result) return std::nullopt;
    return result.error();
}

// The consumers below collect everything until the channel ends and compare
// afterwards, so a wrong order fails the check instead of leaving a producer
// blocked on a channel nobody reads.
TEST(Channel, DeliversInFifoOrderThroughABlockingSender) {
    // With room for 4 and 2000 values to send, the producer cannot finish before the reading
    // starts, so it has to wait inside send.
    auto [tx, rx] = bounded<int>(4);
    constexpr int kCount = 2000;
    // The thread becomes the owner of the only sender, which is destroyed when the thread ends.
    // That closes the channel and ends the loop below; a sender left in this scope would keep recv
    // waiting forever.
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < kCount; ++i) EXPECT_TRUE(tx.send(i).has_value());
    });
    std::vector<int> received;
    while (auto got = rx.recv()) received.push_back(*got);
    producer.join();

    std::vector<int> expected(kCount);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(received, expected);
}

// Only the order within one producer is promised, not how the four interleave. Each value
// therefore carries its producer's number, and the values are sorted by it before comparing. With
// room for just one value the producers compete for every slot.
TEST(Channel, EachProducerKeepsItsOrderAndNothingIsLost) {
    auto [tx, rx] = bounded<std::pair<int, int>>(1);
    constexpr int kProducers = 4;
    constexpr int kCount = 500;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // Each thread needs a sender of its own, so this one is copied and not moved.
        producers.emplace_back([p, tx = tx]() mutable {
            for (int i = 0; i < kCount; ++i) EXPECT_TRUE(tx.send({p, i}).has_value());
        });
    }
    { auto last = std::move(tx); }  // only the producers' copies keep it open

    std::vector<std::vector<int>> received(kProducers);
    while (auto got = rx.recv()) received[got->first].push_back(got->second);
    for (auto& t : producers) t.join();

    // All producers send 0 to 499, so one expected list serves for each of them.
    std::vector<int> expected(kCount);
    std::iota(expected.begin(), expected.end(), 0);
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(received[p], expected) << "producer " << p;
}

// The element type can only be moved, so a refused value would be lost if the error did not carry
// it back.
TEST(Channel, TrySendAtCapacityIsFullAndHandsTheValueBack) {
    auto [tx, rx] = bounded<std::unique_ptr<int>>(2);
    ASSERT_TRUE(tx.try_send(std::make_unique<int>(1)).has_value());
    ASSERT_TRUE(tx.try_send(std::make_unique<int>(2)).has_value());

    auto refused = tx.try_send(std::make_unique<int>(3));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().error, SendError::Full);
    ASSERT_NE(refused.error().value, nullptr);
    EXPECT_EQ(*refused.error().value, 3);

    // Taking 1 frees one slot. The returned 3 goes in behind 2, which the last two receives
    // confirm.
    EXPECT_EQ(*rx.recv().value(), 1);
    ASSERT_TRUE(tx.try_send(std::move(refused.error().value)).has_value());
    EXPECT_EQ(*rx.recv().value(), 2);
    EXPECT_EQ(*rx.recv().value(), 3);
}

TEST(Channel, SendWaitsForRoomUntilTheReceiverTakesOne) {
    auto [tx, rx] = bounded<int>(1);
    ASSERT_TRUE(tx.send(1).has_value());

    // The slot is taken and nobody reads, so the wait must run out. The refused 2 must not stay
    // queued, as the thread below sends its own.
    auto timed_out = tx.send_timeout(2, kShort);
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error().error, SendError::Timeout);
    EXPECT_EQ(timed_out.error().value, 2);

    std::atomic<bool> sent{false};
    std::thread producer([&, tx = tx]() mutable {
        EXPECT_TRUE(tx.send(2).has_value());
        sent = true;
    });
    // Gives the producer time to run into the full channel. If it starts late, the flag is still
    // false and the check holds, so a slow machine cannot make it fail.
    std::this_thread::sleep_for(kShort);
    EXPECT_FALSE(sent.load()) << "send returned while the channel was full";

    // Must come before the join: the producer waits for this slot, and joining first would hang.
    EXPECT_EQ(rx.recv().value(), 1);
    producer.join();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(rx.recv_timeout(kGenerous).value(), 2);
}

// The slot is freed after about 30 ms, far inside the 10 s allowed, so the waiting sender has to
// be woken by the receive and not by its timeout.
TEST(Channel, SendTimeoutSucceedsWhenRoomAppearsInTime) {
    auto [tx, rx] = bounded<int>(1);
    ASSERT_TRUE(tx.send(1).has_value());
    std::thread consumer([rx = std::move(rx)]() mutable {
        std::this_thread::sleep_for(kShort);
        EXPECT_EQ(rx.recv().value(), 1);
        // May run before the second value is in the channel, in which case it waits for it.
        EXPECT_EQ(rx.recv().value(), 2);
    });
    EXPECT_TRUE(tx.send_timeout(2, kGenerous).has_value());
    consumer.join();
}

// Queued values outlive their senders. The end is reported only after the last one is taken, and
// then by all three ways of receiving.
TEST(Channel, ReceiverDrainsQueuedValuesBeforeSeeingDisconnected) {
    auto [tx, rx] = bounded<std::string>(4);
    // The optional allows the second sender to be dropped at a chosen point with reset().
    std::optional<Sender<std::string>> copy(tx);
    ASSERT_TRUE(tx.send("a").has_value());
    ASSERT_TRUE(copy->send("b").has_value());
    { auto gone = std::move(tx); }
    EXPECT_FALSE(rx.is_disconnected()) << "a copy of the sender is still alive";
    ASSERT_TRUE(copy->send("c").has_value());
    copy.reset();
    // True although three values are still queued: it tells whether senders are left, not whether
    // there is anything to read.
    EXPECT_TRUE(rx.is_disconnected());

    EXPECT_EQ(rx.recv().value(), "a");
    EXPECT_EQ(rx.try_recv().value(), "b");
    EXPECT_EQ(rx.recv_timeout(kShort).value(), "c");
    EXPECT_EQ(failure(rx.recv()), RecvError::Disconnected);
    EXPECT_EQ(failure(rx.try_recv()), RecvError::Disconnected);
    // Disconnected must win over Timeout here, since no sender is left that could end the wait
    // with a value.
    EXPECT_EQ(failure(rx.recv_timeout(kGenerous)), RecvError::Disconnected);
}

TEST(Channel, WaitingReceiverIsWokenWhenTheLastSenderGoes) {
    auto [tx, rx] = bounded<int>(1);
    // The thread sends nothing. It just keeps the only sender alive for a moment, so the receiver
    // is most likely already waiting when the channel ends.
    std::thread producer([tx = std::move(tx)] { std::this_thread::sleep_for(kShort); });
    EXPECT_EQ(failure(rx.recv_timeout(kGenerous)), RecvError::Disconnected);
    producer.join();
}

// The sender has to stay alive through the first three checks, or they would report Disconnected
// in place of Empty and Timeout.
TEST(Channel, RecvTimesOutOnAnEmptyOpenChannel) {
    auto [tx, rx] = bounded<int>(1);
    EXPECT_EQ(failure(rx.try_recv()), RecvError::Empty);
    EXPECT_EQ(failure(rx.recv_timeout(kShort)), RecvError::Timeout);
    // A negative wait counts as one that has already run out.
    EXPECT_EQ(failure(rx.recv_timeout(-1s)), RecvError::Timeout);

    std::thread producer([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(kShort);
        EXPECT_TRUE(tx.send(7).has_value());
    });
    auto got = rx.recv_timeout(kGenerous);
    producer.join();
    EXPECT_EQ(got.value(), 7);
}

// The queue is empty, so there is room for the value and still each send refuses it. The missing
// receiver counts for more than free space.
TEST(Channel, EverySendFailsDisconnectedOnceTheReceiverIsGone) {
    auto [tx, rx] = bounded<std::string>(1);
    EXPECT_FALSE(tx.is_disconnected());
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_disconnected());

    struct Case {
        const char* name;
        // Lambdas without captures convert to a plain function pointer, which gives the three ways
        // of sending one signature. Each takes the sender by reference, so the same one serves all
        // cases.
        SendResult<std::string> (*send)(Sender<std::string>&, std::string);
    };
    for (const Case& c : {
             Case{"try_send", [](Sender<std::string>& s, std::string v) { return s.try_send(std::move(v)); }},
             Case{"send", [](Sender<std::string>& s, std::string v) { return s.send(std::move(v)); }},
             Case{"send_timeout",
                  [](Sender<std::string>& s, std::string v) { return s.send_timeout(std::move(v), kGenerous); }},
         }) {
        SCOPED_TRACE(c.name);
        auto result = c.send(tx, "block");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().error, SendError::Disconnected);
        EXPECT_EQ(result.error().value, "block");
    }
}

TEST(Channel, SenderWaitingOnAFullChannelIsWokenWhenTheReceiverGoes) {
    struct Case {
        const char* name;
        bool with_timeout;
    };
    for (const Case& c : {Case{"send", false}, Case{"send_timeout", true}}) {
        SCOPED_TRACE(c.name);
        // The receiver is dropped in each round, so each needs a new channel.
        auto [tx, rx] = bounded<int>(1);
        ASSERT_TRUE(tx.send(1).has_value());
        // Written by the producer and read only after the join, which orders the two, so no lock
        // is needed. It also starts empty, which tells a thread that never got a result from one
        // that failed.
        std::optional<SendResult<int>> result;
        std::thread producer([&, tx = tx]() mutable {
            result = c.with_timeout ? tx.send_timeout(2, kGenerous) : tx.send(2);
        });
        // Lets the producer reach its wait before the receiver goes. A late producer finds the
        // channel closed already and gives the same result.
        std::this_thread::sleep_for(kShort);
        { auto gone = std::move(rx); }
        producer.join();
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->has_value());
        EXPECT_EQ(result->error().error, SendError::Disconnected);
        EXPECT_EQ(result->error().value, 2);
    }
}

// Two owners are counted while the value is queued, this test and the channel. The count must fall
// to 1 with the receiver although a sender is still alive, or a long-lived sender would hold on to
// values nobody can read.
TEST(Channel, DroppingTheReceiverReleasesQueuedValuesWhileSendersLive) {
    auto [tx, rx] = bounded<std::shared_ptr<int>>(2);
    auto block = std::make_shared<int>(1);
    ASSERT_TRUE(tx.try_send(block).has_value());
    EXPECT_EQ(block.use_count(), 2);
    { auto gone = std::move(rx); }
    EXPECT_EQ(block.use_count(), 1);
}

// Sends 0 to 9999 without waiting and 10000 with a wait of zero, which works only if no room has
// to be awaited. Reading them back in order shows that growing the queue loses and reorders
// nothing.
TEST(Channel, UnboundedNeverRefusesForRoom) {
    auto [tx, rx] = unbounded<int>();
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(tx.try_send(i).has_value());
    ASSERT_TRUE(tx.send_timeout(10000, 0s).has_value());
    for (int i = 0; i <= 10000; ++i) ASSERT_EQ(rx.try_recv().value(), i);
    EXPECT_EQ(failure(rx.try_recv()), RecvError::Empty);
}

// An assignment has to count as dropping the end that was held before. If it did not, channel a
// would go on counting a sender that no longer exists and its receiver would never see the end.
TEST(Channel, AssigningOverAnEndLetsGoOfItsOldChannel) {
    auto [tx_a, rx_a] = bounded<int>(1);
    auto [tx_b, rx_b] = bounded<int>(1);

    Sender<int> extra = tx_a;
    extra = tx_b;  // copy-assign: a loses one sender, b gains one
    { auto gone = std::move(tx_a); }
    // The variable extra belongs to b by now, so tx_a was the last sender of a.
    EXPECT_TRUE(rx_a.is_disconnected());
    { auto gone = std::move(tx_b); }
    // Here extra is the sender that keeps b open.
    EXPECT_FALSE(rx_b.is_disconnected());

    rx_a = std::move(rx_b);  // the old receiver of a is dropped
    // Both names have changed channel: extra sends into b, and rx_a is now the receiver of b.
    EXPECT_TRUE(extra.try_send(5).has_value());
    EXPECT_EQ(rx_a.try_recv().value(), 5);
}

// What each side of a select does, and whether it happens before the select
// starts or from another thread while it waits.
enum class Action { Nothing, Send, Close };

// Each case says what happens on either side and which receiver select must name. A closed channel
// counts as ready, as a consumer waiting for it would otherwise sleep until the timeout. When both
// are ready the first is named.
TEST(Select, AnswersTheReceiverThatBecameReady) {
    struct Case {
        const char* name;
        Action first;
        Action second;
        bool while_waiting;
        Ready expected;
        RecvError expected_error;  // of try_recv on the ready one, when it has no value
    };
    for (const Case& c : {
             Case{"value on first", Action::Send, Action::Nothing, false, Ready::First, {}},
             Case{"value on second", Action::Nothing, Action::Send, false, Ready::Second, {}},
             Case{"both have values: first wins", Action::Send, Action::Send, false, Ready::First, {}},
             Case{"second closed", Action::Nothing, Action::Close, false, Ready::Second, RecvError::Disconnected},
             Case{"first closed", Action::Close, Action::Nothing, false, Ready::First, RecvError::Disconnected},
             Case{"value on second while waiting", Action::Nothing, Action::Send, true, Ready::Second, {}},
             Case{"value on first while waiting", Action::Send, Action::Nothing, true, Ready::First, {}},
             Case{"second closed while waiting", Action::Nothing, Action::Close, true, Ready::Second,
                  RecvError::Disconnected},
         }) {
        SCOPED_TRACE(c.name);
        auto [tx_int, rx_int] = bounded<int>(4);
        auto [tx_text, rx_text] = bounded<std::string>(4);
        // Held in optionals so that the Close action can drop a sender in the middle of a case.
        std::optional<Sender<int>> first(std::move(tx_int));
        std::optional<Sender<std::string>> second(std::move(tx_text));

        // ASSERT returns from the function it stands in, so here it leaves only the lambda, which
        // must return void for that to compile.
        auto act = [&] {
            if (c.first == Action::Send) {
                ASSERT_TRUE(first->send(1).has_value());
            }
            if (c.first == Action::Close) first.reset();
            if (c.second == Action::Send) {
                ASSERT_TRUE(second->send("two").has_value());
            }
            if (c.second == Action::Close) second.reset();
        };
        std::thread actor;
        if (c.while_waiting) {
            actor = std::thread([&] {
                std::this_thread::sleep_for(kShort);
                act();
            });
        } else {
            act();
        }
        // Only names the ready side and takes nothing from it, so the value or the end is still
        // there for the try_recv below.
        const Ready ready = select_timeout(rx_int, rx_text, kGenerous);
        // Joined before the ASSERT: an early return with the thread still joinable would end the
        // whole program, and the thread uses locals of this loop.
        if (actor.joinable()) actor.join();
        ASSERT_EQ(ready, c.expected);

        if (c.expected == Ready::First) {
            auto got = rx_int.try_recv();
            if (c.first == Action::Send) {
                EXPECT_EQ(got.value(), 1);
            } else {
                EXPECT_EQ(failure(got), c.expected_error);
            }
        } else {
            auto got = rx_text.try_recv();
            if (c.second == Action::Send) {
                EXPECT_EQ(got.value(), "two");
            } else {
                EXPECT_EQ(failure(got), c.expected_error);
            }
        }
    }
}

TEST(Select, TimesOutWhenNeitherIsReady) {
    auto [tx_a, rx_a] = bounded<int>(1);
    auto [tx_b, rx_b] = bounded<std::string>(1);
    EXPECT_EQ(select_timeout(rx_a, rx_b, kShort), Ready::Timeout);
    // With no time to wait, select still has to look at both sides once and report Timeout.
    EXPECT_EQ(select_timeout(rx_a, rx_b, 0s), Ready::Timeout);
    // A timed-out select leaves nothing behind: the channels still work.
    ASSERT_TRUE(tx_b.try_send("late").has_value());
    EXPECT_EQ(select(rx_a, rx_b), Ready::Second);
    EXPECT_EQ(rx_b.try_recv().value(), "late");
}

// Two producers feed one consumer that only ever sleeps in select, as the
// mixer does: every value arrives and both ends are seen, with no wake-up
// lost along the way.
TEST(Select, ConsumerLoopSeesEveryValueAndBothEnds) {
    // Room for 2 against 3000 values makes both sides run full and empty over and over, which is
    // where a missed wake-up would show.
    auto [tx_a, rx_a] = bounded<int>(2);
    auto [tx_b, rx_b] = bounded<int>(2);
    constexpr int kCount = 3000;
    // Alternates the blocking send with an audio thread's retried try_send.
    auto produce = [](Sender<int> tx) {
        for (int i = 0; i < kCount; ++i) {
            SendResult<int> sent = i % 2 == 0 ? tx.send(i) : tx.try_send(i);
            // A refused value is moved out of the error and offered again, so none is lost or
            // overtaken while the channel is full.
            while (!sent && sent.error().error == SendError::Full) {
                std::this_thread::yield();
                sent = tx.try_send(std::move(sent.error().value));
            }
            // Any other failure is final, as with a receiver that is gone. Returning also drops
            // the sender, which ends this side of the channel.
            if (!sent) return;
        }
    };
    std::thread producer_a(produce, std::move(tx_a));
    std::thread producer_b(produce, std::move(tx_b));

    std::vector<int> got_a;
    std::vector<int> got_b;
    {
        // Both receivers end with this scope, so producers are never left
        // waiting when the loop stops early.
        Receiver<int> a = std::move(rx_a);
        // Moving both out of the outer variables is what ties their lifetime to this block.
        Receiver<int> b = std::move(rx_b);
        bool a_open = true;
        bool b_open = true;
        while (a_open && b_open) {
            const Ready ready = select_timeout(a, b, kGenerous);
            if (ready == Ready::Timeout) {
                ADD_FAILURE() << "a wake-up was lost";
                // Both flags are still true at this point, so the read-out after the loop is
                // skipped. Leaving the block drops both receivers, which frees a producer stuck in
                // send, so the joins below return.
                break;
            }
            const bool first = ready == Ready::First;
            auto got = (first ? a : b).try_recv();
            if (got) {
                (first ? got_a : got_b).push_back(*got);
            } else {
                // A side that was named ready but has no value must have ended. Empty would mean
                // that select had reported something that was not there.
                EXPECT_EQ(failure(got), RecvError::Disconnected);
                (first ? a_open : b_open) = false;
            }
        }
        // An ended side stays ready, so the rest is read from the other alone.
        if (a_open != b_open) {
            while (auto got = (a_open ? a : b).recv()) (a_open ? got_a : got_b).push_back(*got);
        }
    }
    // Safe to wait for only after the block above, when each producer has either sent everything
    // or seen its receiver go.
    producer_a.join();
    producer_b.join();

    std::vector<int> expected(kCount);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(got_a, expected);
    EXPECT_EQ(got_b, expected);
}

}  // namespace
}  // namespace tolvarin::channel

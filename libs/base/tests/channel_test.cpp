/*
 * Exercises the channel's sender and receiver ends, unbounded and bounded, with single values and
 * batches. The tests pin down order, what each kind of receive reports when nothing is there, and
 * how both sides learn that the other has gone. Senders are copied into threads, so a test drops
 * its own copy with reset before it expects the end. Short sleeps only make it likely that a
 * thread is already waiting; the expected results do not depend on them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "velmora/base/channel.hpp"

namespace vb = velmora::base;
using namespace std::chrono_literals;

TEST(Channel, ManyProducersKeepTheirOrderAndTheEndIsSeenOnce) {
    auto [tx, rx] = vb::unbounded_channel<std::pair<int, int>>();
    constexpr int kProducers = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> producers;
    producers.reserve(kProducers);
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, tx = tx] {
            for (int i = 0; i < kEach; ++i) {
                ASSERT_TRUE(tx.send({p, i}));
            }
        });
    }
    tx.reset();  // only the producers' copies keep the channel open

    // Holds the number due next from each producer. Values of different producers may interleave
    // freely, so order is checked for each one separately.
    std::vector<int> next(kProducers, 0);
    int received = 0;
    // Ends once the queue is drained and the last producer's copy of the sender is gone. The
    // receive after the loop must report the same end again.
    while (auto message = rx.recv()) {
        auto [p, i] = *message;
        EXPECT_EQ(i, next[p]) << "producer " << p;
        next[p] = i + 1;
        ++received;
    }
    EXPECT_EQ(rx.recv().error(), vb::RecvError::Disconnected);
    EXPECT_EQ(received, kProducers * kEach);
    for (auto& t : producers) {
        t.join();
    }
}

// An empty channel with a live sender gives Empty or Timeout; Disconnected may appear only when no
// sender is left and the queue is drained.
TEST(Channel, TryAndTimedReceive) {
    auto [tx, rx] = vb::unbounded_channel<std::unique_ptr<int>>();
    EXPECT_EQ(rx.try_recv().error(), vb::RecvError::Empty);
    EXPECT_EQ(rx.recv_for(5ms).error(), vb::RecvError::Timeout);

    std::thread late([tx = tx] {
        // Gives the receiver time to start waiting, so that the value normally wakes it. The 10 s
        // limit is just a generous bound.
        std::this_thread::sleep_for(20ms);
        (void)tx.send(std::make_unique<int>(7));
    });
    auto value = rx.recv_for(10s);
    ASSERT_TRUE(value);
    EXPECT_EQ(**value, 7);
    late.join();

    ASSERT_TRUE(tx.send(std::make_unique<int>(8)));
    tx.reset();
    // Queued values outlive the senders; then the end.
    EXPECT_EQ(**rx.try_recv(), 8);
    EXPECT_EQ(rx.try_recv().error(), vb::RecvError::Disconnected);
    EXPECT_EQ(rx.recv_for(1s).error(), vb::RecvError::Disconnected);
}

// A receive may take several queued values at once and hand them out one by one. Moving the
// receiver after 2 must therefore carry along 3 and 4.
TEST(Channel, ValuesTakenTogetherComeOutInOrderThroughEveryCall) {
    auto [tx, rx] = vb::unbounded_channel<int>();
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(tx.send(i));
    }
    tx.reset();
    EXPECT_EQ(*rx.recv(), 1);
    EXPECT_EQ(*rx.try_recv(), 2);
    vb::Receiver<int> moved = std::move(rx);
    EXPECT_EQ(*moved.recv_for(1s), 3);
    EXPECT_EQ(*moved.recv(), 4);
    EXPECT_EQ(moved.try_recv().error(), vb::RecvError::Disconnected);
}

TEST(Channel, TryRecvEachHandsOverEveryValueInOrder) {
    for (const bool bounded : {false, true}) {
        SCOPED_TRACE(bounded ? "bounded" : "unbounded");
        auto [tx, rx] = bounded ? vb::bounded_channel<std::unique_ptr<int>>(8)
                                : vb::unbounded_channel<std::unique_ptr<int>>();
        std::vector<int> seen;
        // Nothing is queued yet, so the callback must not run; a call would leave a 0 in the list.
        rx.try_recv_each([&](std::unique_ptr<int>&&) { seen.push_back(0); });
        EXPECT_TRUE(seen.empty());

        for (int i = 1; i <= 4; ++i) {
            ASSERT_TRUE(tx.send(std::make_unique<int>(i)));
        }
        EXPECT_EQ(**rx.try_recv(), 1);  // unbounded: 2 to 4 are taken with it
        // The callback sends 5 while it handles 3, so the call must let a send through meanwhile
        // and look at the queue again before it returns.
        rx.try_recv_each([&](std::unique_ptr<int>&& value) {
            const std::unique_ptr<int> mine = std::move(value);
            seen.push_back(*mine);
            if (*mine == 3) {
                ASSERT_TRUE(tx.send(std::make_unique<int>(5)));  // sent meanwhile
            }
        });
        EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5}));
        EXPECT_EQ(rx.try_recv().error(), vb::RecvError::Empty);
        tx.reset();
        EXPECT_EQ(rx.try_recv().error(), vb::RecvError::Disconnected);
    }
}

TEST(Channel, SendAllQueuesInOrderAfterWhatCameBefore) {
    for (const bool bounded : {false, true}) {
        // With room for two, the batch of five cannot go in at once, so the sender has to wait
        // part-way while the main thread receives.
        auto [tx, rx] = bounded ? vb::bounded_channel<std::unique_ptr<int>>(2)
                                : vb::unbounded_channel<std::unique_ptr<int>>();
        std::thread producer([tx = tx] {
            ASSERT_TRUE(tx.send(std::make_unique<int>(0)));
            std::vector<std::unique_ptr<int>> batch;
            for (int i = 1; i <= 5; ++i) {
                batch.push_back(std::make_unique<int>(i));
            }
            ASSERT_TRUE(tx.send_all(std::span(batch)));
            // An empty batch succeeds and adds no value, so the receiver still counts 0 to 9, ten
            // values.
            ASSERT_TRUE(tx.send_all(std::span<std::unique_ptr<int>>()));
            // A vector's values are moved out (or its memory handed over).
            std::vector<std::unique_ptr<int>> handed;
            for (int i = 6; i <= 8; ++i) {
                handed.push_back(std::make_unique<int>(i));
            }
            ASSERT_TRUE(tx.send_all(handed));
            EXPECT_TRUE(handed.empty());
            ASSERT_TRUE(tx.send(std::make_unique<int>(9)));
        });
        tx.reset();
        int expected = 0;
        while (auto value = rx.recv_for(10s)) {
            EXPECT_EQ(**value, expected) << (bounded ? "bounded" : "unbounded");
            ++expected;
        }
        EXPECT_EQ(expected, 10);
        producer.join();

        auto [tx2, rx2] = vb::unbounded_channel<int>();
        rx2.close();
        std::vector<int> refused{1, 2};
        // After a refusal, by span or by vector, the caller still has both values.
        EXPECT_EQ(tx2.send_all(std::span(refused)).error(), vb::SendError::Disconnected);
        EXPECT_EQ(tx2.send_all(refused).error(), vb::SendError::Disconnected);
        EXPECT_EQ(refused.size(), 2U);
    }
}

// A batch goes over whole only while the receiver has taken everything
// before it; otherwise the producer keeps it and may add to it.
TEST(Channel, SendAllIfTakenWaitsForTheReceiverToCatchUp) {
    auto [tx, rx] = vb::unbounded_channel<int>();
    std::vector<int> batch{1, 2};
    ASSERT_EQ(tx.send_all_if_taken(batch), true);
    EXPECT_TRUE(batch.empty());
    batch = {3, 4};
    // False means not yet, as 1 and 2 are still queued, and differs from an error. The batch stays
    // with the caller.
    ASSERT_EQ(tx.send_all_if_taken(batch), false);
    EXPECT_EQ(batch, (std::vector<int>{3, 4}));
    EXPECT_EQ(*rx.recv(), 1);  // takes 1 and 2 from the queue together
    batch.push_back(5);
    // The receiver holds 2 itself by now, so the queue is empty and 3, 4 and 5 go over together.
    ASSERT_EQ(tx.send_all_if_taken(batch), true);
    EXPECT_TRUE(batch.empty());
    tx.reset();
    std::vector<int> received;
    while (auto value = rx.recv_for(1s)) {
        received.push_back(*value);
    }
    EXPECT_EQ(received, (std::vector<int>{2, 3, 4, 5}));

    // A bounded channel sends as send_all does.
    auto [btx, brx] = vb::bounded_channel<int>(4);
    std::vector<int> first{1};
    std::vector<int> second{2, 3};
    ASSERT_EQ(btx.send_all_if_taken(first), true);
    // Goes through although 1 has not been received, unlike on the unbounded channel above.
    ASSERT_EQ(btx.send_all_if_taken(second), true);
    EXPECT_EQ(*brx.recv(), 1);
    EXPECT_EQ(*brx.recv(), 2);

    auto [ctx, crx] = vb::unbounded_channel<int>();
    crx.close();
    std::vector<int> refused{1};
    EXPECT_EQ(ctx.send_all_if_taken(refused).error(), vb::SendError::Disconnected);
    EXPECT_EQ(refused.size(), 1U);
}

TEST(Channel, BoundedChannelRefusesOrWaitsWhenFull) {
    auto [tx, rx] = vb::bounded_channel<int>(2);
    ASSERT_TRUE(tx.try_send(1));
    ASSERT_TRUE(tx.send(2));
    // A refused value travels back inside the error, so a move-only value would not be lost.
    auto refused = tx.try_send(3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error, vb::SendError::Full);
    EXPECT_EQ(refused.error().value, 3);

    std::atomic<bool> sent{false};
    std::thread blocked([&, tx = tx] {
        ASSERT_TRUE(tx.send(3));
        sent = true;
    });
    // Leaves the thread time to reach the full queue. Only the receive of 1 below makes room for
    // its 3.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(sent.load());
    EXPECT_EQ(*rx.recv(), 1);
    blocked.join();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(*rx.recv(), 2);
    EXPECT_EQ(*rx.recv(), 3);
}

TEST(Channel, ClosedOrDroppedReceiverRefusesSenders) {
    auto [tx, rx] = vb::bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::thread waiting([tx = tx] {
        auto result = tx.send(2);  // waits for room until the close
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().error, vb::SendError::Disconnected);
        EXPECT_EQ(result.error().value, 2);
    });
    std::this_thread::sleep_for(20ms);
    // Closing must wake the sender that waits for room and give its 2 back, while the 1 already
    // queued stays receivable.
    rx.close();
    waiting.join();
    EXPECT_FALSE(tx.connected());
    EXPECT_EQ(*rx.recv(), 1);  // what was queued before the close is still there

    auto [tx2, rx2] = vb::unbounded_channel<int>();
    { auto gone = std::move(rx2); }
    // The receiver was moved into an inner scope and destroyed there, which must count as a close.
    EXPECT_EQ(tx2.send(5).error().error, vb::SendError::Disconnected);

    // A default-made sender belongs to no channel and behaves like one whose receiver is gone.
    vb::Sender<int> unconnected;
    EXPECT_FALSE(unconnected.connected());
    EXPECT_EQ(unconnected.send(1).error().error, vb::SendError::Disconnected);
}

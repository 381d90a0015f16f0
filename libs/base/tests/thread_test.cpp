/*
 * Checks thread names and the helper that runs items side by side on workers. Names are read from
 * inside the running thread, stored in locals of the test and compared after the join. The
 * side-by-side test records when each item began and was reported done, then checks those records
 * for several item and worker counts.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "velmora/base/thread.hpp"

namespace vb = velmora::base;

namespace {

std::string os_name_of_this_thread() {
    // Zero-filled, so the result is an empty string if the call writes nothing.
    char buffer[64] = {};
    ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
    return buffer;
}

}  // namespace

TEST(ThreadName, OsNameIsCutToFifteenBytes) {
    EXPECT_EQ(vb::os_thread_name("velmora-fs"), "velmora-fs");
    EXPECT_EQ(vb::os_thread_name("quorvantel-studio-stdin"), "quorvantel-stud");
    EXPECT_EQ(vb::os_thread_name("velmora-preview"), "velmora-preview");
    // A three-byte "ử" that would straddle the limit is left out whole.
    EXPECT_EQ(vb::os_thread_name("velmora-th\xe1\xbb\xad-xyz"), "velmora-th\xe1\xbb\xad-x");
    // The 13 ASCII bytes leave room for two more, and the character needs three.
    EXPECT_EQ(vb::os_thread_name("velmora-thuuu\xe1\xbb\xad"), "velmora-thuuu");
}

TEST(ThreadName, NamedThreadKeepsItsFullName) {
    std::string os_name;
    std::string full_name;
    std::string fixed_name;
    // The lambda writes to the test's locals by reference, so they must outlive the thread and may
    // be read only after the join.
    std::thread t = vb::spawn_named_thread("quorvantel-studio-stdin", [&] {
        os_name = os_name_of_this_thread();
        full_name = std::string(vb::current_thread_name());
        fixed_name = vb::current_thread_name_signal_safe();
    });
    t.join();
    EXPECT_EQ(os_name, "quorvantel-stud");
    EXPECT_EQ(full_name, "quorvantel-studio-stdin");
    EXPECT_EQ(fixed_name, "quorvantel-studio-stdin");

    std::string unnamed = "?";
    std::string unnamed_fixed = "?";
    // A thread started without the helper has no recorded name, and both getters then give empty
    // text.
    std::thread plain([&] {
        unnamed = std::string(vb::current_thread_name());
        unnamed_fixed = vb::current_thread_name_signal_safe();
    });
    plain.join();
    EXPECT_EQ(unnamed, "");
    EXPECT_EQ(unnamed_fixed, "");
}

TEST(ThreadName, FixedCopyIsCutBetweenCharacters) {
    // 126 ASCII bytes and a three-byte "ử": the character would end past the
    // 127 bytes the copy keeps, so it is left out whole.
    const std::string name = std::string(126, 'a') + "\xe1\xbb\xad";
    std::string fixed_name;
    std::thread t =
        vb::spawn_named_thread(name, [&] { fixed_name = vb::current_thread_name_signal_safe(); });
    t.join();
    EXPECT_EQ(fixed_name, std::string(126, 'a'));
}

TEST(RunSideBySide, EveryItemOnceAndEachEndToldOnTheCallingThread) {
    struct Case {
        std::size_t count;
        std::size_t workers;
    };
    // No items, fewer items than workers, no workers, one worker, and more items than workers.
    const Case cases[] = {{0, 4}, {1, 4}, {5, 0}, {5, 1}, {3, 8}, {40, 4}};
    for (const Case& c : cases) {
        const std::string label =
            std::to_string(c.count) + " items on " + std::to_string(c.workers) + " workers";
        const std::thread::id caller = std::this_thread::get_id();
        std::mutex mutex;
        std::vector<std::size_t> worked(c.count, 0);
        std::vector<std::string> names;
        std::size_t running = 0;
        std::size_t most_running = 0;
        std::vector<std::size_t> order;  // 2i: work(i) began, 2i + 1: done(i)
        std::vector<std::size_t> told;
        bool told_elsewhere = false;
        vb::run_side_by_side(
            "velmora-side", c.count, c.workers,
            [&](std::size_t i) {
                {
                    // Work may run on several threads at once, so the shared records need the
                    // lock. It is released before the sleep, or the items could never overlap.
                    const std::scoped_lock lock(mutex);
                    ++worked[i];
                    names.emplace_back(vb::current_thread_name());
                    // Keeps the highest number of items seen in progress together.
                    most_running = std::max(most_running, ++running);
                    order.push_back(2 * i);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                const std::scoped_lock lock(mutex);
                --running;
            },
            [&](std::size_t i) {
                // These two records take no lock because done is expected on the calling thread
                // alone; order is also written by the workers and needs it.
                told.push_back(i);
                told_elsewhere |= std::this_thread::get_id() != caller;
                const std::scoped_lock lock(mutex);
                order.push_back(2 * i + 1);
            });
        EXPECT_EQ(worked, std::vector<std::size_t>(c.count, 1)) << label;
        // Workers may finish in any order, so the indices are sorted before they are compared with
        // 0 to count - 1.
        std::vector<std::size_t> sorted = told;
        std::ranges::sort(sorted);
        std::vector<std::size_t> all(c.count);
        std::iota(all.begin(), all.end(), std::size_t{0});
        EXPECT_EQ(sorted, all) << label;
        EXPECT_FALSE(told_elsewhere) << label;
        // For 3 items on 8 workers the limit is 3. For 5 items on 0 workers the minimum is 0, and
        // the limit is raised to 1 since the caller does the work.
        const std::size_t threads = std::min(c.workers, c.count);
        EXPECT_LE(most_running, std::max<std::size_t>(threads, 1)) << label;
        if (threads <= 1) {
            // On the calling thread, each item ended and told before the next.
            std::vector<std::size_t> in_turn(2 * c.count);
            // For two items this is 0, 1, 2, 3: item 0 began, item 0 done, item 1 began, item 1
            // done.
            std::iota(in_turn.begin(), in_turn.end(), std::size_t{0});
            EXPECT_EQ(order, in_turn) << label;
            // The calling thread has no recorded name, so empty names show that the work stayed on
            // it.
            EXPECT_EQ(names, std::vector<std::string>(c.count, "")) << label;
        } else {
            EXPECT_EQ(names, std::vector<std::string>(c.count, "velmora-side")) << label;
        }
    }
}

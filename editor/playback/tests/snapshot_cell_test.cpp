/*
 * A cell hands values from a writer to its readers without letting a value vanish under them. A
 * guard pins the value it took; a publish meanwhile retires that value, and a later reclaim drops
 * it once the guard is gone. load_shared gives an ordinary shared pointer instead, which does not
 * depend on guards. The last test puts this under load: a writer publishes tracks, an audio thread
 * renders them and a UI thread reads meters, while counters record which thread frees the samples.
 */
#include "velmora/playback/snapshot_cell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "playback_fixture.hpp"
#include "velmora/playback/meter_ballistics.hpp"
#include "velmora/playback/stream_state.hpp"

namespace velmora::playback {
namespace {

TEST(SnapshotCell, AGuardKeepsItsValueUntilReleased) {
    SnapshotCell<const int> cell(std::make_shared<const int>(1));
    std::weak_ptr<const int> first;
    {
        auto guard = cell.guard();
        ASSERT_TRUE(guard);
        EXPECT_EQ(*guard, 1);
        // The weak pointer watches the value without keeping it alive, so expired() tells when the
        // cell has let go.
        first = cell.load_shared();
        cell.publish(std::make_shared<const int>(2));
        EXPECT_EQ(*guard, 1);  // still the value it took
        EXPECT_EQ(*cell.guard(), 2);
        EXPECT_EQ(cell.retired_count(), 1u);
        EXPECT_FALSE(first.expired());
    }
    cell.reclaim();
    EXPECT_EQ(cell.retired_count(), 0u);
    EXPECT_TRUE(first.expired());
}

TEST(SnapshotCell, LoadSharedOutlivesTheCellsValue) {
    SnapshotCell<const int> cell;
    EXPECT_FALSE(cell.guard());
    EXPECT_EQ(cell.load_shared(), nullptr);
    cell.publish(std::make_shared<const int>(7));
    // A shared owner is no guard: the cell drops its value at once, and 7 lives on through held.
    const std::shared_ptr<const int> held = cell.load_shared();
    cell.publish(nullptr);
    EXPECT_FALSE(cell.guard());
    EXPECT_EQ(cell.retired_count(), 0u);  // no guard held it: freed at once
    EXPECT_EQ(*held, 7);
}

TEST(SnapshotCell, GuardsTakeFreeSlots) {
    SnapshotCell<const int> cell(std::make_shared<const int>(3));
    std::vector<SnapshotCell<const int>::Guard> guards;
    // Takes as many guards as there are reader slots, all on one value, which is retired once and
    // not once per guard.
    for (std::size_t i = 0; i < SnapshotCell<const int>::kReaders; ++i) {
        guards.push_back(cell.guard());
    }
    cell.publish(std::make_shared<const int>(4));
    EXPECT_EQ(cell.retired_count(), 1u);
    guards.clear();
    cell.reclaim();
    EXPECT_EQ(cell.retired_count(), 0u);
    EXPECT_EQ(*cell.guard(), 4);
}

// The playback thread publishes a new track set every 100 µs while the audio
// callback renders without pause and the UI takes the meters. Every sample
// list records the thread that frees it: only the writer may.
TEST(SnapshotCell, RenderingWhileTheWriterPublishes) {
    struct Frees {
        // Set on the test's own thread, which does the publishing below.
        std::thread::id writer = std::this_thread::get_id();
        std::atomic<int> on_writer{0};
        std::atomic<int> elsewhere{0};
    };
    auto frees = std::make_shared<Frees>();
    const auto counted_samples = [&](float value) {
        // The deleter holds its own reference to the counters, so they still exist however late a
        // list is freed.
        return std::shared_ptr<const std::vector<float>>(
            new std::vector<float>(4096, value), [frees](const std::vector<float>* samples) {
                (std::this_thread::get_id() == frees->writer ? frees->on_writer
                                                             : frees->elsewhere)++;
                delete samples;
            });
    };
    int published = 0;
    const auto publish = [&](PlaybackShared& shared) {
        // Two new sample lists per call, hence the 2 * published at the end.
        std::vector<TrackBuffer> tracks = {
            testing::track("voice-1", counted_samples(0.25f)),
            testing::track("ref", counted_samples(-0.5f), 2, published % 100)};
        std::vector<TrackMix> mix = {{"voice-1", 1.0f, 0.5f}, {"ref", 0.5f, 0.5f}};
        shared.audio.publish(
            std::make_shared<const SharedAudio>(testing::audio(std::move(tracks), std::move(mix))));
        ++published;
    };

    {
        // This scope ends after both threads are joined, so the last snapshot is freed on the
        // writer's thread and before the counts are read.
        auto shared = std::make_shared<PlaybackShared>();
        shared->end_frames = 1u << 20;
        shared->meters.publish(std::make_shared<PeakMeters>());
        publish(*shared);
        shared->playing = true;

        std::atomic<bool> stop{false};
        std::atomic<long> buffers{0};
        std::thread audio([&, state = StreamState(shared, 2)]() mutable {
            std::vector<float> out(std::size_t{2} * 256);
            while (!stop.load(std::memory_order_relaxed)) {
                state.render_f32(out);
                buffers.fetch_add(1, std::memory_order_relaxed);
            }
        });
        std::thread ui([&] {
            MeterBallistics ballistics;
            while (!stop.load(std::memory_order_relaxed)) {
                // A shared pointer keeps meters valid if they are replaced during the tick. They
                // may then be freed on this thread, which is allowed: the counters cover sample
                // lists only.
                const std::shared_ptr<PeakMeters> meters = shared->meters.load_shared();
                ballistics.tick(meters.get(), MeterBallistics::Clock::now());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            publish(*shared);
            if (published % 50 == 0) {
                shared->meters.publish(std::make_shared<PeakMeters>());
            }
            if (published % 10 == 0) {
                shared->position = 0;  // a seek
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            // A set still guarded by the renderer when it was replaced is freed from here, on the
            // writer's thread, and not inside the audio callback.
            shared->audio.reclaim();  // the update step
        }
        stop = true;
        audio.join();
        ui.join();
        EXPECT_GT(buffers.load(), 0);
    }
    EXPECT_EQ(frees->elsewhere.load(), 0);
    EXPECT_EQ(frees->on_writer.load(), 2 * published);
}

}  // namespace
}  // namespace velmora::playback

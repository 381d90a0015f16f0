// The preview worker: only the newest waiting job is planned, every answer
// carries its job's generation, and the thread has ended once its owner is
// dropped.

#include "velmora/workers/preview/preview_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora/paths/app_paths.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::workers::preview {
namespace {

using namespace std::chrono_literals;

// A planner that holds its first call until released and answers one phone
// event per call.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<int> calls = 0;

    void wait_entered() {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered; }));
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

PreviewPlanner gated(const std::shared_ptr<Gate>& gate) {
    return [gate](const score::ScoreDocument&, score::MidiChannel,
                  const project::VocalRenderSettings& settings)
               -> std::expected<project::VocalRenderSource, project::ProjectError> {
        EXPECT_EQ(settings, project::VocalRenderSettings::cpu(1));
        ++gate->calls;
        std::unique_lock lock(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->released; });
        project::VocalRenderSource source;
        source.phone_events.emplace_back();
        return source;
    };
}

PreviewJob job(std::uint64_t generation, RepaintHandle repaint = {}) {
    return PreviewJob{std::make_shared<const score::ScoreDocument>(), generation,
                      std::move(repaint), 0};
}

std::optional<PreviewResult> next_answer(PreviewWorker& worker,
                                         std::chrono::milliseconds patience = 10s) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        if (auto answer = worker.try_recv()) {
            return answer;
        }
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

struct CountingRepaint final : platform::Repaint {
    std::atomic<int> requests = 0;
    void request_repaint() override { ++requests; }
    void request_repaint_after(std::chrono::nanoseconds) override { ++requests; }
};

TEST(PreviewWorker, JobsSentWhileBusyGiveOneAnswerForTheLast) {
    auto gate = std::make_shared<Gate>();
    PreviewWorker worker = PreviewWorker::spawn_with(gated(gate));
    ASSERT_TRUE(worker.send(job(1)));
    gate->wait_entered();
    for (std::uint64_t generation : {2, 3, 4}) {
        ASSERT_TRUE(worker.send(job(generation)));
    }
    gate->release();

    std::vector<std::uint64_t> generations;
    for (int i = 0; i < 2; ++i) {
        auto answer = next_answer(worker);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->messages.empty());
        ASSERT_NE(answer->events, nullptr);
        EXPECT_EQ(answer->events->size(), 1u);
        generations.push_back(answer->generation);
    }
    EXPECT_EQ(generations, (std::vector<std::uint64_t>{1, 4}));
    EXPECT_FALSE(next_answer(worker, 100ms));
    EXPECT_EQ(gate->calls, 2);
}

TEST(PreviewWorker, AFailingPlanAnswersOneMessageAndNoEvents) {
    // A data folder without language modules: no channel can be planned.
    test_support::ScratchFolder data;
    const char* before = std::getenv(paths::portable_variable.data());
    const std::optional<std::string> saved =
        before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ASSERT_EQ(::setenv(paths::portable_variable.data(), data.path().c_str(), 1), 0);

    score::ScoreDocument doc;
    score::Note note;
    note.id = score::NoteId{1};
    note.start_tick = 0;
    note.end_tick = 480;
    note.midi = 60;
    note.lyric = "la";
    doc.notes.push_back(note);
    doc.next_id = 2;

    PreviewWorker worker = PreviewWorker::spawn();
    ASSERT_TRUE(
        worker.send(PreviewJob{std::make_shared<const score::ScoreDocument>(doc), 7, {}, 0}));
    auto answer = next_answer(worker);
    if (saved) {
        ::setenv(paths::portable_variable.data(), saved->c_str(), 1);
    } else {
        ::unsetenv(paths::portable_variable.data());
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->generation, 7u);
    ASSERT_EQ(answer->messages.size(), 1u);
    EXPECT_TRUE(answer->messages[0].starts_with("Language plan: ")) << answer->messages[0];
    ASSERT_NE(answer->events, nullptr);
    EXPECT_TRUE(answer->events->empty());
}

TEST(PreviewWorker, DroppingWaitsForThePlanUnderWayAndAnswersNothing) {
    auto gate = std::make_shared<Gate>();
    auto repaint = std::make_shared<CountingRepaint>();
    std::thread releaser;
    {
        PreviewWorker worker = PreviewWorker::spawn_with(gated(gate));
        ASSERT_TRUE(worker.send(job(1, repaint)));
        gate->wait_entered();
        ASSERT_TRUE(worker.send(job(2, repaint)));
        // Released while the drop below waits for the thread (a drop that
        // did not wait would see the planner's copy of the gate still held).
        releaser = std::thread([held = gate.get()] {
            std::this_thread::sleep_for(100ms);
            held->release();
        });
    }
    // The thread is gone with the worker, and with it the planner's copy of
    // the gate; the waiting job was never planned.
    EXPECT_EQ(gate.use_count(), 1);
    EXPECT_EQ(gate->calls, 1);
    EXPECT_EQ(repaint->requests, 0);
    releaser.join();
}

TEST(PreviewWorker, AStoppedWorkerRefusesJobs) {
    auto gate = std::make_shared<Gate>();
    gate->release();
    PreviewWorker worker = PreviewWorker::spawn_with(gated(gate));
    worker.stop();
    EXPECT_FALSE(worker.send(job(1)));
    worker.stop();
    EXPECT_EQ(gate->calls, 0);
    EXPECT_EQ(gate.use_count(), 1);
}

TEST(PreviewWorker, AnswersWithAndWithoutARepaintHandle) {
    auto gate = std::make_shared<Gate>();
    gate->release();
    PreviewWorker worker = PreviewWorker::spawn_with(gated(gate));
    ASSERT_TRUE(worker.send(job(5)));
    auto plain = next_answer(worker);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->generation, 5u);

    auto repaint = std::make_shared<CountingRepaint>();
    ASSERT_TRUE(worker.send(job(6, repaint)));
    auto painted = next_answer(worker);
    ASSERT_TRUE(painted);
    EXPECT_EQ(painted->generation, 6u);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (repaint->requests == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(repaint->requests, 1);
}

}  // namespace
}  // namespace velmora::workers::preview

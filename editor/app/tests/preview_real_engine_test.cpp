// A timing preview from its deadline through the real job runner and the
// built engine, on the basic test voice planned with lang.vi.test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app_fixture.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/workers/jobs/run_io_job.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets up a voice on disk for the engine to load: the basic test voice is copied to the models
// folder under VOICE1, the name two_notes gives as the first cast's model path.
class RealEnginePreviews : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        const fs::path voice = data / "models" / "VOICE1";
        fs::create_directories(voice);
        for (const char* file : {"info.toml", "t.bin", "p.bin", "s.bin", "v.bin"}) {
            fs::copy_file(fs::path(VELMORA_TESTVOICE_DIR) / "basic" / file, voice / file);
        }
    }

    // Two notes end to end on channel 0: id 1 covers ticks 0 to 480 at midi 60, id 2 covers 480 to
    // 960 at midi 62. next_id is 3 so that a further note would not reuse an id.
    static score::ScoreDocument two_notes() {
        score::ScoreDocument doc;
        for (std::uint64_t id : {1, 2}) {
            score::Note note = testing::note_on(0, id, static_cast<std::uint32_t>((id - 1) * 480),
                                                static_cast<std::uint32_t>(id * 480));
            note.midi = static_cast<std::uint8_t>(58 + 2 * id);
            note.lyric = "la";
            doc.notes.push_back(note);
        }
        doc.next_id = 3;
        doc.casts[0].model_path = "VOICE1";
        return doc;
    }
};

// Turns a result that was not the expected one into text for the assertion message: the failure's
// own message, or else the index of the variant's alternative.
std::string result_text(const workers::IoResult& result) {
    if (const auto* failed = std::get_if<workers::Failed>(&result)) {
        return failed->message;
    }
    if (const auto* failed = std::get_if<workers::EngineFailed>(&result)) {
        return failed->message;
    }
    return "result " + std::to_string(result.index());
}

TEST_F(RealEnginePreviews, ATimingPreviewRunsThroughTheEngineChild) {
    const settings::AppSettings s = settings();
    const char* library = std::getenv("QUORVANTEL_ORT_LIB");
    // Without the variable the test fails rather than being skipped.
    ASSERT_NE(library, nullptr);
    const fs::path runtime = fs::path(s.runtime_directory) / s.active_runtime;
    fs::create_directories(runtime);
    // canonical makes the target absolute; a relative one would be looked up from the link's own
    // directory.
    fs::create_symlink(fs::canonical(library), runtime / "libonnxruntime.so");

    AppServices services = this->services();
    auto jobs = std::make_shared<workers::JobServices>();
    jobs->launch = engine::testing::launch_for(QUORVANTEL_PROGRAM);
    // Replaces the fixture's runner, and has to happen before services is moved into the app.
    services.lane_runner = workers::io_job_runner(jobs);
    const auto app = VelmoraApp::with_settings(s, std::nullopt, std::move(services));
    app->editor_mode = foundation::EditorMode::Timing;
    app->make_document_unique() = two_notes();
    // The active voice's phone plan has arrived; the engine job plans the
    // voice itself.
    app->previews.phone_events =
        std::make_shared<const std::vector<sinsy::PhoneEvent>>(1, sinsy::PhoneEvent{});
    // The plan counts for the active voice only if its channel matches.
    app->previews.phone_events_channel = app->document->active_channel.value;
    app->edit.plan_preview_stale = false;

    const std::uint64_t generation = app->previews.preview_generation + 1;
    app->schedule_engine_preview(generation);
    // Only the fake clock moves, so the debounce takes no real time.
    platform.clock.advance(std::chrono::milliseconds(s.timing_debounce_ms));
    app->fire_preview_deadlines(platform.clock.steady_now());
    EXPECT_EQ(app->status, "Inferring engine timing…");

    std::vector<std::pair<workers::IoResult, ResultOrigin>> handed;
    const PollTargets targets{app->status, app->render_progress, app->previews.bake_status,
                              app->repaint_handle()};
    // The engine child works in real time, so this limit uses the real clock, unlike the preview
    // deadline above.
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (handed.empty() && std::chrono::steady_clock::now() < deadline) {
        app->polling.poll(
            app->jobs.io, targets,
            [&](workers::IoResult result, const ResultOrigin& origin) {
                handed.emplace_back(std::move(result), origin);
            },
            platform.clock.steady_now());
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(handed.size(), 1U);
    const auto* ready = std::get_if<workers::PreviewReady>(&handed[0].first);
    ASSERT_NE(ready, nullptr) << result_text(handed[0].first);
    EXPECT_EQ(handed[0].second.kind, workers::JobKind::PreviewThroughEngine);
    EXPECT_EQ(handed[0].second.lane, workers::TaskLane::Engine);
    EXPECT_EQ(ready->generation, generation);
    // A timing preview brings phones but no pitch; channel 0 answers as voice-1.
    EXPECT_FALSE(ready->pitch);
    EXPECT_EQ(ready->track_id, "voice-1");
    EXPECT_FALSE(ready->timing.phones.empty());
}

}  // namespace
}  // namespace velmora::app

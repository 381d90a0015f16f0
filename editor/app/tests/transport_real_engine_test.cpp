// The bake of render_mix through the real job runner and the built engine:
// two voices with lyrics on the basic test voice, planned with lang.vi.test,
// the runtime library found where the settings put it.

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

#include "app_fixture.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/workers/jobs/run_io_job.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives a failed assertion something readable: the message of either failure type, or else the
// index of the alternative that the result holds.
std::string result_text(const workers::IoResult& result) {
    if (const auto* failed = std::get_if<workers::Failed>(&result)) {
        return failed->message;
    }
    if (const auto* failed = std::get_if<workers::EngineFailed>(&result)) {
        return failed->message;
    }
    return "result " + std::to_string(result.index());
}

score::ScoreDocument two_voices() {
    score::ScoreDocument doc;
    doc.name = "two voices";
    const char* lyrics[2][2] = {{"la", "li"}, {"ma", "mi"}};
    for (std::uint8_t c = 0; c < 2; ++c) {
        doc.casts[c].name = c == 0 ? "Lead" : "Second";
        doc.casts[c].model_path = "VOICE1";
        for (std::uint32_t i = 0; i < 2; ++i) {
            score::Note note;
            // The id is taken before the counter moves on, so ids stay unique across both voices
            // and next_id ends one past the last.
            note.id = score::NoteId{doc.next_id++};
            note.start_tick = i * 480;
            note.end_tick = (i + 1) * 480;
            // Voice 0 sings 60 then 62, and voice 1 sings 55 then 57, so the two stems have
            // different melodies over the same ticks.
            note.midi = static_cast<std::uint8_t>(60 - 5 * c + 2 * i);
            note.channel = score::MidiChannel{c};
            note.lyric = lyrics[c][i];
            doc.notes.push_back(note);
        }
    }
    return doc;
}

class TransportRealEngine : public testing::AppFixture {
  protected:
    // The base SetUp runs first because the voice is copied into the fixture's data folder. The
    // folder name VOICE1 must match the model_path in two_voices().
    void SetUp() override {
        AppFixture::SetUp();
        const fs::path voice = data / "models" / "VOICE1";
        fs::create_directories(voice);
        for (const char* file : {"info.toml", "t.bin", "p.bin", "s.bin", "v.bin"}) {
            fs::copy_file(fs::path(VELMORA_TESTVOICE_DIR) / "basic" / file, voice / file);
        }
    }
};

TEST_F(TransportRealEngine, RenderMixBakesEveryVoiceThroughTheEngine) {
    const settings::AppSettings s = settings();
    // The variable must name a runtime library. Without it the test fails and is not skipped.
    const char* library = std::getenv("QUORVANTEL_ORT_LIB");
    ASSERT_NE(library, nullptr);
    // A runtime placed by hand in the settings' runtime folder.
    const fs::path runtime = fs::path(s.runtime_directory) / s.active_runtime;
    fs::create_directories(runtime);
    // The target is made absolute first, since a relative link would be resolved from the folder
    // that holds the link.
    fs::create_symlink(fs::canonical(library), runtime / "libonnxruntime.so");

    AppServices services = this->services();
    auto jobs = std::make_shared<workers::JobServices>();
    jobs->launch = engine::testing::launch_for(QUORVANTEL_PROGRAM);
    // Puts the real job runner in the fixture's services, so the bake launches the engine program.
    services.lane_runner = workers::io_job_runner(jobs);
    const auto app = VelmoraApp::with_settings(s, std::nullopt, std::move(services));
    // Replaces the demo song after startup, so that render_mix works on the two voices.
    app->make_document_unique() = two_voices();
    ASSERT_EQ(app->active_runtime_library(), runtime / "libonnxruntime.so");

    app->render_mix();
    EXPECT_EQ(app->status, "Syncing workspace · baking voice stems…");
    std::optional<workers::IoResult> result;
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (!result && std::chrono::steady_clock::now() < deadline) {
        // Polling with its own handlers lets the test take the result directly, on this thread,
        // before a generous deadline that allows for real synthesis.
        app->jobs.io.poll([](workers::IoProgress&&) {},
                          [&](workers::TaskId, workers::IoResult&& r) { result = std::move(r); });
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(result);
    const auto* baked = std::get_if<workers::StemsBaked>(&*result);
    ASSERT_NE(baked, nullptr) << result_text(*result);
    ASSERT_EQ(baked->stems.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Stem ids count from 1, so index 0 is "voice-1".
        EXPECT_EQ(baked->stems[i].id, "voice-" + std::to_string(i + 1));
        EXPECT_EQ(baked->stems[i].channels, 1u);
        EXPECT_GT(baked->stems[i].frame_count(), 0u);
    }
    // The bake must report the same document the app still holds, and syncing must have written
    // the workspace project to disk.
    EXPECT_EQ(baked->document, app->document);
    EXPECT_TRUE(fs::is_regular_file(app->workspace_project_path));
}

}  // namespace
}  // namespace velmora::app

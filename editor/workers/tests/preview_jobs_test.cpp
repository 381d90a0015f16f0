// The preview through the engine child: which of the engine's events the
// preview reads, what it accepts of the stored timing artifact, and whole
// previews through the built `quorvantel` over the basic test voice and
// lang.vi.test.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "preview_fixture.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/track/stage_texts.hpp"
#include "velmora/workers/jobs/preview_jobs.hpp"

namespace velmora::workers::jobs {
namespace {

namespace fs = std::filesystem;
using studio::Stage;

studio::Event ready(std::string track, Stage stage, std::string id, bool stale = false) {
    studio::Event event;
    event.kind = studio::EventKind(
        studio::EventKind::ArtifactReady{std::move(track), stage, std::move(id), stale});
    return event;
}

studio::Event completed() {
    studio::Event event;
    event.kind = studio::EventKind(studio::EventKind::Completed{});
    return event;
}

TEST(PreviewJobs, TheLastCurrentArtifactOfTheTrackAndStageIsRead) {
    const std::vector<studio::Event> events{
        ready("voice-1", Stage::Timing, "t1"),      ready("voice-1", Stage::SelectedF0, "f1"),
        ready("voice-1", Stage::Timing, "t2"),      ready("voice-1", Stage::Timing, "stale", true),
        ready("voice-2", Stage::Timing, "foreign"), completed(),
    };
    EXPECT_EQ(current_artifact(events, "voice-1", Stage::Timing), "t2");
    EXPECT_EQ(current_artifact(events, "voice-1", Stage::SelectedF0), "f1");
    EXPECT_EQ(current_artifact(events, "voice-1", Stage::Mel), std::nullopt);

    const std::vector<studio::Event> only_stale_or_foreign{
        ready("voice-1", Stage::Timing, "stale", true), ready("voice-2", Stage::Timing, "other"),
        completed()};
    EXPECT_EQ(current_artifact(only_stale_or_foreign, "voice-1", Stage::Timing), std::nullopt);
}

TEST(PreviewJobs, TheTimingArtifactMustBeTheTracksUtf8Timing) {
    store::CacheArtifact artifact;
    artifact.track_id = "voice-1";
    artifact.stage = "timing";
    artifact.codec = "utf8";
    const std::string text = "0 10 x\n";
    artifact.payload.assign(text.begin(), text.end());
    EXPECT_EQ(timing_artifact_text(artifact, "voice-1"), text);

    constexpr std::string_view kWrong =
        "Timing preview artifact has the wrong owner, stage, or codec";
    store::CacheArtifact ron = artifact;
    ron.codec = "ron";
    EXPECT_EQ(timing_artifact_text(ron, "voice-1").error(), kWrong);
    store::CacheArtifact mel = artifact;
    mel.stage = "mel";
    EXPECT_EQ(timing_artifact_text(mel, "voice-1").error(), kWrong);
    EXPECT_EQ(timing_artifact_text(artifact, "voice-2").error(), kWrong);

    store::CacheArtifact bad = artifact;
    bad.payload = {0x30, 0xff, 0x0a};
    EXPECT_EQ(timing_artifact_text(bad, "voice-1").error(), "Timing preview artifact is not UTF-8");
}

// The preview against the scripted fake engine, for the answers the real
// engine cannot be made to give.
class PreviewJobsFakeEngine : public testing::PreviewFixture {
  protected:
    std::expected<PreviewReady, PreviewStop> run(std::string_view script,
                                                 engine::CancelLevel cancel) {
        PreviewThroughEngine payload;
        payload.project_path = projects.project("song.velmora", script);
        payload.settings = project::VocalRenderSettings::cpu(1);
        payload.document = two_notes();
        const PreviewRequestHooks hooks{[cancel] { return cancel; },
                                        [](const studio::Event&) {},
                                        [](const diagnostics::ParsedLogLine&) {},
                                        {}};
        const engine::EngineLaunch launch =
            engine::testing::launch_for(engine::testing::fake_engine_program());
        auto ready = run_preview_through_engine(payload, slot, launch, hooks);
        slot.reset();
        return ready;
    }

    engine::testing::FakeProjects projects;
    EngineSlot slot;
};

TEST_F(PreviewJobsFakeEngine, ASoftCancelledKeepAliveIsCancelled) {
    const auto ready = run("on ModelSectionsKeepAlive wait-cancel\n", engine::CancelLevel::Soft);
    ASSERT_FALSE(ready);
    EXPECT_TRUE(std::holds_alternative<PreviewCancelled>(ready.error()));
}

TEST_F(PreviewJobsFakeEngine, AFailedKeepAliveNamesTheStep) {
    const auto ready = run("on ModelSectionsKeepAlive fail Engine m\n", engine::CancelLevel::None);
    ASSERT_FALSE(ready);
    const auto* failure = std::get_if<JobFailure>(&ready.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->message, "Keep preview singer hot: m");
    EXPECT_EQ(failure->code, studio::FailureCode::Engine);
}

TEST_F(PreviewJobsFakeEngine, APreviewWithoutArtifactsHasNoTiming) {
    const auto ready = run("", engine::CancelLevel::None);
    ASSERT_FALSE(ready);
    const auto* failure = std::get_if<JobFailure>(&ready.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->message, "Preview completed without a timing artifact");
}

std::optional<fs::path> runtime_library() {
    const char* value = std::getenv("QUORVANTEL_ORT_LIB");
    return value != nullptr ? std::optional<fs::path>(fs::canonical(value)) : std::nullopt;
}

class PreviewJobsRealEngine : public testing::PreviewFixture {
  protected:
    PreviewThroughEngine job(bool pitch, std::uint64_t generation = 3) const {
        PreviewThroughEngine payload;
        payload.project_path = data / "workspace" / "song.velmora";
        payload.settings = project::VocalRenderSettings::cpu(1);
        payload.runtime_library = runtime_library();
        payload.document = two_notes();
        payload.generation = generation;
        payload.pitch = pitch;
        return payload;
    }

    std::expected<PreviewReady, PreviewStop> run(const PreviewThroughEngine& payload) {
        const PreviewRequestHooks hooks{
            [] { return engine::CancelLevel::None; }, [this](const studio::Event&) { ++events; },
            [](const diagnostics::ParsedLogLine&) {},
            [this](std::string warning) { warnings.push_back(std::move(warning)); }};
        return run_preview_through_engine(payload, slot, launch, hooks);
    }

    static std::string failure_text(const PreviewStop& stop) {
        const auto* failure = std::get_if<JobFailure>(&stop);
        return failure != nullptr ? failure->message : "cancelled";
    }

    // The render-cache rows of the stage, whatever their track and key.
    static std::int64_t rows(const fs::path& project, std::string_view stage) {
        sqlite3* db = nullptr;
        std::int64_t count = -1;
        if (sqlite3_open_v2(project.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM track_cache WHERE stage = ?1", -1,
                                   &statement, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(statement, 1, stage.data(), static_cast<int>(stage.size()),
                                  SQLITE_TRANSIENT);
                if (sqlite3_step(statement) == SQLITE_ROW) {
                    count = sqlite3_column_int64(statement, 0);
                }
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return count;
    }

    void TearDown() override {
        slot.reset();
        PreviewFixture::TearDown();
    }

    engine::EngineLaunch launch = engine::testing::launch_for(QUORVANTEL_PROGRAM);
    EngineSlot slot;
    int events = 0;
    std::vector<std::string> warnings;
};

TEST_F(PreviewJobsRealEngine, ATimingPreviewGivesOnePhonePerEngineRow) {
    const PreviewThroughEngine payload = job(false);
    const auto ready = run(payload);
    ASSERT_TRUE(ready) << failure_text(ready.error());
    auto source = project::vocal_render_source_with_settings(
        *payload.document, score::MidiChannel{0}, payload.settings);
    ASSERT_TRUE(source) << source.error().display();
    EXPECT_EQ(ready->track_id, "voice-1");
    EXPECT_EQ(ready->timing.phones.size(), source->definition.engine_score->rows.size());
    EXPECT_FALSE(ready->timing.private_acoustic.empty());
    EXPECT_FALSE(ready->f0);
    EXPECT_EQ(ready->raw_f0, nullptr);
    EXPECT_EQ(ready->generation, 3u);
    EXPECT_TRUE(ready->engine_info);
    EXPECT_GT(events, 0);
    // The request's measurements went to the metrics file.
    EXPECT_TRUE(fs::is_regular_file(data / "diagnostics" / "ipm.csv.zst"));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(PreviewJobsRealEngine, AnUnchangedVoiceKeepsOneDefinitionRowAndNoGuestRow) {
    const auto first = run(job(true, 1));
    ASSERT_TRUE(first) << failure_text(first.error());
    const auto second = run(job(true, 2));
    ASSERT_TRUE(second) << failure_text(second.error());
    ASSERT_TRUE(first->f0);
    ASSERT_TRUE(second->f0);
    EXPECT_FALSE(first->f0->hz.empty());
    EXPECT_EQ(first->f0->hz, second->f0->hz);
    EXPECT_EQ(second->raw_f0, nullptr);

    const fs::path project = job(true).project_path;
    EXPECT_EQ(rows(project, track::stage::kPreviewDefinition), 1);
    EXPECT_EQ(rows(project, track::stage::kSelectedF0GuestFx), 0);
}

// The cache key of the stage's only row; empty when there is none.
std::string only_key(const fs::path& project, std::string_view stage) {
    sqlite3* db = nullptr;
    std::string key;
    if (sqlite3_open_v2(project.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT cache_key FROM track_cache WHERE stage = ?1", -1,
                               &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, stage.data(), static_cast<int>(stage.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                key = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return key;
}

TEST_F(PreviewJobsRealEngine, AGuestLayerRunsOnceAndIsReadFromTheCacheAfter) {
    data.file(fs::path("plugins") / "fx.semitone" / "plugin.toml",
              "id = \"fx.semitone\"\nversion = \"1.0.0\"\nname = \"Semitone\"\nrole = "
              "\"hook\"\nstage = \"post_pitch\"\nenabled_by_default = true\n");
    data.file(fs::path("plugins") / "fx.semitone" / "plugin.iife.js",
              "plugin({id: \"fx.semitone\", version: \"1.0.0\", name: \"Semitone\", "
              "postPitch(ctx, params) { return {f0: ctx.f0.map((hz) => "
              "(hz >= 40 ? hz * Math.pow(2, 1 / 12) : hz))}; }});\n");

    const auto first = run(job(true, 1));
    ASSERT_TRUE(first) << failure_text(first.error());
    ASSERT_TRUE(first->f0);
    const fs::path project = job(true).project_path;
    ASSERT_EQ(rows(project, track::stage::kSelectedF0GuestFx), 1);
    bool raised = false;
    for (const float hz : first->f0->hz) {
        raised = raised || hz >= 40.0f;
    }
    EXPECT_TRUE(raised);

    // The stored result stands in for the guest: a second run that ran the
    // layer again would not answer these values.
    const std::string key = only_key(project, track::stage::kSelectedF0GuestFx);
    ASSERT_FALSE(key.empty());
    const std::vector<float> marked(first->f0->hz.size(), 123.0f);
    {
        auto store = store::ProjectStore::open(project);
        ASSERT_TRUE(store);
        const std::array<std::uint64_t, 1> shape{marked.size()};
        ASSERT_TRUE(store->put_f32_cache("voice-1", track::stage::kSelectedF0GuestFx, key,
                                         "velmora", false, "marked", shape, marked));
    }
    const auto second = run(job(true, 2));
    ASSERT_TRUE(second) << failure_text(second.error());
    ASSERT_TRUE(second->f0);
    EXPECT_EQ(second->f0->hz, marked);
    EXPECT_EQ(rows(project, track::stage::kSelectedF0GuestFx), 1);
}

}  // namespace
}  // namespace velmora::workers::jobs

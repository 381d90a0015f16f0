// The "Bake stems" job through the built engine: a two-voice song with
// lyrics on the basic test voice, planned with the test language module,
// baked cold, again from the cache, and again with the stems it held.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job_harness.hpp"
#include "preview_fixture.hpp"
#include "quorvantel/studio/stem_cache_keys.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/score/document.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> runtime_library() {
    const char* value = std::getenv("QUORVANTEL_ORT_LIB");
    return value != nullptr ? std::optional<fs::path>(fs::canonical(value)) : std::nullopt;
}

class BakeJobReal : public testing::PreviewFixture {
  protected:
    void SetUp() override {
        PreviewFixture::SetUp();
        harness.services.launch = engine::testing::launch_for(QUORVANTEL_PROGRAM);
        auto loaded =
            score::ScoreDocument::load(fs::path(VELMORA_TEST_DATA_DIR) / "two_voices.json");
        ASSERT_TRUE(loaded) << loaded.error().display();
        document = std::make_shared<const score::ScoreDocument>(std::move(*loaded));
    }

    void TearDown() override {
        harness.engine.reset();
        PreviewFixture::TearDown();
    }

    IoResult bake(std::vector<HeldStem> held = {}) {
        BakeStems job;
        job.project_path = project;
        job.track_ids = tracks;
        job.active_track = "voice-1";
        job.settings = project::VocalRenderSettings::cpu(1);
        job.runtime_library = runtime_library();
        job.document = document;
        job.held = std::move(held);
        return harness.run(std::move(job));
    }

    // Whether every track's newest stored stem carries the key the editor
    // computes for it now.
    bool stems_current() const {
        auto keys = quorvantel::studio::current_stem_cache_keys(project, tracks);
        if (!keys) {
            return false;
        }
        auto store = store::ProjectStore::open_existing(project);
        if (!store) {
            return false;
        }
        auto stems = store->audio_by_role(store::AudioRole::Stem);
        if (!stems) {
            return false;
        }
        std::map<std::string, std::string> newest;
        for (const store::AudioTrack& stem : *stems) {
            newest[stem.track_id] = stem.metadata_ron;
        }
        for (const std::string& track : tracks) {
            const auto key = keys->find(track);
            const auto stem = newest.find(track);
            if (key == keys->end() || stem == newest.end() || stem->second != key->second) {
                return false;
            }
        }
        return true;
    }

    fs::path project = data / "workspace" / "song.velmora";
    std::vector<std::string> tracks{"voice-1", "voice-2"};
    std::shared_ptr<const score::ScoreDocument> document;
    testing::JobHarness harness;
};

TEST_F(BakeJobReal, TwoVoicesBakeIntoCurrentMonoStemsAndRebakeFromTheCache) {
    const IoResult first = bake();
    const auto* baked = std::get_if<StemsBaked>(&first);
    ASSERT_NE(baked, nullptr) << testing::failed_text(first);
    ASSERT_EQ(baked->stems.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const playback::TrackBuffer& stem = baked->stems[i];
        EXPECT_EQ(stem.id, tracks[i]);
        EXPECT_EQ(stem.channels, 1u);
        EXPECT_EQ(stem.sample_rate, 48000u);
        EXPECT_EQ(stem.start_frame, 0);
        EXPECT_GT(stem.frame_count(), 0u);
    }
    // Without guest layers the stem request names no selected F0.
    EXPECT_FALSE(baked->f0);
    EXPECT_FALSE(baked->f0_track);
    EXPECT_TRUE(baked->engine_info);
    EXPECT_TRUE(stems_current());
    (void)harness.progress();

    const IoResult second = bake();
    ASSERT_TRUE(std::holds_alternative<StemsBaked>(second)) << testing::failed_text(second);
    bool loading = false;
    for (const IoProgress& progress : harness.progress()) {
        EXPECT_EQ(progress.message.find("cache miss"), std::string::npos) << progress.message;
        EXPECT_EQ(progress.message.find("full-track pass"), std::string::npos) << progress.message;
        loading = loading || progress.message == "Loading audition audio";
    }
    EXPECT_TRUE(loading);
    EXPECT_TRUE(stems_current());

    score::ScoreDocument changed = *document;
    changed.notes.front().midi = 64;
    auto saved =
        project::save_with_settings(project, changed, project::VocalRenderSettings::cpu(1));
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_FALSE(stems_current());
}

// The editor hands each bake what it holds of the voices: a voice the
// engine answers with the same audio id is handed back as held, the same
// samples object, and a voice whose committed row holds the held digest
// keeps the held definition; a changed voice, and a held stem under another
// audio id or digest, are read afresh.
TEST_F(BakeJobReal, ABakeHandsBackTheHeldStemsOfTheVoicesThatDidNotChange) {
    const IoResult first = bake();
    const auto* cold = std::get_if<StemsBaked>(&first);
    ASSERT_NE(cold, nullptr) << testing::failed_text(first);
    ASSERT_EQ(cold->held.size(), 2u);
    auto store = store::ProjectStore::open_existing(project);
    ASSERT_TRUE(store) << store.error().display();
    for (std::size_t i = 0; i < 2; ++i) {
        const HeldStem& held = cold->held[i];
        EXPECT_EQ(held.stem, cold->stems[i]);
        auto stored = store->audio(held.audio_id);
        ASSERT_TRUE(stored) << stored.error().display();
        EXPECT_EQ(stored->track_id, tracks[i]);
        EXPECT_EQ(stored->samples, *held.stem.samples);
        auto row = store->track_definition(tracks[i]);
        ASSERT_TRUE(row) << row.error().display();
        EXPECT_EQ(held.definition_hash, row->definition_hash);
        ASSERT_NE(held.definition, nullptr);
        EXPECT_EQ(*held.definition, track::VocalTrackDefinition::from_ron_str(row->ron).value());
    }

    // Voice 2 sings another key: its stem is rendered anew and read.
    score::ScoreDocument changed = *document;
    for (score::Note& note : changed.notes) {
        if (note.channel.value == 1) {
            note.midi = static_cast<std::uint8_t>(note.midi + 2);
        }
    }
    document = std::make_shared<const score::ScoreDocument>(std::move(changed));
    const IoResult second = bake(cold->held);
    const auto* edited = std::get_if<StemsBaked>(&second);
    ASSERT_NE(edited, nullptr) << testing::failed_text(second);
    ASSERT_EQ(edited->held.size(), 2u);
    EXPECT_EQ(edited->held[0].audio_id, cold->held[0].audio_id);
    EXPECT_EQ(edited->held[0].stem.samples, cold->held[0].stem.samples);
    EXPECT_EQ(edited->stems[0].samples, cold->held[0].stem.samples);
    EXPECT_EQ(edited->held[0].definition, cold->held[0].definition);
    EXPECT_NE(edited->held[1].audio_id, cold->held[1].audio_id);
    EXPECT_NE(edited->held[1].stem.samples, cold->held[1].stem.samples);
    EXPECT_NE(*edited->held[1].stem.samples, *cold->held[1].stem.samples);
    EXPECT_EQ(edited->stems[1].samples, edited->held[1].stem.samples);
    EXPECT_NE(edited->held[1].definition_hash, cold->held[1].definition_hash);
    EXPECT_NE(*edited->held[1].definition, *cold->held[1].definition);

    // Unchanged, but voice 1 is held under another audio id and digest and
    // voice 2 under voice 1's: both are read from the project, giving the
    // same audio and definitions.
    std::vector<HeldStem> misnamed = edited->held;
    misnamed[0].audio_id = std::string(64, 'f');
    misnamed[0].definition_hash = std::string(64, 'f');
    misnamed[1].audio_id = edited->held[0].audio_id;
    misnamed[1].definition_hash = edited->held[0].definition_hash;
    const IoResult third = bake(misnamed);
    const auto* reread = std::get_if<StemsBaked>(&third);
    ASSERT_NE(reread, nullptr) << testing::failed_text(third);
    ASSERT_EQ(reread->held.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(reread->held[i].audio_id, edited->held[i].audio_id);
        EXPECT_NE(reread->held[i].stem.samples, edited->held[i].stem.samples);
        EXPECT_EQ(*reread->held[i].stem.samples, *edited->held[i].stem.samples);
        EXPECT_EQ(reread->held[i].definition_hash, edited->held[i].definition_hash);
        EXPECT_NE(reread->held[i].definition, edited->held[i].definition);
        EXPECT_EQ(*reread->held[i].definition, *edited->held[i].definition);
    }
}

}  // namespace
}  // namespace velmora::workers

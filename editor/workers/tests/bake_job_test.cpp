// The "Bake stems" job against the fake engine's bake script, which answers
// the render requests by writing timing, F0 and stems into the project file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job_harness.hpp"
#include "preview_fixture.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/track/definition.hpp"
#include "velmora/track/records.hpp"
#include "velmora/track/stage_texts.hpp"
#include "velmora/workers/jobs/bake_progress.hpp"
#include "velmora/workers/jobs/bake_stems.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
namespace stage = track::stage;

// Runs bake jobs against a scripted fake engine and checks what comes back: the result, the rows
// in the project file, the progress messages and the requests the fake recorded. A test sets
// `document` and writes the script first, then calls bake(), which saves the document into the
// workspace `project` and renders from there; render_only() skips that save and needs the
// definitions stored beforehand. Recordings live apart, in the `saved` project. The engine stays
// in `harness.engine` from one bake to the next, so a test that wants a fresh one resets it.
class BakeJob : public testing::PreviewFixture {
  protected:
    void SetUp() override {
        PreviewFixture::SetUp();
        harness.services.launch =
            engine::testing::launch_for(engine::testing::fake_engine_program());
    }

    void TearDown() override {
        // The engine is dropped before the base fixture tears down, so it isn't still running on
        // the test's files while the base does its part.
        harness.engine.reset();
        PreviewFixture::TearDown();
    }

    // Two voices singing the same two notes, on channels 0 and 1.
    static std::shared_ptr<const score::ScoreDocument> two_voices() {
        score::ScoreDocument doc = *two_notes();
        // The loop walks a copy of the notes, because push_back on doc.notes may reallocate the
        // vector and leave the loop's iterators dangling.
        for (const score::Note& note : std::vector<score::Note>(doc.notes)) {
            score::Note copy = note;
            // Note ids must stay distinct within the document: with ids 1 and 2 in the first pair
            // the copies get 3 and 4, which is why next_id is set to 5 below.
            copy.id = score::NoteId{note.id.value + 2};
            copy.channel = score::MidiChannel{1};
            doc.notes.push_back(copy);
        }
        doc.next_id = 5;
        // A sung voice needs a model path: with this one cleared, as a later test does, the bake
        // stops before the engine starts and names the voice.
        doc.casts[1].model_path = "VOICE1";
        return std::make_shared<const score::ScoreDocument>(std::move(doc));
    }

    // The document with these channels cast as the reference-audio voice.
    static std::shared_ptr<const score::ScoreDocument> cast_as_recordings(
        score::ScoreDocument doc, std::initializer_list<std::uint8_t> channels) {
        // Channels count from 0 and track names from 1, so channel 2 here is the recording stored
        // under "voice-3". The document comes in by value, so the caller's own stays as it was.
        for (const std::uint8_t c : channels) {
            doc.casts[c] = score::VocalCast::reference_audio("Take");
        }
        return std::make_shared<const score::ScoreDocument>(std::move(doc));
    }

    // Reads `document`, `project` and `saved` at the moment of the call, so a test changes them
    // first or edits the returned payload. `saved_project` is filled in even when no file has been
    // created there. Held stems, named rows and the runtime library keep their defaults.
    BakeStems job(std::vector<std::string> tracks, std::string active = "voice-1") const {
        BakeStems payload;
        payload.project_path = project;
        payload.track_ids = std::move(tracks);
        payload.active_track = std::move(active);
        payload.settings = project::VocalRenderSettings::cpu(1);
        payload.document = document;
        payload.saved_project = saved;
        return payload;
    }

    // Writes the script beside the project.
    void script(std::string_view text) { (void)projects.project("song.velmora", text); }

    IoResult bake(std::vector<std::string> tracks, std::string active = "voice-1") {
        return harness.run(job(std::move(tracks), std::move(active)));
    }

    // The timing text the fake stores: one 10-frame row per engine row of
    // the voice, and F0 frames to match.
    void timing_for(const std::string& extra_script = "") {
        // The row count comes from the document as it stands, planned with the same one-thread
        // settings as job(), so `document` must be set before this call. A timing with another
        // number of rows makes the guest pass fail, as the "guest timing of other rows" case
        // shows.
        auto source = project::vocal_render_source_with_settings(
            *document, score::MidiChannel{0}, project::VocalRenderSettings::cpu(1));
        // A failed ASSERT returns from this helper only: the calling test carries on, without a
        // script written here.
        ASSERT_TRUE(source) << source.error().display();
        const std::size_t rows = source->definition.engine_score->rows.size();
        std::string text;
        for (std::size_t i = 0; i < rows; ++i) {
            // Row i runs from i * 1000000 to (i + 1) * 1000000, so row 1 reads "1000000 2000000
            // p1". At ten frames to a row, one frame is 100000 of these units, and three rows need
            // the 30 F0 values that the script line below asks for.
            text += std::to_string(i * 1000000) + " " + std::to_string((i + 1) * 1000000) + " p" +
                    std::to_string(i) + "\n";
        }
        const fs::path timing = data.file("timing.lab", text);
        // The caller's lines come after "bake" and the timing and F0 lines, so a case can add a
        // failure on top of an otherwise complete script.
        script("bake\nbake-timing " + timing.string() + "\nbake-f0 220 " +
               std::to_string(rows * 10) + "\n" + extra_script);
    }

    // `id` and `post_pitch` are pasted unescaped into the TOML and the JavaScript, so an id must
    // hold no quotes and `post_pitch` must be a whole function body that returns an object with
    // `f0` or throws. The plugin is enabled by default: it runs on a voice whose cast doesn't set
    // `plugin_layers_explicit`, and a test that wants it off sets that flag with an empty list.
    void install_plugin(std::string_view id, std::string_view post_pitch) const {
        data.file(fs::path("plugins") / std::string(id) / "plugin.toml",
                  "id = \"" + std::string(id) +
                      "\"\nversion = \"1.0.0\"\nname = \"Fx\"\nrole = \"hook\"\nstage = "
                      "\"post_pitch\"\nenabled_by_default = true\n");
        data.file(fs::path("plugins") / std::string(id) / "plugin.iife.js",
                  "plugin({id: \"" + std::string(id) +
                      "\", version: \"1.0.0\", name: \"Fx\", postPitch(ctx, params) { " +
                      std::string(post_pitch) + " }});\n");
    }

    // Multiplies by 2^(1/12), about 1.0595, so 220 Hz becomes about 233.08 Hz. Values under 40
    // pass through unchanged, and the curve keeps its length.
    void install_semitone() const {
        install_plugin("fx.semitone",
                       "return {f0: ctx.f0.map((hz) => (hz >= 40 ? hz * Math.pow(2, 1 / 12) : "
                       "hz))};");
    }

    store::ProjectStore open_store(const fs::path& path) const {
        // `open` also creates a missing project, which store_reference relies on: its first call
        // for a path is what brings that file into being.
        auto store = store::ProjectStore::open(path);
        EXPECT_TRUE(store) << store.error().display();
        return std::move(*store);
    }

    store::ProjectStore open_store() const { return open_store(project); }

    // Saves the document first, as the bake will, so that clips can be
    // stored before it.
    void save_first() const {
        // Uses the same settings as job(), so the definitions stored here are the ones a bake of
        // this document would save. render_only() depends on this step, as it doesn't save.
        auto saved =
            project::save_with_settings(project, *document, project::VocalRenderSettings::cpu(1));
        ASSERT_TRUE(saved) << saved.error().display();
    }

    // A recording of `frames` frames stored in the saved project `in`.
    void store_reference(std::string_view track, std::string_view metadata, float value,
                         std::size_t frames = 96, const fs::path* in = nullptr) const {
        // Each sample has the same value, so a test can tell which recording it got from the first
        // one. The default of 96 frames differs from the 480 of the fake's stems, so the length
        // alone tells a recording from a stem.
        const std::vector<float> samples(frames, value);
        auto stored =
            open_store(in != nullptr ? *in : saved)
                .put_audio(track, store::AudioRole::Reference, 48000, 1, metadata, samples);
        ASSERT_TRUE(stored) << stored.error().display();
    }

    // Keeps the order of the stems, which the tests compare as well: rendered voices first, then
    // cast recordings, then the unbound references.
    static std::vector<std::string> ids_of(const StemsBaked& baked) {
        std::vector<std::string> ids;
        ids.reserve(baked.stems.size());
        for (const auto& stem : baked.stems) {
            ids.push_back(stem.id);
        }
        return ids;
    }

    // The render without the save before it.
    IoResult render_only(BakeStems payload) {
        // Passes the harness's own cancel counter, channel and engine slot, so harness.progress()
        // and `harness.engine` work as they do after bake(). The workspace must already hold the
        // definitions of the tracks in the payload.
        IoJobContext context{harness.cancel, harness.channel.first, harness.task_id,
                             harness.repaint, harness.engine};
        const JobRun run(harness.services, context);
        return jobs::render_stems(std::move(payload), run);
    }

    std::vector<std::string> requests() const {
        std::vector<std::string> kinds;
        for (const std::string& line : projects.record()) {
            // Drops the first field and its space and leaves the rest of the line, which ends in
            // the request's kind and arguments. Callers therefore match with ends_with or find,
            // not with equality. A line without a space stays whole, since npos + 1 wraps to 0.
            kinds.push_back(line.substr(line.find(' ') + 1));
        }
        return kinds;
    }

    // Must stay above `project` and `saved`: members are initialised in the order of their
    // declaration, and both paths call projects.folder().
    engine::testing::FakeProjects projects;
    // The workspace the bake saves into and renders from, and the project
    // file the user saved, which holds the recordings.
    fs::path project = projects.folder() / "song.velmora";
    fs::path saved = projects.folder() / "Saved.velmora";
    std::shared_ptr<const score::ScoreDocument> document = two_voices();
    testing::JobHarness harness;
};

// Returns a reference into `result`, so a result that is used beyond one expression has to be kept
// in a variable. On any other outcome it records a failure and returns an empty bake, so the test
// goes on with no stems instead of reading a missing one; tests that index stems assert the size
// first.
const StemsBaked& baked_of(const IoResult& result) {
    static const StemsBaked none;
    if (const auto* baked = std::get_if<StemsBaked>(&result)) {
        return *baked;
    }
    ADD_FAILURE() << "not baked: " << testing::failed_text(result);
    return none;
}

TEST_F(BakeJob, AnEmptyTrackListKeepsNoSingerAndReturnsTheReferencesOnly) {
    script("bake\n");
    store_reference("ref-a", "", 0.5F);
    const IoResult result = bake({});
    const StemsBaked& baked = baked_of(result);
    EXPECT_EQ(ids_of(baked), std::vector<std::string>{"reference-0"});
    EXPECT_EQ(baked.document, document);
    EXPECT_FALSE(baked.f0);
    EXPECT_TRUE(baked.engine_info);
    bool keep_alive = false;
    for (const std::string& line : requests()) {
        // The keep-alive goes out even without a voice, with an empty model list, while no stem is
        // asked for.
        keep_alive = keep_alive || line.ends_with(" ModelSectionsKeepAlive { models: [] }");
        EXPECT_EQ(line.find("EnsureStage"), std::string::npos) << line;
    }
    EXPECT_TRUE(keep_alive);
}

TEST_F(BakeJob, ReferencesFollowTheVoicesWithMixesForTheUnboundOnly) {
    script("bake\n");
    // Channel 2 is "voice-3", so its recording comes back under the voice's own id and without an
    // entry in `reference_mixes`. The two recordings that belong to no channel are numbered from 0
    // and get a mix each.
    document = cast_as_recordings(*document, {2});
    track::ReferenceSettings left;
    left.gain = 0.5F;
    left.pan = -1.0F;
    left.offset_frames = 240;
    track::ReferenceSettings voice = left;
    voice.offset_frames = 12;
    store_reference("voice-3", *voice.to_ron_string(), 0.1F);
    store_reference("ref-a", *left.to_ron_string(), 0.2F);
    // Metadata that doesn't parse as settings doesn't drop the recording: it plays with default
    // settings, from frame 0 and panned to the centre.
    store_reference("ref-b", "not settings", 0.3F);

    const IoResult result = bake({"voice-1", "voice-2"});
    const StemsBaked& baked = baked_of(result);
    EXPECT_EQ(ids_of(baked), (std::vector<std::string>{"voice-1", "voice-2", "voice-3",
                                                       "reference-0", "reference-1"}));
    ASSERT_EQ(baked.stems.size(), 5u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(baked.stems[i].channels, 1u);
        EXPECT_EQ(baked.stems[i].sample_rate, 48000u);
        EXPECT_EQ(baked.stems[i].start_frame, 0);
        EXPECT_EQ(baked.stems[i].samples->size(), 480u);
    }
    EXPECT_EQ(baked.stems[2].start_frame, 12);
    EXPECT_EQ(baked.stems[3].start_frame, 240);
    EXPECT_EQ(baked.stems[4].start_frame, 0);
    EXPECT_NEAR(baked.stems[3].samples->front(), 0.2F, 1e-4F);  // stored as 16-bit
    // The expected gains follow an equal-power pan. Gain 0.5 at pan -1 puts 0.5 on the left and
    // nothing on the right; the defaults, gain 1 at pan 0, give cos(45°) = 0.7071 on both sides.
    const std::vector<playback::TrackMix> mixes{
        {"reference-0", 0.5F, 0.0F, false, false},
        {"reference-1", 0.70710677F, 0.70710677F, false, false}};
    ASSERT_EQ(baked.reference_mixes.size(), 2u);
    EXPECT_EQ(baked.reference_mixes[0].id, "reference-0");
    EXPECT_FLOAT_EQ(baked.reference_mixes[0].gain_left, 0.5F);
    // Compared with a tolerance, because a right gain computed through trigonometry at full left
    // may come out as a tiny residue instead of exactly 0.
    EXPECT_NEAR(baked.reference_mixes[0].gain_right, 0.0F, 1e-7F);
    EXPECT_EQ(baked.reference_mixes[1], mixes[1]);
}

// A voice channel's recording sings only while the bake's document casts
// the channel as the reference-audio voice: a synthesised voice added on a
// channel whose recording was deleted (kept for an undo) is sung by its
// stem alone, and a voice cast as a recording the project lacks is named.
TEST_F(BakeJob, AVoiceChannelsRecordingSingsOnlyWhileItIsCastSo) {
    script("bake\n");
    // Channels 3 and 5 are "voice-4" and "voice-6". Only the first has a recording below, so
    // channel 5 is the one reported missing, by its number from 0.
    document = cast_as_recordings(*document, {3, 5});
    store_reference("voice-2", "", 0.1F);  // the freed channel's old take
    store_reference("voice-4", "", 0.2F);
    // The sixteen MIDI channels give "voice-1" to "voice-16", so this track belongs to none of
    // them. It must not turn up as an unbound reference either, hence the empty mixes below.
    store_reference("voice-17", "", 0.3F);  // no channel's

    const IoResult result = bake({"voice-1", "voice-2"});
    const StemsBaked& baked = baked_of(result);
    EXPECT_EQ(ids_of(baked), (std::vector<std::string>{"voice-1", "voice-2", "voice-4"}));
    ASSERT_EQ(baked.stems.size(), 3u);
    // 480 samples mean the fake's stem; the old recording under the same track name has 96.
    EXPECT_EQ(baked.stems[1].samples->size(), 480u) << "voice 2 is its stem";
    EXPECT_NEAR(baked.stems[2].samples->front(), 0.2F, 1e-4F);
    EXPECT_TRUE(baked.reference_mixes.empty());
    EXPECT_EQ(baked.missing_references, std::vector<std::uint8_t>{5});
}

// Two songs of one data folder share the workspace, each with its own take
// on Voice 2: each bake sings the take of the project it is handed, the
// workspace holding none, and a document never saved has no recording.
TEST_F(BakeJob, EachProjectsBakeSingsItsOwnRecording) {
    script("bake\n");
    document = cast_as_recordings(*document, {1});
    const fs::path song_a = projects.folder() / "A.velmora";
    const fs::path song_b = projects.folder() / "B.velmora";
    // At 48000 Hz these last 4 and 6 seconds, so the frame count of Voice 2 shows which song's
    // recording was used.
    store_reference("voice-2", "", 0.25F, 192000, &song_a);
    store_reference("voice-2", "", 0.5F, 288000, &song_b);
    // The order matters, since the cases share one workspace and one engine: A comes back after B,
    // and the two cases without a recording come last, so anything a former bake left behind would
    // show up. An empty `frames` means that Voice 2 must be reported missing.
    const struct {
        const char* name;
        std::optional<fs::path> saved;
        std::optional<std::size_t> frames;  // of Voice 2's recording
    } cases[] = {
        {"A", song_a, 192000},
        {"B", song_b, 288000},
        {"A again", song_a, 192000},
        {"never saved", std::nullopt, std::nullopt},
        {"file gone", projects.folder() / "Gone.velmora", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BakeStems payload = job({"voice-1"});
        payload.saved_project = c.saved;
        const IoResult result = harness.run(std::move(payload));
        const StemsBaked& baked = baked_of(result);
        if (c.frames) {
            ASSERT_EQ(ids_of(baked), (std::vector<std::string>{"voice-1", "voice-2"}));
            EXPECT_EQ(baked.stems[1].samples->size(), *c.frames);
            EXPECT_TRUE(baked.missing_references.empty());
        } else {
            EXPECT_EQ(ids_of(baked), std::vector<std::string>{"voice-1"});
            EXPECT_EQ(baked.missing_references, std::vector<std::uint8_t>{1});
        }
    }
    auto workspace = open_store().audio_entries_by_role(store::AudioRole::Reference);
    ASSERT_TRUE(workspace) << workspace.error().display();
    EXPECT_TRUE(workspace->empty());
    // Looking for recordings in a project that isn't there must not create it.
    EXPECT_FALSE(fs::exists(projects.folder() / "Gone.velmora"));
}

// A voice emptied since its bake keeps no stem in the workspace: the next
// bake deletes every stem of a voice without notes, which nothing plays or
// exports. A bake of some voices only (a one-voice stem export) leaves the
// stems of the others that still have notes.
TEST_F(BakeJob, AVoiceEmptiedSinceItsBakeKeepsNoStem) {
    script("bake\n");
    // Lists one name per stored clip without merging equal ones, so a second stem of the same
    // voice would make the comparison fail. Sorted, so that the order of the rows doesn't matter.
    const auto stem_tracks = [&] {
        auto entries = open_store().audio_entries_by_role(store::AudioRole::Stem);
        EXPECT_TRUE(entries) << entries.error().display();
        std::vector<std::string> tracks;
        for (const store::AudioEntry& entry : entries.value_or(std::vector<store::AudioEntry>{})) {
            tracks.push_back(entry.track_id);
        }
        std::ranges::sort(tracks);
        return tracks;
    };
    ASSERT_TRUE(std::holds_alternative<StemsBaked>(bake({"voice-1", "voice-2"})));
    EXPECT_EQ(stem_tracks(), (std::vector<std::string>{"voice-1", "voice-2"}));

    ASSERT_TRUE(std::holds_alternative<StemsBaked>(bake({"voice-1"})));
    EXPECT_EQ(stem_tracks(), (std::vector<std::string>{"voice-1", "voice-2"}))
        << "voice 2 still has notes";

    score::ScoreDocument emptied = *document;
    // Only the notes go; the cast of channel 1 stays. The stem must disappear because the voice
    // has no notes, although the bake asks for voice 1 alone, as the one before it did.
    std::erase_if(emptied.notes, [](const score::Note& note) { return note.channel.value == 1; });
    document = std::make_shared<const score::ScoreDocument>(std::move(emptied));
    const IoResult result = bake({"voice-1"});
    EXPECT_EQ(ids_of(baked_of(result)), std::vector<std::string>{"voice-1"});
    EXPECT_EQ(stem_tracks(), std::vector<std::string>{"voice-1"});
}

TEST_F(BakeJob, TheActiveF0IsTheLastCurrentOneAndAbsentWhenNotBaked) {
    // Six frames at 180 Hz, unlike the four at 220 Hz that a plain "bake" script gives, so the
    // curve compared below is known to come from this script.
    script("bake\nbake-f0 180 6\n");
    const IoResult result = bake({"voice-1", "voice-2"}, "voice-2");
    const StemsBaked& baked = baked_of(result);
    ASSERT_TRUE(baked.f0);
    EXPECT_EQ(baked.f0_track, "voice-2");
    // The stale answer after it carried the doubled curve.
    EXPECT_EQ(baked.f0->hz, std::vector<float>(6, 180.0F));

    // The first bake already stored an F0 for voice 2 in this workspace. It still must not be
    // returned, because this bake doesn't render the active track.
    const IoResult other = bake({"voice-1"}, "voice-2");
    EXPECT_FALSE(baked_of(other).f0);
    EXPECT_FALSE(baked_of(other).f0_track);
}

TEST_F(BakeJob, ProgressAndLogLinesGoOutAsTheTasksMessages) {
    script("bake\nstderr hello from the engine\n");
    const IoResult result = bake({"voice-1"});
    (void)baked_of(result);
    std::vector<std::string> messages;
    std::vector<float> fractions;
    bool logged = false;
    float last = 0.0F;
    for (const IoProgress& progress : harness.progress()) {
        EXPECT_EQ(progress.task_id, harness.task_id);
        if (!progress.message.empty()) {
            messages.push_back(progress.message);
        }
        if (progress.message == "voice-1 · vocoder cache miss") {
            EXPECT_EQ(progress.cache,
                      (CacheProgress{"voice-1", "fake-key", false, studio::Stage::Stem}));
        }
        // Log lines travel in the same messages with an empty text and a fraction of 0. They are
        // kept out of `fractions`, where a 0 in the middle would look like progress falling back.
        if (progress.log) {
            EXPECT_TRUE(progress.message.empty());
            EXPECT_EQ(progress.fraction, 0.0F);
            logged =
                logged || progress.log->message.find("hello from the engine") != std::string::npos;
        } else {
            last = progress.fraction;
            fractions.push_back(progress.fraction);
        }
    }
    // The save takes the first share of the range, its voices told one by
    // one; the fraction never falls and stays below 1.
    ASSERT_GE(messages.size(), 3U);
    EXPECT_EQ(messages[0], "Saving · planning voice 1 of 2");
    EXPECT_EQ(messages[1], "Saving · planning voice 2 of 2");
    ASSERT_GE(fractions.size(), 3U);
    EXPECT_EQ(fractions[0], 0.0F);
    // Planning voice v of n is reported at (v - 1) / n of the save's share: 0 for the first of two
    // voices and half the share for the second.
    EXPECT_FLOAT_EQ(fractions[1], jobs::kBakeSaveShare / 2.0F);
    // The first report after the planning starts where the save's share ends, so the render uses
    // only the rest of the range.
    EXPECT_GE(fractions[2], jobs::kBakeSaveShare);
    EXPECT_TRUE(std::ranges::is_sorted(fractions));
    EXPECT_NE(std::ranges::find(messages, "Baking voice-1 · track 1/1"), messages.end());
    EXPECT_NE(std::ranges::find(messages, "voice-1 · F0 baked"), messages.end());
    EXPECT_EQ(messages.back(), "Loading audition audio");
    EXPECT_TRUE(logged);
    EXPECT_GT(last, 0.0F);
    EXPECT_LT(last, 1.0F);
}

// The housekeeping after the stems (the superseded stem clips, then the
// render-cache rows nothing names) only warns when it fails, its warnings the
// bake's last log lines, and a failed eviction hands on the rows the bake was
// handed. SQLite refuses the deletes here, by a trigger.
TEST_F(BakeJob, HousekeepingFailuresOnlyWarnAndHandOnTheRowsItWasHanded) {
    struct Case {
        std::string_view name;
        bool stems_refused = false;
        bool rows_refused = false;
    };
    const std::vector<Case> cases{
        {"stems refused", true, false},
        {"rows refused", false, true},
        {"both refused", true, true},
    };
    // No definition names this key, so it can be in the result only if the bake passed on the rows
    // it was given.
    const store::CacheRowKey handed{"voice-1", std::string(stage::kTiming), "handed"};
    // Each case starts from an empty workspace and a new engine. The progress left by the case
    // before is drained, so that its warnings aren't counted again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(project);
        // SQLite keeps its write-ahead log and shared memory in files beside the database. They go
        // with it, so that a new database doesn't meet an old log.
        fs::remove(projects.folder() / "song.velmora-wal");
        fs::remove(projects.folder() / "song.velmora-shm");
        harness.engine.reset();
        (void)harness.progress();
        script("bake\n");
        save_first();
        std::string old_stem;
        {
            const store::ProjectStore store = open_store();
            // A stem of voice 1 under a key that isn't the current one: the bake's new stem
            // supersedes it, and the cleanup then tries to delete it.
            auto stored = store.put_audio("voice-1", store::AudioRole::Stem, 48000, 1, "old stem",
                                          std::vector<float>(96, 0.5F));
            ASSERT_TRUE(stored) << stored.error().display();
            old_stem = *stored;
            const std::vector<std::uint8_t> payload(16, 1);
            // No definition names this row, so the eviction is bound to try to delete it.
            ASSERT_TRUE(store.put_cache(store::NewCacheArtifact{
                "voice-9", "timing", "unnamed", "velmora_preview", "utf8", "()", payload, false}));
            if (c.stems_refused) {
                // A trigger is stored in the database file, so it also applies to connections
                // opened later. RAISE(ABORT) undoes the whole delete statement and fails with the
                // given text, which the warning has to carry.
                ASSERT_TRUE(store.connection().execute(
                    "CREATE TRIGGER keep_stems BEFORE DELETE ON audio_track "
                    "BEGIN SELECT RAISE(ABORT, 'kept by the test'); END"));
            }
            if (c.rows_refused) {
                ASSERT_TRUE(store.connection().execute(
                    "CREATE TRIGGER keep_rows BEFORE DELETE ON track_cache "
                    "BEGIN SELECT RAISE(ABORT, 'kept by the test'); END"));
            }
        }
        BakeStems payload = job({"voice-1", "voice-2"});
        payload.named_rows = {handed};
        // save_first() has already written the definitions, so only the render and its
        // housekeeping run against the refusing triggers.
        const IoResult result = render_only(std::move(payload));
        const StemsBaked& baked = baked_of(result);
        EXPECT_EQ(baked.stems.size(), 2u);

        std::vector<std::string> expected;
        if (c.stems_refused) {
            expected.emplace_back("velmora::workers::stems Could not delete superseded stems: ");
        }
        if (c.rows_refused) {
            expected.emplace_back(
                "velmora::workers::cache Could not delete superseded cache rows: ");
        }
        std::vector<std::string> logged;
        for (const IoProgress& progress : harness.progress()) {
            if (progress.log) {
                logged.push_back(progress.log->target.value_or("") + " " + progress.log->message);
                // Holds in both directions: a failed delete is logged as a warning, and no other
                // line of the bake is one.
                EXPECT_EQ(progress.log->level == base::LogLevel::Warn,
                          progress.log->message.starts_with("Could not delete"))
                    << progress.log->message;
            }
        }
        ASSERT_GE(logged.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::string& line = logged[logged.size() - expected.size() + i];
            EXPECT_TRUE(line.starts_with(expected[i])) << line;
            EXPECT_NE(line.find("kept by the test"), std::string::npos) << line;
        }
        // The number is checked over the whole log too, so a warning before the last lines, or one
        // for a delete that wasn't refused, fails the case.
        EXPECT_EQ(std::ranges::count_if(logged,
                                        [](const std::string& line) {
                                            return line.find("Could not delete") !=
                                                   std::string::npos;
                                        }),
                  static_cast<std::ptrdiff_t>(expected.size()));

        // After a successful eviction the bake answers with the rows its own definitions name, and
        // "handed" is gone. After a failed one it must still be there, so that the next bake can
        // pass it on.
        const bool handed_on =
            std::ranges::find(baked.named_rows, handed) != baked.named_rows.end();
        EXPECT_EQ(handed_on, c.rows_refused);
        const store::ProjectStore store = open_store();
        auto old = store.audio_entries_by_role(store::AudioRole::Stem);
        ASSERT_TRUE(old) << old.error().display();
        // The old stem survives exactly when its delete was refused. Together with the row below,
        // this shows that one refused cleanup doesn't stop the other.
        EXPECT_EQ(
            std::ranges::any_of(
                *old, [&](const store::AudioEntry& entry) { return entry.audio_id == old_stem; }),
            c.stems_refused);
        auto unnamed = store.find_cache_id("voice-9", "timing", "unnamed");
        ASSERT_TRUE(unnamed) << unnamed.error().display();
        EXPECT_EQ(unnamed->has_value(), c.rows_refused);
    }
}

TEST_F(BakeJob, AGuestLayerPinsItsF0AndTheCommittedDefinitionNamesIt) {
    install_semitone();
    timing_for();
    const IoResult result = bake({"voice-1"});
    const StemsBaked& baked = baked_of(result);
    ASSERT_TRUE(baked.f0);
    // 220 Hz raised by one semitone, about 233.08 Hz.
    const float raised = 220.0F * static_cast<float>(std::pow(2.0, 1.0 / 12.0));
    for (const float hz : baked.f0->hz) {
        EXPECT_FLOAT_EQ(hz, raised);
    }

    const store::ProjectStore store = open_store();
    auto committed = store.track_definition("voice-1");
    ASSERT_TRUE(committed);
    auto definition = track::VocalTrackDefinition::from_ron_str(committed->ron);
    ASSERT_TRUE(definition);
    // The committed definition refers to the raised curve by its artifact id. Following that id to
    // the row and decoding it must give the same values as the bake returned.
    ASSERT_TRUE(definition->selected_f0_artifact);
    auto pinned = store.cache_by_id(*definition->selected_f0_artifact);
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->stage, stage::kSelectedF0);
    EXPECT_EQ(pinned->origin, "velmora_guest_fx");
    EXPECT_TRUE(pinned->pinned);
    // One dimension, and the base selected F0 named in the details.
    EXPECT_NE(pinned->provenance_ron.find("shape: [\r\n    " + std::to_string(baked.f0->hz.size()) +
                                          ",\r\n  ]"),
              std::string::npos)
        << pinned->provenance_ron;
    EXPECT_NE(pinned->provenance_ron.find("details_ron: \"(base_selected:\\\""), std::string::npos)
        << pinned->provenance_ron;
    auto values = store.decode_f32_cache(pinned->artifact_id);
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, baked.f0->hz);

    // The definition the engine previewed is the committed one without a
    // selected F0.
    track::VocalTrackDefinition previewed = *definition;
    // The row's key is computed from the definition's text, so the text has to be rebuilt exactly:
    // any difference besides the cleared F0 gives another key, and the lookup finds nothing.
    previewed.selected_f0_artifact.reset();
    auto previewed_ron = previewed.to_ron_string();
    ASSERT_TRUE(previewed_ron);
    auto row =
        store.find_cache("voice-1", stage::kPreviewDefinition,
                         store::content_cache_key(stage::kPreviewDefinition, *previewed_ron));
    ASSERT_TRUE(row);
    ASSERT_TRUE(*row);
    EXPECT_EQ((*row)->provenance_ron, "(bake_guest_fx:true,)");
    EXPECT_EQ((*row)->origin, "velmora_preview");
    EXPECT_FALSE((*row)->pinned);
}

TEST_F(BakeJob, WithoutATimingAnswerTheGuestPassIsSkipped) {
    install_semitone();
    script("bake\n");
    const IoResult result = bake({"voice-1"});
    const StemsBaked& baked = baked_of(result);
    ASSERT_TRUE(baked.f0);
    // The plugin is installed and on by default, yet the base curve comes back unraised and
    // nothing is pinned: a missing timing skips the pass instead of failing the bake.
    EXPECT_EQ(baked.f0->hz, std::vector<float>(4, 220.0F));
    auto committed = open_store().track_definition("voice-1");
    ASSERT_TRUE(committed);
    auto definition = track::VocalTrackDefinition::from_ron_str(committed->ron);
    ASSERT_TRUE(definition);
    EXPECT_FALSE(definition->selected_f0_artifact);
}

// Every guest pre-pass runs before the stems are asked for, one request for
// every voice, and the voices are kept resident after it; a failing layer
// ends the bake before any stem is rendered.
TEST_F(BakeJob, GuestPassesComeFirstThenOneStemsRequestThenTheKeepAlive) {
    install_plugin("fx.fail", "throw new Error(\"no pitch today\");");
    install_semitone();
    const auto with_layer = [&](std::string_view id) {
        score::ScoreDocument doc = *two_voices();
        // Both installed plugins are on by default, so each voice needs an explicit list: an empty
        // one for voice 1, and for voice 2 just the layer named. Without them both plugins would
        // be up for both voices.
        doc.casts[0].plugin_layers_explicit = true;
        doc.casts[1].plugin_layers = {{std::string(id), true}};
        doc.casts[1].plugin_layers_explicit = true;
        document = std::make_shared<const score::ScoreDocument>(std::move(doc));
    };
    const auto kinds = [&] {
        std::vector<std::string> out;
        // "REQUEST JOB REVISION KIND", the kind's name first.
        for (const std::string& line : requests()) {
            std::size_t at = 0;
            // Steps over three fields to the start of the kind: in "5 1 3 EnsureStems { … }" `at`
            // goes 2, 4, 6, and the name ends at the next space. A kind without arguments runs to
            // the end of the line.
            for (int field = 0; field < 3; ++field) {
                at = line.find(' ', at) + 1;
            }
            const std::string kind = line.substr(at, line.find(' ', at) - at);
            // These two belong to the engine's start and end, not to the bake.
            if (kind != "Handshake" && kind != "Shutdown") {
                out.push_back(kind);
            }
        }
        return out;
    };

    with_layer("fx.semitone");
    // The timing is planned from channel 0 while the guest layer is on channel 1. It fits because
    // both voices sing the same notes and so have the same number of rows.
    timing_for();
    const IoResult result = bake({"voice-1", "voice-2"}, "voice-2");
    const StemsBaked& baked = baked_of(result);
    EXPECT_EQ(ids_of(baked), (std::vector<std::string>{"voice-1", "voice-2"}));
    ASSERT_TRUE(baked.f0);
    EXPECT_FLOAT_EQ(baked.f0->hz.front(), 220.0F * static_cast<float>(std::pow(2.0, 1.0 / 12.0)));
    // There is a single preview request because only voice 2 has a layer.
    EXPECT_EQ(kinds(), (std::vector<std::string>{"PreviewTimingPitch", "EnsureStems",
                                                 "ModelSectionsKeepAlive"}));
    bool both = false;
    for (const std::string& line : requests()) {
        both = both || line.ends_with(R"(EnsureStems { track_ids: ["voice-1", "voice-2"] })");
    }
    EXPECT_TRUE(both);

    // The workspace and the record of requests are removed, so the stems and requests of the first
    // bake can't pass for those of the failing one.
    fs::remove_all(projects.folder() / "song.velmora");
    fs::remove(projects.folder() / "fake.record");
    harness.engine.reset();
    with_layer("fx.fail");
    timing_for();
    const IoResult failed = bake({"voice-1", "voice-2"});
    EXPECT_TRUE(testing::failed_text(failed).starts_with("apply guest post-pitch: "))
        << testing::failed_text(failed);
    auto stems = open_store().audio_by_role(store::AudioRole::Stem);
    ASSERT_TRUE(stems);
    EXPECT_TRUE(stems->empty());
    // The list ends with the preview: after the layer has thrown, neither the stems nor the
    // keep-alive are asked for.
    EXPECT_EQ(kinds(), std::vector<std::string>{"PreviewTimingPitch"});
}

// The cases fill these fields by position, so a new field belongs at the end, with a default.
// `timing_text` is used only when `timing` is false. `code` stays empty for a failure that isn't
// an answer of the engine.
struct FailureCase {
    const char* name;
    std::string script;
    std::vector<std::string> tracks;
    std::string text;  // the message, or its beginning when it ends with "…"
    std::optional<studio::FailureCode> code;
    bool guest = false;       // voice-1 has a guest layer
    bool timing = false;      // the fake answers with a timing
    std::uint8_t cancel = 0;  // the lane's cancel counter
    bool cancelled = false;
    std::string timing_text{};        // not empty: the timing the fake stores instead
    std::string stored_definition{};  // not empty: voice-1's, rendered unsaved
};

TEST_F(BakeJob, EachFailureHasItsText) {
    const std::vector<std::string> one{"voice-1"};
    // Some inputs are chosen to miss on purpose: "voice-9" isn't in the two-voice document, the
    // bytes \xff\xfe are never valid UTF-8, and a timing of one row can't match the engine score
    // of two notes.
    const std::vector<FailureCase> cases{
        {"keep-alive fails", "bake\non ModelSectionsKeepAlive fail Engine m\n", one,
         "Keep bake singers hot: m", studio::FailureCode::Engine},
        {"keep-alive cancelled",
         "bake\non ModelSectionsKeepAlive wait-cancel\n",
         one,
         "",
         {},
         false,
         false,
         1,
         true},
        {"engine refused", "version 0.0.0-other\n", one, "Launch Quorvantel: …", {}},
        {"no definition", "bake\n", {"voice-9"}, "Read track `voice-9` definition: …", {}},
        {"stem fails", "on EnsureStems fail Engine boom\n", one, "Render voice stem: boom",
         studio::FailureCode::Engine},
        {"stale stem", "on EnsureStems fail StaleRevision moved on\n", one,
         "Render voice stem: moved on", studio::FailureCode::StaleRevision},
        {"stem cancelled", "on EnsureStems wait-cancel\n", one, "", {}, false, false, 1, true},
        {"no audio id",
         "on EnsureStems complete-bare\n",
         one,
         "Stem `voice-1` completed without an audio artifact",
         {}},
        {"unstored stem", "bake\nbake-unstored stem\n", one, "Load stem `voice-1`: …", {}},
        {"unstored active F0", "bake\nbake-unstored selected_f0\n", one, "Load selected F0: …", {}},
        {"guest request fails", "bake\non PreviewTimingPitch fail Engine nope\n", one,
         "Inject guest FX: nope", studio::FailureCode::Engine, true},
        {"guest timing unstored",
         "bake-unstored timing\n",
         one,
         "Load guest FX timing: …",
         {},
         true,
         true},
        {"guest base F0 unstored",
         "bake-unstored selected_f0\n",
         one,
         "Load selected F0: …",
         {},
         true,
         true},
        {"guest timing not UTF-8",
         "",
         one,
         "Guest FX timing artifact is not UTF-8",
         {},
         true,
         false,
         0,
         false,
         "0 100000 \xff\xfe\n"},
        {"guest timing of other rows",
         "",
         one,
         "apply guest post-pitch: decode timing preview: engine timing has 1 rows; …",
         {},
         true,
         false,
         0,
         false,
         "0 100000 a\n"},
        {"unreadable definition",
         "bake\n",
         one,
         "Track `voice-1` definition: …",
         {},
         false,
         false,
         0,
         false,
         "",
         "not a definition"},
    };
    install_semitone();
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(projects.folder() / "song.velmora");
        fs::remove(projects.folder() / "song.velmora-wal");
        fs::remove(projects.folder() / "song.velmora-shm");
        harness.engine.reset();
        // Raised before the bake starts, so a script that waits for a cancel gets one without a
        // second thread.
        harness.cancel.store(c.cancel);
        score::ScoreDocument doc = *two_voices();
        // The semitone plugin is on by default. A case without a guest layer turns it off with an
        // explicit empty list; a guest case leaves the flag unset and so gets the plugin.
        doc.casts[0].plugin_layers_explicit = !c.guest;
        document = std::make_shared<const score::ScoreDocument>(std::move(doc));
        if (c.timing) {
            timing_for(c.script);
        } else if (!c.timing_text.empty()) {
            const fs::path timing = data.file("timing.lab", c.timing_text);
            script("bake\nbake-timing " + timing.string() + "\n" + c.script);
        } else {
            script(c.script);
        }
        IoResult result;
        if (!c.stored_definition.empty()) {
            // Stored after the save, so rendered without one.
            save_first();
            const store::ProjectStore store = open_store();
            ASSERT_TRUE(
                store.put_track_definition("voice-1", *store.revision(), c.stored_definition));
            result = render_only(job(c.tracks));
        } else {
            result = bake(c.tracks);
        }
        harness.cancel.store(0);
        if (c.cancelled) {
            EXPECT_TRUE(std::holds_alternative<Cancelled>(result)) << testing::failed_text(result);
            continue;
        }
        std::string message;
        std::optional<studio::FailureCode> code;
        // Only EngineFailed carries a code. Other failures give their text alone, and `code` stays
        // empty as the case expects.
        if (const auto* engine = std::get_if<EngineFailed>(&result)) {
            message = engine->message;
            code = engine->code;
        } else {
            message = testing::failed_text(result);
        }
        if (c.text.ends_with("…")) {
            // The ellipsis takes three bytes in UTF-8, so its measured size is cut off and not a
            // single character.
            const std::string head = c.text.substr(0, c.text.size() - std::string_view("…").size());
            EXPECT_TRUE(message.starts_with(head)) << message;
        } else {
            EXPECT_EQ(message, c.text);
        }
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(BakeJob, TheFolderTheSaveAndTheStoreFailBeforeTheEngineStarts) {
    const fs::path file = data.file("plain", "x");
    BakeStems under_file = job({"voice-1"});
    // The project's folder would be a regular file, so creating the directory fails before the
    // save.
    under_file.project_path = file / "song.velmora";
    EXPECT_TRUE(
        testing::failed_text(harness.run(under_file)).starts_with("Create autosave directory: "));

    (void)data.file(fs::path("taken") / "inside", "x");
    BakeStems folder = job({"voice-1"});
    // A directory that isn't empty stands where the database should be. The full bake already
    // fails in the save; without the save, the same path fails when the store is opened.
    folder.project_path = data / "taken";
    EXPECT_TRUE(
        testing::failed_text(harness.run(folder)).starts_with("Sync workspace before bake: "));
    EXPECT_TRUE(testing::failed_text(render_only(folder)).starts_with("Open stem project: "));

    // A voice without a model folder names itself and where to choose one.
    score::ScoreDocument unsung = *two_voices();
    unsung.casts[1].model_path.clear();
    unsung.casts[1].name = "Alto";
    BakeStems without_model = job({"voice-1", "voice-2"});
    without_model.document = std::make_shared<const score::ScoreDocument>(std::move(unsung));
    EXPECT_EQ(testing::failed_text(harness.run(without_model)),
              "Alto has no voice model: choose one in the Casts dialog (View › Casts…)");
    // An empty engine slot shows that the bakes so far were refused before an engine was launched.
    EXPECT_FALSE(harness.engine);

    // A voice the document gives no render source names why, not the
    // definition the save could not write.
    score::ScoreDocument fast = *two_voices();
    // At this tempo the very first note can't be timed, so planning stops at voice 1 and voice 2
    // is not mentioned.
    fast.replace_tempo_map({{0, 1e300}});
    BakeStems unplanned = job({"voice-1", "voice-2"});
    unplanned.document = std::make_shared<const score::ScoreDocument>(std::move(fast));
    EXPECT_EQ(testing::failed_text(harness.run(unplanned)),
              "Voice 1 has no render source: the note at tick 0 cannot be timed at 1e+300 BPM; "
              "set a tempo from 20 to 400 BPM");
    EXPECT_FALSE(harness.engine);
}

}  // namespace
}  // namespace velmora::workers

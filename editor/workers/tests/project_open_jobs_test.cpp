// Bringing a project in: "Open project" with its dialog, and "Load sound
// cache" over project files made here with the store library: which stored
// stems and reference recordings become audition tracks, their mixes, and
// whether the stems match their voices' current keys.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "job_harness.hpp"
#include "preview_fixture.hpp"
#include "quorvantel/output/output.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/studio/stem_cache_keys.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "velmora/stage_keys/stage_keys.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/track/records.hpp"
#include "velmora/track/stage_texts.hpp"
#include "velmora/workers/testing/fake_worker_host.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
namespace fx = quorvantel::studio::testing;
using testing::failed_text;
using testing::FakeAnswer;
using testing::FakeWorkerHost;

// A clip of `frames` mono frames whose every sample is `level` (exact in
// 16 bits), so that a loaded clip tells which one was stored.
std::vector<float> clip(float level, std::size_t frames = 32) {
    return std::vector<float>(frames, level);
}

std::string reference_settings(std::int64_t offset, float gain, float pan, bool mute) {
    track::ReferenceSettings settings;
    settings.source_path = "take.wav";
    settings.offset_frames = offset;
    settings.gain = gain;
    settings.pan = pan;
    settings.mute = mute;
    return settings.to_ron_string().value();
}

class SoundCacheJob : public ::testing::Test {
  public:
    store::ProjectStore open_store() const {
        auto store = store::ProjectStore::open(project_);
        EXPECT_TRUE(store) << store.error().display();
        return std::move(store.value());
    }

    std::string put(store::AudioRole role, const std::string& track, const std::string& metadata,
                    const std::vector<float>& samples) const {
        auto id = open_store().put_audio(track, role, 48000, 1, metadata, samples);
        EXPECT_TRUE(id) << id.error().display();
        return id.value_or("");
    }
    std::string stem(const std::string& track, const std::string& metadata,
                     const std::vector<float>& samples) const {
        return put(store::AudioRole::Stem, track, metadata, samples);
    }
    std::string reference(const std::string& track, const std::string& metadata,
                          const std::vector<float>& samples) const {
        return put(store::AudioRole::Reference, track, metadata, samples);
    }

    // Leaves a clip's row in place with a FLAC stream that does not decode.
    void break_clip(const std::string& audio_id) const {
        ASSERT_TRUE(
            open_store()
                .connection()
                .execute("UPDATE audio_track SET flac = x'66' WHERE audio_id = '" + audio_id + "'")
                .has_value());
    }

    // Commits the two-note song for the track on the basic test voice and
    // stores its timing under the timing key, so that the track has a
    // current stem key; returns it.
    std::string keyed_voice(const std::string& track) const {
        const track::VocalTrackDefinition definition =
            fx::two_notes_definition(track, fx::basic_voice());
        const store::ProjectStore store = open_store();
        EXPECT_TRUE(store.put_track_definition(track, 1, definition.to_ron_string().value()));
        const std::string fingerprint =
            store.fingerprint_singer_bundle(definition.model_path).value();
        const std::string timing_key = stage_keys::timing_source_key(definition, fingerprint);
        // The timing text as the engine stores it: the labels of the
        // structured score, here with the song's own times.
        auto structured = quorvantel::score::Score::from_structured(
            *definition.engine_score, *definition.phone_plan, *definition.authored_track);
        EXPECT_TRUE(structured) << structured.error().display();
        const std::string lab = quorvantel::output::score_to_lab(*structured).value();
        const std::span<const std::uint8_t> payload(
            reinterpret_cast<const std::uint8_t*>(lab.data()), lab.size());
        EXPECT_TRUE(store.put_cache({track, track::stage::kTiming, timing_key, "quorvantel",
                                     track::codec::kUtf8, "", payload, false}));
        const std::vector<std::string> tracks{track};
        auto keys = quorvantel::studio::current_stem_cache_keys(project_, tracks);
        EXPECT_TRUE(keys) << keys.error().message;
        EXPECT_EQ(keys->size(), 1u);
        return keys->at(track);
    }

    // With the channels the document casts as recordings.
    SoundCacheLoaded load(std::vector<std::string> track_ids, ChannelSet recordings = {}) {
        const IoResult result = h_.run(LoadSoundCache{project_, std::move(track_ids), recordings});
        EXPECT_TRUE(std::holds_alternative<SoundCacheLoaded>(result)) << failed_text(result);
        return std::holds_alternative<SoundCacheLoaded>(result) ? std::get<SoundCacheLoaded>(result)
                                                                : SoundCacheLoaded{};
    }

    static std::vector<std::string> ids_of(const SoundCacheLoaded& loaded) {
        std::vector<std::string> ids;
        ids.reserve(loaded.tracks.size());
        for (const playback::TrackBuffer& track : loaded.tracks) {
            ids.push_back(track.id);
        }
        return ids;
    }

    test_support::ScratchFolder dir_;
    fs::path project_ = dir_ / "song.velmora";
    testing::JobHarness h_;
};

TEST_F(SoundCacheJob, WithoutStoredAudioOnlyAProjectWithoutVoicesIsCurrent) {
    (void)open_store();
    const struct {
        std::vector<std::string> track_ids;
        bool current;
    } cases[] = {{{}, true}, {{"voice-1"}, false}};
    for (const auto& c : cases) {
        const SoundCacheLoaded loaded = load(c.track_ids);
        EXPECT_TRUE(loaded.tracks.empty());
        EXPECT_TRUE(loaded.mixes.empty());
        EXPECT_EQ(loaded.stems_current, c.current) << c.track_ids.size();
    }
}

TEST_F(SoundCacheJob, AMissingProjectIsEmptyAndNothingIsMade) {
    project_ = dir_ / "never" / "song.velmora";
    const struct {
        std::vector<std::string> track_ids;
        bool current;
    } cases[] = {{{}, true}, {{"voice-1", "voice-2"}, false}};
    for (const auto& c : cases) {
        const SoundCacheLoaded loaded = load(c.track_ids);
        EXPECT_TRUE(loaded.tracks.empty());
        EXPECT_TRUE(loaded.mixes.empty());
        EXPECT_EQ(loaded.stems_current, c.current) << c.track_ids.size();
    }
    EXPECT_FALSE(fs::exists(project_.parent_path()));
    project_ = dir_ / "song.velmora";
    (void)load({"voice-1"});
    EXPECT_FALSE(fs::exists(project_));
}

TEST_F(SoundCacheJob, AProjectThatDoesNotOpenFails) {
    dir_.file("song.velmora", "not a database, but long enough to be read as one's header.....");
    dir_.file("file", "x");
    for (const fs::path& path : {dir_ / "song.velmora", dir_ / "file" / "song.velmora"}) {
        const std::string text = failed_text(h_.run(LoadSoundCache{path, {"voice-1"}}));
        EXPECT_TRUE(text.starts_with("Open sound cache: ")) << text;
    }
}

TEST_F(SoundCacheJob, OnlyTheLastStemOfEachVoiceLoadsInTrackIdOrder) {
    const std::string first = stem("voice-2", "a", clip(0.25f));
    const std::string tenth = stem("voice-10", "b", clip(0.5f, 48));
    const std::string second = stem("voice-2", "c", clip(-0.5f));
    const std::string other = stem("voice-9", "d", clip(0.125f));
    // Neither the older stem of a voice nor a stem of a voice not asked for
    // is decoded.
    break_clip(first);
    break_clip(other);

    const SoundCacheLoaded loaded = load({"voice-2", "voice-10"});
    ASSERT_EQ(ids_of(loaded), (std::vector<std::string>{"voice-10", "voice-2"}));
    EXPECT_EQ(*loaded.tracks[0].samples, clip(0.5f, 48));
    EXPECT_EQ(*loaded.tracks[1].samples, clip(-0.5f));
    for (const playback::TrackBuffer& track : loaded.tracks) {
        EXPECT_EQ(track.channels, 1);
        EXPECT_EQ(track.sample_rate, 48000u);
        EXPECT_EQ(track.start_frame, 0);
    }
    EXPECT_TRUE(loaded.mixes.empty());
    // Each voice stem is held for the next bake under the id it was read by.
    EXPECT_EQ(loaded.held, (std::vector<HeldStem>{{tenth, loaded.tracks[0], {}, nullptr},
                                                  {second, loaded.tracks[1], {}, nullptr}}));
    // Neither voice has a definition, so no keys can be made.
    EXPECT_FALSE(loaded.stems_current);
}

TEST_F(SoundCacheJob, AVoiceReferenceLoadsOnlyForAVoiceOfTheDocument) {
    reference("voice-2", reference_settings(480, 0.5f, 1.0f, true), clip(0.25f));
    EXPECT_TRUE(load({"voice-1", "voice-3"}).tracks.empty());
    EXPECT_TRUE(load({}).tracks.empty());

    // A voice sung by its recording: its own id and offset, no mix entry,
    // and no stem is wanted for it.
    const SoundCacheLoaded sung = load({"voice-2"}, ChannelSet{0b10});
    ASSERT_EQ(ids_of(sung), (std::vector<std::string>{"voice-2"}));
    EXPECT_EQ(sung.tracks[0].start_frame, 480);
    EXPECT_EQ(*sung.tracks[0].samples, clip(0.25f));
    EXPECT_TRUE(sung.mixes.empty());
    EXPECT_TRUE(sung.held.empty());
    EXPECT_TRUE(sung.stems_current);
}

// A channel that sang a synthesised voice before a recording was imported
// onto it (its voice undone since): the recording plays, its old stem never.
TEST_F(SoundCacheJob, AVoiceSungByItsRecordingPlaysNoStem) {
    stem("voice-2", "a key", clip(0.5f));
    reference("voice-2", reference_settings(0, 1.0f, 0.0f, false), clip(0.25f));
    const SoundCacheLoaded loaded = load({"voice-2"}, ChannelSet{0b10});
    ASSERT_EQ(ids_of(loaded), (std::vector<std::string>{"voice-2"}));
    EXPECT_EQ(*loaded.tracks[0].samples, clip(0.25f));
    EXPECT_TRUE(loaded.held.empty());
    EXPECT_TRUE(loaded.stems_current);
}

// A channel whose recording was deleted and that sings a synthesised voice
// now: its old recording, kept for an undo, is never loaded; its stem is.
TEST_F(SoundCacheJob, AFreedChannelsOldRecordingIsNeverLoaded) {
    reference("voice-2", reference_settings(0, 1.0f, 0.0f, false), clip(0.25f));
    stem("voice-2", "a key", clip(0.5f));
    const SoundCacheLoaded loaded = load({"voice-2"});
    ASSERT_EQ(ids_of(loaded), (std::vector<std::string>{"voice-2"}));
    EXPECT_EQ(*loaded.tracks[0].samples, clip(0.5f));
    ASSERT_EQ(loaded.held.size(), 1u);
    // A voice that wants a stem under a key that cannot be made.
    EXPECT_FALSE(loaded.stems_current);
    EXPECT_TRUE(loaded.mixes.empty());
}

// After an import: the workspace's stems with the saved project's
// recordings; a recording an older editor left in the workspace is never
// loaded, and a saved project that is gone has none.
TEST_F(SoundCacheJob, TheRecordingsAreTheSavedProjectsBesideTheWorkspacesStems) {
    stem("voice-1", "a key", clip(0.5f));
    reference("voice-2", reference_settings(0, 1.0f, 0.0f, false), clip(0.125f));
    const fs::path saved = dir_ / "Saved.velmora";
    {
        auto store = store::ProjectStore::open(saved);
        ASSERT_TRUE(store) << store.error().display();
        ASSERT_TRUE(store->put_audio("voice-2", store::AudioRole::Reference, 48000, 1,
                                     reference_settings(0, 1.0f, 0.0f, false), clip(0.25f)));
    }
    const auto load_beside = [&](const fs::path& recordings) {
        const IoResult result =
            h_.run(LoadSoundCache{project_, {"voice-1", "voice-2"}, ChannelSet{0b10}, recordings});
        EXPECT_TRUE(std::holds_alternative<SoundCacheLoaded>(result)) << failed_text(result);
        return std::holds_alternative<SoundCacheLoaded>(result) ? std::get<SoundCacheLoaded>(result)
                                                                : SoundCacheLoaded{};
    };
    const SoundCacheLoaded loaded = load_beside(saved);
    ASSERT_EQ(ids_of(loaded), (std::vector<std::string>{"voice-1", "voice-2"}));
    EXPECT_EQ(*loaded.tracks[0].samples, clip(0.5f));
    EXPECT_EQ(*loaded.tracks[1].samples, clip(0.25f));
    EXPECT_EQ(ids_of(load_beside(dir_ / "Gone.velmora")), std::vector<std::string>{"voice-1"});
    EXPECT_FALSE(fs::exists(dir_ / "Gone.velmora"));
}

TEST_F(SoundCacheJob, OtherReferencesAreNumberedInStorageOrderWithMixes) {
    const std::string settings = reference_settings(0, 1.0f, 0.0f, false);
    reference("rc", settings, clip(0.25f));
    reference("voice-1", settings, clip(0.125f));
    reference("ra", settings, clip(0.5f));
    reference("rb", settings, clip(-0.5f));

    const SoundCacheLoaded loaded = load({"voice-1"}, ChannelSet{0b1});
    ASSERT_EQ(ids_of(loaded),
              (std::vector<std::string>{"reference-0", "voice-1", "reference-1", "reference-2"}));
    EXPECT_EQ(*loaded.tracks[0].samples, clip(0.25f));
    EXPECT_EQ(*loaded.tracks[2].samples, clip(0.5f));
    EXPECT_EQ(*loaded.tracks[3].samples, clip(-0.5f));
    ASSERT_EQ(loaded.mixes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.mixes[i].id, "reference-" + std::to_string(i));
    }
}

TEST_F(SoundCacheJob, MixesFollowTheReferenceSettings) {
    const struct {
        std::string metadata;
        std::int64_t start;
        playback::TrackMix mix;
    } cases[] = {
        {reference_settings(0, 1.0f, -1.0f, false), 0, {"", 1.0f, 0.0f, false, false}},
        {reference_settings(0, 1.0f, 0.0f, false), 0, {"", 0.70710677f, 0.70710677f, false, false}},
        {reference_settings(-96, 2.0f, 3.0f, true),
         -96,
         {"", 2.0f * -4.371139e-8f, 2.0f, true, false}},
        // Settings that do not read: gain 1, centred, not muted, no offset.
        {"(offset_frames:96,", 0, {"", 0.70710677f, 0.70710677f, false, false}},
    };
    for (const auto& c : cases) {
        reference("ref", c.metadata, clip(0.5f));
    }
    const SoundCacheLoaded loaded = load({});
    ASSERT_EQ(loaded.tracks.size(), std::size(cases));
    ASSERT_EQ(loaded.mixes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        playback::TrackMix expected = cases[i].mix;
        expected.id = "reference-" + std::to_string(i);
        EXPECT_EQ(loaded.mixes[i], expected) << cases[i].metadata;
        EXPECT_EQ(loaded.tracks[i].start_frame, cases[i].start) << cases[i].metadata;
    }
}

TEST_F(SoundCacheJob, StemsAreCurrentOnlyUnderEachVoicesCurrentKey) {
    const struct {
        const char* name;
        std::vector<std::string> track_ids;
        // Stores the stems; the key of voice-1 is given.
        std::function<void(const SoundCacheJob&, const std::string&)> store;
        bool current;
        ChannelSet recordings = {};  // the channels cast as recordings
    } cases[] = {
        {"stored under the key",
         {"voice-1"},
         [](const SoundCacheJob& t, const std::string& key) { t.stem("voice-1", key, clip(0.5f)); },
         true},
        {"one byte off the key",
         {"voice-1"},
         [](const SoundCacheJob& t, const std::string& key) {
             std::string off = key;
             off.back() = off.back() == '0' ? '1' : '0';
             t.stem("voice-1", off, clip(0.5f));
         },
         false},
        {"a later stem under another key",
         {"voice-1"},
         [](const SoundCacheJob& t, const std::string& key) {
             t.stem("voice-1", key, clip(0.5f));
             t.stem("voice-1", "another key", clip(0.25f));
         },
         false},
        {"a voice without its stem",
         {"voice-1", "voice-3"},
         [](const SoundCacheJob& t, const std::string& key) { t.stem("voice-1", key, clip(0.5f)); },
         false},
        {"a voice sung by its recording needs no stem",
         {"voice-1", "voice-2"},
         [](const SoundCacheJob& t, const std::string& key) {
             t.stem("voice-1", key, clip(0.5f));
             t.reference("voice-2", "", clip(0.25f));
         },
         true,
         ChannelSet{0b10}},
        {"a voice cast as a recording the file lacks needs no stem",
         {"voice-1", "voice-2"},
         [](const SoundCacheJob& t, const std::string& key) { t.stem("voice-1", key, clip(0.5f)); },
         true,
         ChannelSet{0b10}},
        {"a stem left on a voice sung by its recording is not played",
         {"voice-1", "voice-2"},
         [](const SoundCacheJob& t, const std::string& key) {
             t.stem("voice-1", key, clip(0.5f));
             t.stem("voice-2", key, clip(0.5f));
             t.reference("voice-2", "", clip(0.25f));
         },
         true,
         ChannelSet{0b10}},
        {"keys cannot be made: a voice without a definition",
         {"voice-1", "voice-3"},
         [](const SoundCacheJob& t, const std::string& key) {
             t.stem("voice-1", key, clip(0.5f));
             t.stem("voice-3", key, clip(0.5f));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::ScratchFolder folder;
        project_ = folder / "song.velmora";
        const std::string key = keyed_voice("voice-1");
        ASSERT_EQ(key.size(), 64u);
        c.store(*this, key);
        const SoundCacheLoaded loaded = load(c.track_ids, c.recordings);
        EXPECT_EQ(loaded.stems_current, c.current);
        // Stale or not, the stems load.
        ASSERT_FALSE(loaded.tracks.empty());
        EXPECT_EQ(loaded.tracks[0].id, "voice-1");
    }
}

// A bake that ends while the sound cache loads stores a newer stem of the
// voice and deletes the one the load listed (never the newest): the load
// reads the newer one. Here the key computation between the listing and the
// reads fingerprints the voice folder, and a trigger on its first digest
// does what the bake does.
TEST_F(SoundCacheJob, AStemDeletedAfterTheListingIsReadAsItsNewerOne) {
    const track::VocalTrackDefinition definition =
        fx::two_notes_definition("voice-1", fx::basic_voice());
    ASSERT_TRUE(
        open_store().put_track_definition("voice-1", 1, definition.to_ron_string().value()));
    const std::string listed = stem("voice-1", "older key", clip(0.5f));
    ASSERT_TRUE(open_store()
                    .connection()
                    .execute(fmt::format(
                        "CREATE TRIGGER bake_ends AFTER INSERT ON singer_file_hash WHEN EXISTS "
                        "(SELECT 1 FROM audio_track WHERE audio_id = '{0}') BEGIN "
                        "INSERT INTO audio_track SELECT 'newer', track_id, role, sample_rate, "
                        "channels, frames, 'newer key', flac FROM audio_track WHERE audio_id = "
                        "'{0}'; DELETE FROM audio_track WHERE audio_id = '{0}'; END",
                        listed))
                    .has_value());
    const SoundCacheLoaded loaded = load({"voice-1"});
    ASSERT_EQ(loaded.held.size(), 1u);
    EXPECT_EQ(loaded.held[0].audio_id, "newer");
    EXPECT_EQ(ids_of(loaded), (std::vector<std::string>{"voice-1"}));
    EXPECT_FALSE(loaded.stems_current);
}

TEST_F(SoundCacheJob, AClipThatDoesNotDecodeNamesItsRole) {
    const std::string kept = stem("voice-1", "k", clip(0.5f));
    const std::string recording = reference("ra", "", clip(0.5f));
    break_clip(recording);
    std::string text = failed_text(h_.run(LoadSoundCache{project_, {"voice-1"}}));
    EXPECT_TRUE(text.starts_with("Read reference sound cache: ")) << text;
    break_clip(kept);
    text = failed_text(h_.run(LoadSoundCache{project_, {"voice-1"}}));
    EXPECT_TRUE(text.starts_with("Read sound cache: ")) << text;
}

// "Open project" over a data folder with the test language and voice.
class OpenProjectAndSoundCacheJob : public testing::PreviewFixture {
  protected:
    IoResult open(std::vector<FakeAnswer> answers) {
        host_ = std::make_shared<FakeWorkerHost>(std::move(answers));
        h_.services.host = host_;
        return h_.run(OpenProject{});
    }

    std::shared_ptr<FakeWorkerHost> host_;
    testing::JobHarness h_;
};

TEST_F(OpenProjectAndSoundCacheJob, DismissedOrCancelledAfterTheDialogIsCancelled) {
    const fs::path legacy = data.file("song.velmora.ron", two_notes()->to_ron_string().value());
    const struct {
        FakeAnswer answer;
        std::uint8_t cancel;
    } cases[] = {{FakeAnswer::dismissed(), 0}, {FakeAnswer::chosen(legacy), 1}};
    for (const auto& c : cases) {
        h_.cancel = c.cancel;
        EXPECT_TRUE(std::holds_alternative<Cancelled>(open({c.answer}))) << int(c.cancel);
        const std::vector<testing::HostCall> calls = host_->calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, testing::HostCall::Kind::PickFile);
        EXPECT_EQ(calls[0].pick, (DialogPick{{{"Velmora project", {"velmora"}},
                                              {"Legacy Velmora RON", {"velmora.ron", "ron"}},
                                              {"Legacy JSON", {"velmora.json", "json"}}}}));
    }
    EXPECT_FALSE(fs::exists(data / "song.velmora"));
}

TEST_F(OpenProjectAndSoundCacheJob, OpensTheChosenProjectOrDocument) {
    const fs::path legacy = data.file("song.velmora.ron", two_notes()->to_ron_string().value());
    const IoResult converted = open({FakeAnswer::chosen(legacy)});
    ASSERT_TRUE(std::holds_alternative<ProjectOpened>(converted)) << failed_text(converted);
    const ProjectOpened& opened = std::get<ProjectOpened>(converted);
    EXPECT_EQ(opened.path, data / "song.velmora");
    ASSERT_NE(opened.document, nullptr);
    EXPECT_EQ(opened.document->notes.size(), 2u);

    const IoResult reopened = open({FakeAnswer::chosen(data / "song.velmora")});
    ASSERT_TRUE(std::holds_alternative<ProjectOpened>(reopened)) << failed_text(reopened);
    EXPECT_EQ(std::get<ProjectOpened>(reopened).document->notes, opened.document->notes);

    // A file that does not open is named in the failure, as the start-up
    // open names it.
    const struct {
        fs::path file;
        std::string reason;
    } unopenable[] = {
        {data.file("broken.json", "{"), "legacy project error: "},
        {data.file("notes.velmora", std::string(4096, 'x')), "SQLite project error: "},
    };
    for (const auto& c : unopenable) {
        const std::string text = failed_text(open({FakeAnswer::chosen(c.file)}));
        EXPECT_TRUE(text.starts_with("Open " + c.file.string() + " failed: " + c.reason)) << text;
    }
}

// A file gone between the dialog and the open (deleted, its drive removed)
// is named in the failure, and nothing is made where it was.
TEST_F(OpenProjectAndSoundCacheJob, AFileThatIsGoneIsNotMade) {
    const fs::path cases[] = {data / "gone" / "nothing.velmora", data / "nothing.velmora",
                              data / "gone" / "old.velmora.ron"};
    for (const fs::path& file : cases) {
        EXPECT_EQ(
            failed_text(open({FakeAnswer::chosen(file)})),
            "Open " + file.string() + " failed: project I/O error: No such file or directory");
    }
    EXPECT_FALSE(fs::exists(data / "gone"));
    EXPECT_FALSE(fs::exists(data / "nothing.velmora"));
}

}  // namespace
}  // namespace velmora::workers

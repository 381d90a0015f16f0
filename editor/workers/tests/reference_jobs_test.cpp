// The Filesystem lane's reference voices, stored in the saved project alone
// (the workspace takes the document, never a clip), kept there after their
// voice is deleted until a save no undo step casts them in, and carried by a
// save into another file.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "job_harness.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/track/records.hpp"
#include "velmora/workers/reference_casts.hpp"
#include "velmora/workers/testing/fake_worker_host.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
using store::AudioRole;
using testing::failed_text;
using testing::FakeAnswer;
using testing::FakeWorkerHost;

// The reference clips of a project file, as "track_id" per clip.
std::vector<std::string> reference_tracks(const fs::path& path) {
    auto store = store::ProjectStore::open_existing(path);
    EXPECT_TRUE(store.has_value()) << path;
    if (!store) {
        return {};
    }
    auto clips = store->audio_by_role(AudioRole::Reference);
    EXPECT_TRUE(clips.has_value());
    std::vector<std::string> out;
    for (const store::AudioTrack& clip : clips.value_or(std::vector<store::AudioTrack>{})) {
        out.push_back(clip.track_id);
    }
    return out;
}

// Makes every later snapshot of a project file fail, as a full disk or a
// broken file would fail a save.
void break_saving(const fs::path& path) {
    ASSERT_TRUE(store::ProjectStore::open(path).has_value());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db,
                                "CREATE TRIGGER no_snapshots BEFORE INSERT ON project_snapshot "
                                "BEGIN SELECT RAISE(ABORT, 'snapshots refused'); END;",
                                nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

class ReferenceJobs : public ::testing::Test {
  protected:
    test_support::ScratchFolder dir_;
    testing::JobHarness h_;
    fs::path project_ = dir_ / "Song.velmora";
    fs::path workspace_ = dir_ / "workspace" / "work.velmora";

    void SetUp() override { fs::create_directories(workspace_.parent_path()); }

    std::shared_ptr<FakeWorkerHost> host(std::vector<FakeAnswer> script) {
        auto fake = std::make_shared<FakeWorkerHost>(std::move(script));
        h_.services.host = fake;
        return fake;
    }

    template <class Job>
    Job input(std::uint8_t channel, const DocumentSnapshot& document =
                                        std::make_shared<const score::ScoreDocument>()) const {
        Job job;
        job.project = project_;
        job.workspace = workspace_;
        job.settings = project::VocalRenderSettings::cpu(1);
        job.document = document;
        job.channel = channel;
        return job;
    }

    // A short stereo recording.
    fs::path flac(std::string_view name) {
        const std::vector<float> samples{0.0F, 0.25F, -0.5F, 0.5F, 0.125F, 0.0F};
        auto bytes = store::encode_flac(samples, 44100, 2);
        EXPECT_TRUE(bytes.has_value());
        fs::path path = dir_ / name;
        EXPECT_TRUE(base::write_file(
            path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
        return path;
    }

    fs::path wav(std::string_view name) {
        fs::path path = dir_ / name;
        const std::vector<float> samples{0.0F, 0.5F, -0.5F};
        EXPECT_TRUE(store::write_pcm_wav(path, samples, 1).has_value());
        return path;
    }
};

TEST_F(ReferenceJobs, ImportStoresTheClipInTheProjectAlone) {
    const fs::path take = flac("Take 3.flac");
    auto fake = host({FakeAnswer::chosen(take)});
    const IoResult result = h_.run(input<ImportReference>(4));
    ASSERT_TRUE(std::holds_alternative<ReferenceImported>(result)) << failed_text(result);
    const auto& imported = std::get<ReferenceImported>(result);
    EXPECT_EQ(imported.path, take);
    EXPECT_EQ(imported.channel, 4);
    ASSERT_TRUE(imported.document);
    EXPECT_EQ(imported.document->casts.at(4), score::VocalCast::reference_audio("Take 3"));
    EXPECT_EQ(imported.document->casts.at(4).cast_id, "velmora.reference_audio");
    EXPECT_EQ(fake->calls().at(0).pick, (DialogPick{{{"Reference audio", {"wav", "flac"}}}}));

    EXPECT_EQ(reference_tracks(project_), std::vector<std::string>{"voice-5"});
    EXPECT_TRUE(reference_tracks(workspace_).empty());
    auto store = store::ProjectStore::open_existing(project_);
    ASSERT_TRUE(store);
    auto clips = store->audio_by_role(AudioRole::Reference);
    ASSERT_TRUE(clips && clips->size() == 1);
    EXPECT_EQ(clips->at(0).channels, 2);
    EXPECT_EQ(clips->at(0).sample_rate, 44100U);
    auto settings = track::ReferenceSettings::from_ron_str(clips->at(0).metadata_ron);
    ASSERT_TRUE(settings) << clips->at(0).metadata_ron;
    EXPECT_EQ(*settings, (track::ReferenceSettings{base::path_text(take), 0, 1.0F, 0.0F, false}));
    // The document was saved into both.
    for (const fs::path& file : {project_, workspace_}) {
        auto opened = project::open(file);
        ASSERT_TRUE(opened) << opened.error().display();
        EXPECT_EQ(opened->document.casts.at(4).name, "Take 3");
    }
}

TEST_F(ReferenceJobs, VoiceNameIsTheTrimmedStem) {
    const struct {
        std::string file;
        std::string name;
    } rows[] = {
        {" Lead take\u3000.wav", "Lead take"},
        {"   .wav", "Reference"},
        {"\xff\xfe.wav", "Reference"},
    };
    for (const auto& row : rows) {
        host({FakeAnswer::chosen(wav(row.file))});
        const IoResult result = h_.run(input<ImportReference>(0));
        ASSERT_TRUE(std::holds_alternative<ReferenceImported>(result)) << failed_text(result);
        EXPECT_EQ(std::get<ReferenceImported>(result).document->casts.at(0).name, row.name);
    }
}

TEST_F(ReferenceJobs, FailedSavesCleanUpOnlyForTheProject) {
    // A project that refuses the save loses its clip again; a workspace that
    // refuses the document (or is no file) leaves the clip and the saved
    // project.
    break_saving(project_);
    host({FakeAnswer::chosen(flac("Take.flac"))});
    std::string text = failed_text(h_.run(input<ImportReference>(2)));
    EXPECT_TRUE(text.starts_with("Save imported reference voice: ")) << text;
    EXPECT_NE(text.find("snapshots refused"), std::string::npos) << text;
    EXPECT_TRUE(reference_tracks(project_).empty());
    EXPECT_FALSE(fs::exists(workspace_));

    break_saving(workspace_);
    const fs::path broken = workspace_;
    for (const fs::path& workspace : {broken, dir_ / "workspace"}) {
        SCOPED_TRACE(workspace);
        project_ = dir_ / (workspace.filename().string() + ".velmora");
        workspace_ = workspace;
        host({FakeAnswer::chosen(flac("Take.flac"))});
        text = failed_text(h_.run(input<ImportReference>(2)));
        EXPECT_TRUE(text.starts_with("Sync imported reference workspace: ")) << text;
        EXPECT_EQ(reference_tracks(project_), std::vector<std::string>{"voice-3"});
        auto saved = project::open(project_);
        ASSERT_TRUE(saved) << saved.error().display();
        EXPECT_TRUE(saved->document.casts.at(2).is_reference_audio());
    }
    EXPECT_TRUE(reference_tracks(broken).empty());
}

TEST_F(ReferenceJobs, ImportFailuresAndCancels) {
    host({FakeAnswer::dismissed()});
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(input<ImportReference>(0))));
    h_.cancel = 1;
    host({FakeAnswer::chosen(flac("Take.flac"))});
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(input<ImportReference>(0))));
    h_.cancel = 0;
    EXPECT_FALSE(fs::exists(project_));
    EXPECT_FALSE(fs::exists(workspace_));

    // A file that is no recording stores nothing anywhere.
    host({FakeAnswer::chosen(dir_ / "notes.wav")});
    ASSERT_TRUE(base::write_file(dir_ / "notes.wav", "not audio"));
    std::string text = failed_text(h_.run(input<ImportReference>(0)));
    EXPECT_TRUE(text.starts_with("Import reference: ")) << text;
    EXPECT_TRUE(reference_tracks(project_).empty());
    EXPECT_FALSE(fs::exists(workspace_));

    // The project file replaced by another project since the editor read
    // it: no clip goes into either file.
    auto read = project::open(project_);
    ASSERT_TRUE(read) << read.error().display();
    ASSERT_TRUE(project::save(dir_ / "Other.velmora", score::ScoreDocument{}, 1));
    fs::rename(dir_ / "Other.velmora", project_);
    auto replaced = input<ImportReference>(0);
    replaced.known = std::make_shared<project::KnownIdentity>(read->identity);
    host({FakeAnswer::chosen(flac("Take.flac"))});
    EXPECT_EQ(failed_text(h_.run(replaced)), "Import reference: " + base::path_text(project_) +
                                                 " was replaced by another project; use Save As…");
    EXPECT_TRUE(reference_tracks(project_).empty());
    EXPECT_FALSE(fs::exists(workspace_));

    // Deleted since: no file is made for the clip.
    fs::remove(project_);
    host({FakeAnswer::chosen(flac("Take.flac"))});
    EXPECT_EQ(failed_text(h_.run(replaced)), "Import reference: " + base::path_text(project_) +
                                                 " no longer exists; save the project first");
    EXPECT_FALSE(fs::exists(project_));
    EXPECT_FALSE(fs::exists(workspace_));

    project_ = dir_.path();  // a folder
    host({FakeAnswer::chosen(flac("Take.flac"))});
    text = failed_text(h_.run(input<ImportReference>(0)));
    EXPECT_TRUE(text.starts_with("Open project: ")) << text;
}

// The singer's steps: a recording imported, its voice deleted, then undone
// or not, saved and reopened. A deleted voice's recording stays in the
// project while an undo step still casts it; the first save that neither the
// document nor the undo history casts it in deletes it, also after a
// reopen, whose history is empty. The sound cache of a reopened project
// loads it only while the document casts it.
TEST_F(ReferenceJobs, ARecordingStaysUntilASaveNoUndoStepCastsIt) {
    host({FakeAnswer::chosen(flac("Take.flac")), FakeAnswer::chosen(flac("Other.flac"))});
    const IoResult first = h_.run(input<ImportReference>(0));
    ASSERT_TRUE(std::holds_alternative<ReferenceImported>(first)) << failed_text(first);
    const IoResult second =
        h_.run(input<ImportReference>(1, std::get<ReferenceImported>(first).document));
    ASSERT_TRUE(std::holds_alternative<ReferenceImported>(second)) << failed_text(second);
    const DocumentSnapshot cast = std::get<ReferenceImported>(second).document;
    auto deleted = std::make_shared<score::ScoreDocument>(*cast);
    deleted->casts[0] = score::VocalCast{};
    const std::vector<std::string> both{"voice-1", "voice-2"};

    h_.cancel = 1;  // not consulted
    const IoResult result = h_.run(input<DeleteReferenceVoice>(0, deleted));
    h_.cancel = 0;
    ASSERT_TRUE(std::holds_alternative<ReferenceDeleted>(result)) << failed_text(result);
    EXPECT_EQ(*std::get<ReferenceDeleted>(result).document, *deleted);
    EXPECT_EQ(reference_tracks(project_), both);
    auto saved = project::open(project_);
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_FALSE(saved->document.casts.at(0).is_reference_audio());

    const auto save = [&](const DocumentSnapshot& document, ChannelSet history) {
        SaveProject job;
        job.settings = project::VocalRenderSettings::cpu(1);
        job.current_path = project_;
        job.document = document;
        job.kept_references = history;
        const IoResult saved_now = h_.run(job);
        EXPECT_TRUE(std::holds_alternative<ProjectSaved>(saved_now)) << failed_text(saved_now);
        return std::holds_alternative<ProjectSaved>(saved_now) ? std::get<ProjectSaved>(saved_now)
                                                               : ProjectSaved{};
    };
    const auto loaded_ids = [&](const score::ScoreDocument& document) {
        const IoResult loaded = h_.run(
            LoadSoundCache{project_, {"voice-1", "voice-2"}, reference_cast_channels(document)});
        std::vector<std::string> ids;
        for (const auto& track : std::get<SoundCacheLoaded>(loaded).tracks) {
            ids.push_back(track.id);
        }
        return ids;
    };

    {
        SCOPED_TRACE("undone, saved and reopened: the recording sings again");
        EXPECT_TRUE(save(cast, ChannelSet{}).missing_references.empty());
        EXPECT_EQ(reference_tracks(project_), both);
        auto reopened = project::open(project_);
        ASSERT_TRUE(reopened) << reopened.error().display();
        EXPECT_TRUE(reopened->document.casts.at(0).is_reference_audio());
        EXPECT_EQ(loaded_ids(reopened->document), both);
    }
    {
        SCOPED_TRACE("saved while an undo step casts it, then reopened and saved");
        EXPECT_TRUE(save(deleted, ChannelSet{0b11}).missing_references.empty());
        EXPECT_EQ(reference_tracks(project_), both);
        auto reopened = project::open(project_);
        ASSERT_TRUE(reopened) << reopened.error().display();
        EXPECT_EQ(loaded_ids(reopened->document), std::vector<std::string>{"voice-2"});
        EXPECT_EQ(reference_tracks(project_), both) << "the open only reads";

        EXPECT_TRUE(save(deleted, ChannelSet{}).missing_references.empty());
        EXPECT_EQ(reference_tracks(project_), std::vector<std::string>{"voice-2"});
    }
    {
        SCOPED_TRACE("a voice cast as a recording the file no longer holds is named");
        const ProjectSaved named = save(cast, ChannelSet{});
        EXPECT_EQ(named.missing_references, std::vector<std::uint8_t>{0});
        EXPECT_TRUE(named.warnings.empty());
    }
    EXPECT_TRUE(reference_tracks(workspace_).empty()) << "the workspace takes no clip";
}

// An import replaces a clip found on its channel (one no voice sings any
// more: the application imports only where no undo step casts a recording)
// in the project, and a failed import takes out only the clip it added. A
// workspace's clips (an older editor copied them there) are left alone.
TEST_F(ReferenceJobs, AnImportReplacesAnUnsungClipAndTakesOutOnlyItsOwn) {
    for (const fs::path& file : {project_, workspace_}) {
        auto store = store::ProjectStore::open(file);
        ASSERT_TRUE(store) << store.error().display();
        const std::vector<float> old_take(8, 0.75F);
        ASSERT_TRUE(store->put_audio("voice-2", AudioRole::Reference, 48000, 1, "old", old_take));
        ASSERT_TRUE(store->put_audio("voice-3", AudioRole::Reference, 48000, 1, "kept", old_take));
    }
    host({FakeAnswer::chosen(flac("Take.flac"))});
    const IoResult result = h_.run(input<ImportReference>(1));
    ASSERT_TRUE(std::holds_alternative<ReferenceImported>(result)) << failed_text(result);
    {
        auto store = store::ProjectStore::open_existing(project_);
        ASSERT_TRUE(store) << store.error().display();
        auto clips = store->audio_by_role(AudioRole::Reference);
        ASSERT_TRUE(clips) << clips.error().display();
        ASSERT_EQ(clips->size(), 2u);
        EXPECT_EQ(clips->at(0).track_id, "voice-3");
        EXPECT_EQ(clips->at(1).track_id, "voice-2");
        EXPECT_EQ(clips->at(1).channels, 2u) << "the new take";
    }
    const std::vector<std::string> old{"voice-2", "voice-3"};
    EXPECT_EQ(reference_tracks(workspace_), old);

    // A failed save of the next import leaves the other tracks' clips.
    break_saving(project_);
    host({FakeAnswer::chosen(flac("Take.flac"))});
    const std::string text = failed_text(h_.run(input<ImportReference>(4)));
    EXPECT_TRUE(text.starts_with("Save imported reference voice: ")) << text;
    EXPECT_EQ(reference_tracks(project_), (std::vector<std::string>{"voice-3", "voice-2"}));
    EXPECT_EQ(reference_tracks(workspace_), old);
}

// Deleting a voice touches no clip, and no workspace: a missing one stays
// missing.
TEST_F(ReferenceJobs, DeleteWithTheWorkspaceMissingLeavesItMissing) {
    host({FakeAnswer::chosen(flac("Take.flac"))});
    ASSERT_TRUE(std::holds_alternative<ReferenceImported>(h_.run(input<ImportReference>(0))));
    fs::remove_all(workspace_.parent_path());

    const IoResult result = h_.run(input<DeleteReferenceVoice>(0));
    ASSERT_TRUE(std::holds_alternative<ReferenceDeleted>(result)) << failed_text(result);
    EXPECT_EQ(reference_tracks(project_), std::vector<std::string>{"voice-1"});
    EXPECT_FALSE(fs::exists(workspace_));
    EXPECT_FALSE(fs::exists(workspace_.parent_path()));
}

// The reference clips of a project file as "track:frames" with their ids,
// in storage order.
struct ClipRows {
    std::vector<std::string> rows;
    std::vector<std::string> ids;
    bool operator==(const ClipRows&) const = default;
};

ClipRows clip_rows(const fs::path& path) {
    ClipRows out;
    auto store = store::ProjectStore::open_existing(path);
    EXPECT_TRUE(store.has_value()) << path;
    if (!store) {
        return out;
    }
    auto entries = store->audio_entries_by_role(AudioRole::Reference);
    EXPECT_TRUE(entries.has_value()) << path;
    for (const store::AudioEntry& entry : entries.value_or(std::vector<store::AudioEntry>{})) {
        auto clip = store->stored_clip(entry.audio_id);
        EXPECT_TRUE(clip.has_value()) << entry.audio_id;
        out.rows.push_back(fmt::format("{}:{}", entry.track_id, clip ? clip->frames : 0));
        out.ids.push_back(entry.audio_id);
    }
    return out;
}

// A save into another file than the one the window was editing, a new file
// or another project's, carries the recordings the saved document and its
// undo history cast, clip by clip, and those bound to no channel: the
// target's own go, the take on a channel the document casts included. The
// edited file is left as it was.
TEST_F(ReferenceJobs, ASaveElsewhereCarriesTheCastRecordingsAndNoOther) {
    const auto put = [](const fs::path& file, std::string_view track, std::size_t frames,
                        float value) {
        auto store = store::ProjectStore::open(file);
        ASSERT_TRUE(store) << store.error().display();
        const std::vector<float> samples(frames, value);
        ASSERT_TRUE(store->put_audio(track, AudioRole::Reference, 48000, 1, "", samples));
    };
    // Song: voice 2 cast, voice 3 deleted for good, voice 5 deleted with an
    // undo step that casts it still, and a recording of its own.
    score::ScoreDocument song;
    song.casts[1] = score::VocalCast::reference_audio("Take");
    ASSERT_TRUE(project::save(project_, song, 1));
    put(project_, "voice-2", 4, 0.25F);
    put(project_, "voice-3", 5, 0.25F);
    put(project_, "voice-5", 6, 0.25F);
    put(project_, "take-a", 7, 0.25F);
    auto opened = project::open(project_);
    ASSERT_TRUE(opened) << opened.error().display();
    const ClipRows edited = clip_rows(project_);
    const ClipRows carried{{"voice-2:4", "voice-5:6", "take-a:7"},
                           {edited.ids[0], edited.ids[2], edited.ids[3]}};

    // Another song with its own take on voice 2.
    const fs::path other = dir_ / "Other.velmora";
    score::ScoreDocument other_song;
    other_song.name = "Other";
    other_song.casts[1] = score::VocalCast::reference_audio("Other take");
    ASSERT_TRUE(project::save(other, other_song, 1));
    put(other, "voice-2", 9, 0.75F);
    put(other, "voice-7", 3, 0.75F);
    put(other, "take-b", 2, 0.75F);

    for (const fs::path& target : {dir_ / "Renamed.velmora", other}) {
        SCOPED_TRACE(target);
        host({FakeAnswer::chosen(target)});
        SaveProject job;
        job.settings = project::VocalRenderSettings::cpu(1);
        job.current_path = project_;
        job.document = std::make_shared<const score::ScoreDocument>(song);
        job.save_as = true;
        job.known = std::make_shared<project::KnownIdentity>(opened->identity);
        job.kept_references = ChannelSet{0b10000};
        const IoResult result = h_.run(job);
        ASSERT_TRUE(std::holds_alternative<ProjectSaved>(result)) << failed_text(result);
        const auto& saved = std::get<ProjectSaved>(result);
        EXPECT_TRUE(saved.warnings.empty()) << saved.warnings.front();
        EXPECT_TRUE(saved.missing_references.empty());
        EXPECT_EQ(clip_rows(target), carried);
        EXPECT_EQ(clip_rows(project_), edited);

        // Reopened, the voice sings the carried take.
        auto reopened = project::open(target);
        ASSERT_TRUE(reopened) << reopened.error().display();
        EXPECT_TRUE(reopened->document.casts.at(1).is_reference_audio());
        const IoResult loaded = h_.run(
            LoadSoundCache{target, {"voice-2"}, reference_cast_channels(reopened->document)});
        ASSERT_TRUE(std::holds_alternative<SoundCacheLoaded>(loaded)) << failed_text(loaded);
        const auto& tracks = std::get<SoundCacheLoaded>(loaded).tracks;
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[0].id, "voice-2");
        ASSERT_EQ(tracks[0].samples->size(), 4u);
        EXPECT_NEAR(tracks[0].samples->front(), 0.25F, 1e-4F);
    }
}

// A copy the target refuses: the save stands, its warning names the voice
// and the file that still holds the recording (and no "has no reference
// recording" beside it), and none of the target's own takes stays.
TEST_F(ReferenceJobs, ARecordingASaveElsewhereCouldNotCarryIsNamedWithItsFile) {
    host({FakeAnswer::chosen(flac("Take.flac"))});
    const IoResult imported = h_.run(input<ImportReference>(1));
    ASSERT_TRUE(std::holds_alternative<ReferenceImported>(imported)) << failed_text(imported);
    const ClipRows edited = clip_rows(project_);

    const fs::path other = dir_ / "Other.velmora";
    {
        ASSERT_TRUE(project::save(other, score::ScoreDocument{}, 1));
        auto store = store::ProjectStore::open(other);
        ASSERT_TRUE(store) << store.error().display();
        ASSERT_TRUE(store->put_audio("voice-2", AudioRole::Reference, 48000, 1, "",
                                     std::vector<float>(9, 0.75F)));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER no_clips BEFORE INSERT ON audio_track "
                           "BEGIN SELECT RAISE(ABORT, 'clips refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    host({FakeAnswer::chosen(other)});
    SaveProject job;
    job.settings = project::VocalRenderSettings::cpu(1);
    job.current_path = project_;
    job.document = std::get<ReferenceImported>(imported).document;
    job.save_as = true;
    const IoResult result = h_.run(job);
    ASSERT_TRUE(std::holds_alternative<ProjectSaved>(result)) << failed_text(result);
    const auto& saved = std::get<ProjectSaved>(result);
    ASSERT_EQ(saved.warnings.size(), 1u);
    const std::string stayed = "Voice 2's recording stayed in " + base::path_text(project_) + ": ";
    EXPECT_TRUE(saved.warnings[0].starts_with(stayed)) << saved.warnings[0];
    EXPECT_NE(saved.warnings[0].find("clips refused"), std::string::npos) << saved.warnings[0];
    EXPECT_TRUE(saved.missing_references.empty());
    EXPECT_TRUE(reference_tracks(other).empty());
    EXPECT_EQ(clip_rows(project_), edited);
    auto reopened = project::open(other);
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_TRUE(reopened->document.casts.at(1).is_reference_audio());
}

// Save As twice, with an import between: A → C, a take imported into C,
// C → D. D holds C's recordings, the first one carried from A included; A
// holds only its own.
TEST_F(ReferenceJobs, SavedAsTwiceTheLastFileHoldsTheRecordingsOfTheOneBefore) {
    host({FakeAnswer::chosen(flac("First.flac"))});
    const IoResult first = h_.run(input<ImportReference>(1));
    ASSERT_TRUE(std::holds_alternative<ReferenceImported>(first)) << failed_text(first);
    const fs::path song_a = project_;
    const ClipRows a_rows = clip_rows(song_a);
    const auto save_as = [&](const fs::path& from, const fs::path& to,
                             const DocumentSnapshot& document) {
        host({FakeAnswer::chosen(to)});
        SaveProject job;
        job.settings = project::VocalRenderSettings::cpu(1);
        job.current_path = from;
        job.document = document;
        job.save_as = true;
        const IoResult saved = h_.run(job);
        ASSERT_TRUE(std::holds_alternative<ProjectSaved>(saved)) << failed_text(saved);
        EXPECT_TRUE(std::get<ProjectSaved>(saved).warnings.empty());
        EXPECT_TRUE(std::get<ProjectSaved>(saved).missing_references.empty());
    };
    const fs::path song_c = dir_ / "C.velmora";
    const fs::path song_d = dir_ / "D.velmora";
    ASSERT_NO_FATAL_FAILURE(save_as(song_a, song_c, std::get<ReferenceImported>(first).document));
    EXPECT_EQ(clip_rows(song_c), a_rows);

    project_ = song_c;
    host({FakeAnswer::chosen(wav("Second.wav"))});
    const IoResult second =
        h_.run(input<ImportReference>(2, std::get<ReferenceImported>(first).document));
    ASSERT_TRUE(std::holds_alternative<ReferenceImported>(second)) << failed_text(second);
    const ClipRows c_rows = clip_rows(song_c);
    ASSERT_EQ(c_rows.rows.size(), 2u);

    ASSERT_NO_FATAL_FAILURE(save_as(song_c, song_d, std::get<ReferenceImported>(second).document));
    EXPECT_EQ(clip_rows(song_d), c_rows);
    EXPECT_EQ(clip_rows(song_a), a_rows);
    auto a = project::open(song_a);
    ASSERT_TRUE(a) << a.error().display();
    EXPECT_FALSE(a->document.casts.at(2).is_reference_audio());
}

// A compaction deletes the project's recordings of the voice channels that
// neither the document nor an undo step casts, and every clip an older
// editor copied into the workspace, which nothing reads.
TEST_F(ReferenceJobs, ACompactionKeepsTheCastRecordingsAndEmptiesTheWorkspace) {
    for (const fs::path& file : {project_, workspace_}) {
        auto store = store::ProjectStore::open(file);
        ASSERT_TRUE(store) << store.error().display();
        for (const char* track : {"voice-2", "voice-3", "take-a"}) {
            ASSERT_TRUE(store->put_audio(track, AudioRole::Reference, 48000, 1, "",
                                         std::vector<float>(4, 0.5F)));
        }
    }
    CompactProject job{project_};
    job.workspace = workspace_;
    job.kept_references = ChannelSet{0b10};
    const IoResult result = h_.run(job);
    ASSERT_TRUE(std::holds_alternative<ProjectCompacted>(result)) << failed_text(result);
    EXPECT_EQ(reference_tracks(project_), (std::vector<std::string>{"voice-2", "take-a"}));
    EXPECT_TRUE(reference_tracks(workspace_).empty());
}

TEST_F(ReferenceJobs, DeleteFailures) {
    break_saving(project_);
    std::string text = failed_text(h_.run(input<DeleteReferenceVoice>(0)));
    EXPECT_TRUE(text.starts_with("Save deleted reference voice: ")) << text;
}

}  // namespace
}  // namespace velmora::workers

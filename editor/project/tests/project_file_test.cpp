/*
 * Exercises opening, saving and converting projects with real files on disk. Results are checked
 * mostly by opening the path again, or by comparing the file's bytes, so that a change left behind
 * by a failed call shows up. Several tests write rows, metadata or triggers straight into the
 * store to reach states that an ordinary save does not make. The store handles used for that sit
 * in inner scopes, so they are closed before the project is opened or saved again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "project_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/project/staging.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/test_support/odd_files.hpp"
#include "velmora/test_support/small_volume.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::project {
namespace {

namespace fs = std::filesystem;

using testing::ProjectFixture;
using testing::song;
using testing::sung;

class ProjectOpenSave : public ProjectFixture {};

// An unreadable file fails the test but still gives an empty string, so the comparison that called
// it can go on.
std::string bytes_of(const fs::path& path) {
    auto read = base::read_file(path);
    EXPECT_TRUE(read) << path;
    return read ? *read : std::string();
}

// Reads through a store of its own that is closed on return, so the value comes from the file and
// no handle is left open for the next step.
std::uint64_t revision_of(const fs::path& path) {
    auto store = store::ProjectStore::open(path);
    EXPECT_TRUE(store) << store.error().display();
    auto revision = store->revision();
    EXPECT_TRUE(revision) << revision.error().display();
    return *revision;
}

// A voice that is absent or does not parse is reported here and comes back empty; callers assert
// on the result before they use it.
std::optional<track::VocalTrackDefinition> voice_of(const fs::path& path, std::string_view id) {
    auto store = store::ProjectStore::open(path);
    EXPECT_TRUE(store) << store.error().display();
    auto stored = store->track_definition(id);
    if (!stored) {
        ADD_FAILURE() << stored.error().display();
        return std::nullopt;
    }
    auto definition = track::VocalTrackDefinition::from_ron_str(stored->ron);
    EXPECT_TRUE(definition) << definition.error().to_string();
    return definition ? std::optional(*definition) : std::nullopt;
}

// A single note makes a single voice, which keeps each save small. The name is what tells one
// saved song from another after reopening.
score::ScoreDocument sung_song(std::string name) {
    score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
    doc.name = std::move(name);
    return doc;
}

TEST_F(ProjectOpenSave, AProjectFileIsNamedVelmora) {
    // The suffix counts in either case but needs something before it: "..velmora" has the stem "."
    // and is a project, while ".velmora" is all suffix and is not.
    const struct {
        std::string path;
        bool project;
    } cases[] = {
        {"Song.VELMORA", true},      {"dir/a.velmora", true}, {"..velmora", true},
        {"song.velmora.bak", false}, {".velmora", false},     {"x/..", false},
        {"a.velmora/", false},       {"a.velmorax", false},   {"a", false},
        {"a.json", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_project_path(c.path), c.project) << c.path;
    }
    // A legacy path that is a folder does not read.
    fs::create_directories(data / "x");
    // The path resolves to the data folder itself. As it is no project path it takes the legacy
    // route, where reading a folder fails.
    auto opened = open(data / "x" / "..");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is<ProjectError::Legacy>()) << opened.error().display();
}

TEST_F(ProjectOpenSave, AMissingProjectIsCreatedAndNamedAfterItsStem) {
    // The stem is taken as it stands, spaces included, unless it is blank: then the song is called
    // "untitled". The second case also needs its missing parent folders made.
    const struct {
        std::string file;
        std::string name;
    } cases[] = {
        {"Song.VELMORA", "Song"},
        {"new/folders/ Bài hát .velmora", " Bài hát "},
        {" \t.velmora", "untitled"},
    };
    for (const auto& c : cases) {
        const fs::path path = data / c.file;
        for (int time = 0; time < 2; ++time) {  // the empty store opens alike again
            auto opened = open(path);
            ASSERT_TRUE(opened) << c.file << ": " << opened.error().display();
            EXPECT_EQ(opened->path, path);
            score::ScoreDocument expected;
            expected.name = c.name;
            // The whole document is compared, so nothing but the name may differ from a default
            // one.
            EXPECT_EQ(opened->document, expected) << c.file;
            EXPECT_TRUE(fs::is_regular_file(path)) << c.file;
        }
        // Creating and reopening an empty project commits nothing, so its revision is still 0.
        EXPECT_EQ(revision_of(path), 0u) << c.file;
    }
}

// A store that has voices but no score must not pass for a new, empty project, or its contents
// would be hidden behind a blank song.
TEST_F(ProjectOpenSave, VoicesWithoutAScoreAreTheStoresNotFound) {
    const fs::path path = data / "voices.velmora";
    {
        auto store = store::ProjectStore::open(path);
        ASSERT_TRUE(store) << store.error().display();
        ASSERT_TRUE(store->put_track_definition("voice-1", 1, "()"));
    }
    // Read after the scope above has closed the store, so that the bytes include what it wrote.
    const std::string before = bytes_of(path);
    auto opened = open(path);
    ASSERT_FALSE(opened);
    const ProjectError::Store* failure = opened.error().get_if<ProjectError::Store>();
    ASSERT_NE(failure, nullptr) << opened.error().display();
    EXPECT_TRUE(failure->error.is<store::StoreError::NotFound>());
    EXPECT_EQ(opened.error().display(), failure->error.display());
    EXPECT_EQ(bytes_of(path), before);
    // The refused open must not leave a write-ahead log beside the file either.
    EXPECT_FALSE(fs::exists(path.string() + "-wal"));
}

TEST_F(ProjectOpenSave, TheCommittedScoreWinsOverAnAutosave) {
    struct Case {
        std::string name;
        bool committed = false;
        bool autosave = false;
        bool definition_only = false;
        std::string opens;
    };
    // The first case is the one that matters most: the autosave carries revision 9 against the
    // committed 1 and still loses. The other two show what opens when no save was committed.
    const Case cases[] = {
        {"committed and a newer autosave", true, true, false, "committed"},
        {"only an autosave", false, true, false, "autosave"},
        {"only a committed definition", false, false, true, "definition"},
    };
    for (const Case& c : cases) {
        // Each case has its own folder, so no score from an earlier case can be the one that
        // opens.
        const test_support::ScratchFolder folder;
        const fs::path path = folder / "p.velmora";
        if (c.committed) {
            ASSERT_TRUE(save(path, sung_song("committed"), 1));
        }
        {
            auto store = store::ProjectStore::open(path);
            ASSERT_TRUE(store) << store.error().display();
            if (c.autosave) {
                score::ScoreDocument autosaved = sung_song("autosave");
                const std::string ron = *autosaved.to_ron_string();
                // Staged as an autosave and never committed, so the committed head does not move.
                ASSERT_TRUE(
                    store->stage_snapshot({store::SnapshotKind::Autosave,
                                           9,
                                           {},
                                           {{"__score__", 9, store::definition_hash(ron), ron}}}));
            }
            if (c.definition_only) {
                // Puts the score's row directly, without a snapshot, which leaves the definition
                // as the only source to open from.
                ASSERT_TRUE(store->put_track_definition("__score__", 1,
                                                        *sung_song("definition").to_ron_string()));
            }
        }
        auto opened = open(path);
        ASSERT_TRUE(opened) << c.name << ": " << opened.error().display();
        EXPECT_EQ(opened->document.name, c.opens) << c.name;
    }
}

TEST_F(ProjectOpenSave, TheScoreIsReadAndNormalised) {
    const fs::path path = data / "p.velmora";
    // Two notes with one id on an out-of-range channel: normalisation renumbers
    // and lowers them.
    score::ScoreDocument doc = song({sung(5, 0, 480, "la", 20), sung(5, 480, 960, "la", 20)});
    {
        auto store = store::ProjectStore::open(path);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->put_track_definition("__score__", 1, *doc.to_ron_string()));
    }
    auto opened = open(path);
    ASSERT_TRUE(opened) << opened.error().display();
    ASSERT_EQ(opened->document.notes.size(), 2u);
    // Channel 20 is brought down to 15, the highest one allowed.
    EXPECT_EQ(opened->document.notes[0].channel.value, 15);
    EXPECT_NE(opened->document.notes[0].id, opened->document.notes[1].id);

    {
        auto store = store::ProjectStore::open(path);
        ASSERT_TRUE(store);
        // The value is missing on the second line of the text, and the check below expects the
        // message to give that line number.
        ASSERT_TRUE(store->put_track_definition("__score__", 2, "(name: \"x\",\n ppq: )"));
    }
    auto broken = open(path);
    ASSERT_FALSE(broken);
    ASSERT_TRUE(broken.error().is<ProjectError::Ron>()) << broken.error().display();
    EXPECT_TRUE(broken.error().display().starts_with("project RON error: 2:"))
        << broken.error().display();
}

TEST_F(ProjectOpenSave, AnOutdatedVoiceDefinitionIsSavedAgainOnce) {
    struct Case {
        std::string name;
        std::function<std::string(track::VocalTrackDefinition)> stored;
        bool saved = false;
    };
    // Only a definition that parses but is out of date is made anew. One that is not RON neither
    // stops the open nor gets replaced, and a current one must cause no write.
    const Case cases[] = {
        {"another schema",
         [](track::VocalTrackDefinition d) {
             d.schema = "velmora.track/v1";
             return *d.to_ron_pretty();
         },
         true},
        {"no engine score",
         [](track::VocalTrackDefinition d) {
             d.engine_score.reset();
             return *d.to_ron_pretty();
         },
         true},
        {"not RON", [](const track::VocalTrackDefinition&) { return std::string("not RON"); },
         false},
        {"current", [](const track::VocalTrackDefinition& d) { return *d.to_ron_pretty(); }, false},
    };
    for (const Case& c : cases) {
        const test_support::ScratchFolder folder;
        const fs::path path = folder / "p.velmora";
        ASSERT_TRUE(save(path, sung_song("song"), 1));
        const std::optional<track::VocalTrackDefinition> current = voice_of(path, "voice-1");
        ASSERT_TRUE(current);
        {
            auto store = store::ProjectStore::open(path);
            ASSERT_TRUE(store);
            // Put at revision 1, the number the save gave it, so a 2 afterwards can only come from
            // the migration.
            ASSERT_TRUE(store->put_track_definition("voice-1", 1, c.stored(*current)));
        }
        auto opened = open(path);
        ASSERT_TRUE(opened) << c.name << ": " << opened.error().display();
        EXPECT_EQ(opened->document.name, "song") << c.name;
        // The song has to open in each case, whatever state its voice definition is in.
        EXPECT_EQ(revision_of(path), c.saved ? 2u : 1u) << c.name;
        ASSERT_TRUE(open(path)) << c.name;  // a migrated project is current
        // A second open that still added a revision would mean the migrated definition is taken
        // for an old one every time.
        EXPECT_EQ(revision_of(path), c.saved ? 2u : 1u) << c.name;
        if (c.saved) {
            const std::optional<track::VocalTrackDefinition> migrated = voice_of(path, "voice-1");
            ASSERT_TRUE(migrated);
            EXPECT_EQ(migrated->schema, track::kTrackDefinitionSchema);
            EXPECT_TRUE(migrated->engine_score);
        }
    }
}

TEST_F(ProjectOpenSave, ALegacyDocumentBecomesAProjectBesideIt) {
    const score::ScoreDocument legacy = sung_song("legacy");
    const std::string ron = *legacy.to_ron_string();
    // The same one-note song as the RON text, spelled out as JSON, so both formats can be held to
    // the same name and note count.
    const std::string json =
        R"({"name":"legacy","ppq":480,"tempo_bpm":120.0,"tempo_map":[{"tick":0,"bpm":120.0}],)"
        R"("time_beats":4,"time_beat_type":4,"active_channel":0,"casts":[],)"
        R"("meta":{"comments":"","created_with":"","batch_lyrics":"",)"
        R"("stem_export_template":""},"next_id":2,"notes":[{"id":1,"start_tick":0,"end_tick":480,"midi":60,)"
        R"("channel":0,"lyric":"la","phoneme_override":null,"language_override":null,)"
        R"("timing_nudge_ticks":0,"timing_boundary_offsets":[],"slur":null,"breath":false,)"
        R"("accent":false,"staccato":false,"dynamic":null,)"
        R"("pitch_expression":{"points":[],"vibrato":null}}]})";
    // The last extension gives way to .velmora, so "song.velmora.bak" becomes
    // "song.velmora.velmora", and a name without one gets it appended. Only "a.velmora.ron"
    // shortens to "a.velmora"; the upper-case form does not.
    const struct {
        std::string file;
        std::string text;
        std::string target;
    } cases[] = {
        {"a.velmora.ron", ron, "a.velmora"},
        {"A.VELMORA.RON", ron, "A.VELMORA.velmora"},
        {"song.velmora.bak", ron, "song.velmora.velmora"},
        {".velmora", ron, ".velmora.velmora"},
        {"a.json", json, "a.velmora"},
        {"a", ron, "a.velmora"},
        {"b", json, "b.velmora"},  // RON first, then JSON
    };
    for (const auto& c : cases) {
        const test_support::ScratchFolder folder;
        const fs::path source = folder.file(c.file, c.text);
        auto opened = open(source);
        ASSERT_TRUE(opened) << c.file << ": " << opened.error().display();
        EXPECT_EQ(opened->path, folder / c.target) << c.file;
        EXPECT_EQ(opened->document.name, "legacy") << c.file;
        ASSERT_EQ(opened->document.notes.size(), 1u) << c.file;
        // Conversion leaves the legacy file byte for byte as it was.
        EXPECT_EQ(bytes_of(source), c.text) << c.file;
        // The new project holds one commit, the converted song.
        EXPECT_EQ(revision_of(opened->path), 1u) << c.file;

        // The voice was rendered with the CPU defaults.
        const std::optional<track::VocalTrackDefinition> voice = voice_of(opened->path, "voice-1");
        ASSERT_TRUE(voice) << c.file;
        EXPECT_EQ(voice->timing_provider, "cpu");
        EXPECT_EQ(voice->pitch_provider, "cpu");
        EXPECT_EQ(voice->melspec_provider, "cpu");
        EXPECT_EQ(voice->vocoder_provider, "cpu");
        EXPECT_EQ(voice->runtime_id, std::nullopt);
        EXPECT_EQ(voice->runtime_version, std::nullopt);
        EXPECT_EQ(voice->threads, track::default_workers());

        // What the conversion returned and what it wrote have to agree, so the project is read
        // back from its new path.
        auto reopened = open(opened->path);
        ASSERT_TRUE(reopened) << c.file << ": " << reopened.error().display();
        EXPECT_EQ(reopened->document.notes, opened->document.notes) << c.file;
    }

    // Converting onto an existing project replaces its committed score.
    const test_support::ScratchFolder folder;
    ASSERT_TRUE(save(folder / "a.velmora", sung_song("existing"), 1));
    folder.file("a.velmora.ron", ron);
    auto opened = open(folder / "a.velmora.ron");
    ASSERT_TRUE(opened) << opened.error().display();
    // The existing project was at revision 1 and the conversion commits on top of it, so the file
    // is not started afresh.
    EXPECT_EQ(revision_of(folder / "a.velmora"), 2u);
    EXPECT_EQ(open(folder / "a.velmora")->document.name, "legacy");

    // A document that does not load.
    folder.file("broken.json", "{");
    auto broken = open(folder / "broken.json");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().display().starts_with("legacy project error: "))
        << broken.error().display();
    // The document is loaded before any project is made, so a broken one leaves no empty file
    // beside it.
    EXPECT_FALSE(fs::exists(folder / "broken.velmora"));
}

TEST_F(ProjectOpenSave, MigrationWritesTheCpuDefaultsWhateverTheSettings) {
    const fs::path path = data / "p.velmora";
    // Every stage is set to a GPU provider, so that "cpu" after the migration cannot be left over
    // from the save.
    VocalRenderSettings gpu = VocalRenderSettings::cpu(3);
    gpu.timing_provider = gpu.pitch_provider = gpu.melspec_provider = gpu.vocoder_provider = "cuda";
    gpu.runtime_id = "onnxruntime-gpu";
    gpu.runtime_version = "1.20.0";
    ASSERT_TRUE(save_with_settings(path, sung_song("song"), gpu));
    std::optional<track::VocalTrackDefinition> voice = voice_of(path, "voice-1");
    ASSERT_TRUE(voice);
    // Confirms that the save did store the GPU settings; without this the checks at the end could
    // pass for the wrong reason.
    EXPECT_EQ(voice->vocoder_provider, "cuda");
    EXPECT_EQ(voice->runtime_id, "onnxruntime-gpu");
    // An older schema is what makes the next open migrate the voice.
    voice->schema = "velmora.track/v1";
    {
        auto store = store::ProjectStore::open(path);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->put_track_definition("voice-1", 1, *voice->to_ron_pretty()));
    }
    ASSERT_TRUE(open(path));
    voice = voice_of(path, "voice-1");
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->provider, "cpu");
    EXPECT_EQ(voice->timing_provider, "cpu");
    EXPECT_EQ(voice->vocoder_provider, "cpu");
    // A runtime left in place would pair the CPU providers with a GPU runtime, so both its fields
    // have to be cleared.
    EXPECT_EQ(voice->runtime_id, std::nullopt);
    EXPECT_EQ(voice->runtime_version, std::nullopt);
}

TEST_F(ProjectOpenSave, SavingCommitsOneRevisionAndAFailedNewFileLeavesNothing) {
    const fs::path path = data / "p.velmora";
    EXPECT_EQ(save(path, sung_song("one"), 1), 1u);
    EXPECT_EQ(save(path, sung_song("two"), 1), 2u);
    // A write-ahead log may remain only if it is empty: after a save the main file has to be
    // complete on its own.
    EXPECT_FALSE(fs::exists(path.string() + "-wal") && fs::file_size(path.string() + "-wal") > 0);
    EXPECT_EQ(open(path)->document.name, "two");

    // A voice whose definition fails its checks fails the whole save.
    score::ScoreDocument invalid = sung_song("invalid");
    // This is outside what a definition accepts, and the store reports it, hence the Store error
    // below.
    invalid.casts[0].vietnamese_tone_shape.compression = 5.0f;

    // The parent folder is missing as well, so the save gets as far as making the file before it
    // fails and has something to clean up.
    const fs::path fresh = data / "new" / "fresh.velmora";
    auto failed = save(fresh, invalid, 1);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<ProjectError::Store>()) << failed.error().display();
    // SQLite keeps its log and shared memory in files with these suffixes, and a failed save has
    // to remove them along with the database.
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        EXPECT_FALSE(fs::exists(fresh.string() + suffix)) << suffix;
    }

    // An existing file stays, with its committed score.
    ASSERT_FALSE(save(path, invalid, 1));
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(revision_of(path), 2u);
    EXPECT_EQ(open(path)->document.name, "two");
}

// A save onto a path that holds something other than a regular file (a
// FIFO, a device, a folder, a link to one, a dangling link) fails and leaves
// that thing where it was: only what a failed save made itself is removed.
TEST_F(ProjectOpenSave, AFailedSaveOntoSomethingElseLeavesItThere) {
    // Runs the save under a time limit, because opening something like a FIFO can block for as
    // long as nobody holds the other end. A hang then fails the test and does not stall the run.
    const auto failed_save = [&](const fs::path& path, const std::string& what) {
        std::expected<std::uint64_t, ProjectError> saved;
        test_support::answers_within(std::chrono::seconds(2), "save onto " + what,
                                     [&] { saved = save(path, sung_song("odd"), 1); });
        EXPECT_FALSE(saved.has_value());
    };
    test_support::OddFiles odd;
    for (const test_support::OddCase& c : test_support::odd_cases()) {
        SCOPED_TRACE(c.name());
        const fs::path path = data / "odd.velmora";
        odd.place(path, c);
        // symlink_status looks at the link itself. Plain status would follow it and miss a link
        // that had been replaced by a file.
        const fs::file_type before = fs::symlink_status(path).type();
        failed_save(path, c.name());
        EXPECT_EQ(fs::symlink_status(path).type(), before) << "the failed save removed it";
    }
    const fs::path dangling = data / "dangling.velmora";
    fs::create_symlink(data / "nowhere" / "p.velmora", dangling);
    // The link's target lies in a folder that does not exist. A cleanup that removed whatever
    // stood at the path would take the user's link with it.
    failed_save(dangling, "a dangling link");
    EXPECT_TRUE(fs::is_symlink(dangling)) << "the failed save removed it";
}

// A score that reads but cannot be timed is refused by the open, from a
// project file and a legacy document alike, and nothing is written.
TEST_F(ProjectOpenSave, AScoreThatCannotBeTimedIsRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The values are zero, negative, not a number and infinite, each of which makes tick times
    // meaningless. The message names the first bad point by its tick: in the third case the point
    // at 0 is good and the one at 960 is reported.
    const struct {
        std::uint32_t ppq;
        std::vector<language::TempoPoint> tempo_map;
        std::string text;
        // Kept as the last member so that cases with a tempo map can leave it out and get a usable
        // tempo.
        double tempo_bpm = 120.0;
    } cases[] = {
        {0, {{0, 120.0}}, "invalid score: ppq is 0"},
        {480, {{0, 0.0}}, "invalid score: tempo_map point at tick 0: bpm is 0"},
        {480, {{0, 120.0}, {960, -90.0}}, "invalid score: tempo_map point at tick 960: bpm is -90"},
        {480, {{0, nan}}, "invalid score: tempo_map point at tick 0: bpm is nan"},
        {480, {{0, 120.0}, {480, inf}}, "invalid score: tempo_map point at tick 480: bpm is inf"},
        // Without a map, the document's own tempo times the song.
        {480, {}, "invalid score: tempo_bpm is 0", 0.0},
        {480, {}, "invalid score: tempo_bpm is -60", -60.0},
        {480, {}, "invalid score: tempo_bpm is nan", nan},
        {480, {}, "invalid score: tempo_bpm is inf", inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        score::ScoreDocument doc = sung_song("odd");
        doc.ppq = c.ppq;
        doc.tempo_map = c.tempo_map;
        doc.tempo_bpm = c.tempo_bpm;
        const std::string ron = *doc.to_ron_string();

        const fs::path path = data / "odd.velmora";
        // Removes the project of the case before, so the score put below goes into a new store.
        fs::remove(path);
        {
            auto store = store::ProjectStore::open(path);
            ASSERT_TRUE(store);
            ASSERT_TRUE(store->put_track_definition("__score__", 1, ron));
            // Moves the log's contents into the main file, so the byte comparison below covers
            // everything stored.
            ASSERT_TRUE(store->checkpoint());
        }
        const std::string before = bytes_of(path);
        auto opened = open(path);
        ASSERT_FALSE(opened);
        EXPECT_TRUE(opened.error().is<ProjectError::InvalidScore>());
        EXPECT_EQ(opened.error().display(), c.text);
        EXPECT_EQ(bytes_of(path), before);

        const fs::path legacy = data / "odd.ron";
        ASSERT_TRUE(base::write_file(legacy, ron));
        // The conversion of odd.ron has the same target path, so the project made above must go
        // first; otherwise the last check could not tell whether a refused conversion made a file.
        fs::remove(data / "odd.velmora");
        auto converted = open(legacy);
        ASSERT_FALSE(converted);
        // The legacy route has to give the very same message as the project route.
        EXPECT_EQ(converted.error().display(), c.text);
        EXPECT_FALSE(fs::exists(data / "odd.velmora"));
    }
}

// A save into the user's file checks that it still holds the project this
// editor read or last committed; the workspace's unchecked save does not.
TEST_F(ProjectOpenSave, ASaveWritesOnlyIntoTheProjectItOpened) {
    const fs::path path = data / "p.velmora";
    const VocalRenderSettings settings = VocalRenderSettings::cpu(1);
    ASSERT_TRUE(save(path, sung_song("mine"), 1));
    auto opened = open(path);
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_FALSE(opened->identity.project_id.empty());
    EXPECT_TRUE(opened->identity.committed_snapshot_id.has_value());

    // Saves one after another, each checked against the one before.
    KnownIdentity known(opened->identity);
    ASSERT_TRUE(save_known_project_file(path, sung_song("mine 2"), settings, known));
    ASSERT_TRUE(save_known_project_file(path, sung_song("mine 3"), settings, known));
    EXPECT_EQ(known.get()->project_id, opened->identity.project_id);
    // The project id stays the same through saves while the committed snapshot changes; the two
    // kinds of refusal below rest on that difference.
    EXPECT_NE(known.get()->committed_snapshot_id, opened->identity.committed_snapshot_id);
    EXPECT_EQ(open(path)->document.name, "mine 3");

    const ProjectError replaced = ProjectError::Replaced{base::path_text(path)};
    const ProjectError saved_elsewhere = ProjectError::SavedElsewhere{base::path_text(path)};
    EXPECT_EQ(replaced.display(),
              base::path_text(path) + " was replaced by another project; use Save As…");
    EXPECT_EQ(saved_elsewhere.display(),
              base::path_text(path) +
                  " was saved by another window or program since you opened or last saved it; "
                  "reopen it, or use Save As… with another name");
    // Tries a save that must be refused for the given reason, then checks that neither the file
    // nor the remembered identity moved. An identity that advanced on a refusal would let the next
    // attempt overwrite the other's work.
    const auto refused = [&](const std::optional<ProjectIdentity>& identity,
                             const ProjectError& why) {
        const std::string before = bytes_of(path);
        KnownIdentity stale(identity);
        auto saved = save_known_project_file(path, sung_song("mine 4"), settings, stale);
        EXPECT_FALSE(saved);
        if (!saved) {
            EXPECT_EQ(saved.error(), why) << saved.error().display();
        }
        EXPECT_EQ(bytes_of(path), before);
        EXPECT_EQ(stale.get(), identity);
    };

    // Another project moved over the file.
    const fs::path other = data / "other.velmora";
    ASSERT_TRUE(save(other, sung_song("theirs"), 1));
    const std::uint64_t other_revision = revision_of(other);
    fs::rename(other, path);
    // The file now has another project id, so it is reported as replaced and not as saved
    // elsewhere.
    refused(known.get(), replaced);
    EXPECT_EQ(revision_of(path), other_revision);
    EXPECT_EQ(open(path)->document.name, "theirs");

    // The same project committed by someone else since it was read.
    auto theirs = open(path);
    ASSERT_TRUE(theirs);
    // An unchecked save plays the other editor: the project id stays, but the committed snapshot
    // is no longer the one in `theirs`.
    ASSERT_TRUE(save(path, sung_song("theirs 2"), 1));
    refused(theirs->identity, saved_elsewhere);

    // A file of another schema, or no database at all, is another project's
    // too, or fails as the store does; none is written.
    {
        auto store = store::ProjectStore::open(path);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->set_metadata("schema_version", "99"));
        ASSERT_TRUE(store->checkpoint());
    }
    // The remembered snapshot is out of date too, yet the answer is "replaced": the foreign schema
    // takes precedence over the snapshot.
    refused(theirs->identity, replaced);

    // Save As: nothing is checked, and the file is this song's from now on.
    fs::remove(path);
    ASSERT_TRUE(save(path, sung_song("theirs"), 1));
    // Passing no identity is what turns the check off, and the result carries the identity that
    // later saves are checked against.
    auto as = save_project_file(path, sung_song("mine again"), settings, std::nullopt);
    ASSERT_TRUE(as) << as.error().display();
    EXPECT_EQ(open(path)->document.name, "mine again");

    // A file deleted while open is made again.
    KnownIdentity kept(as->identity);
    fs::remove(path);
    // With no file there is nothing of anyone else's to overwrite, so the save goes ahead instead
    // of being refused.
    auto remade = save_known_project_file(path, sung_song("remade"), settings, kept);
    ASSERT_TRUE(remade) << remade.error().display();
    EXPECT_EQ(open(path)->document.name, "remade");
    // The remade file is a new project with its own id, and the remembered identity has to follow
    // it, or the next save would be refused as onto a replaced file.
    EXPECT_NE(kept.get()->project_id, as->identity.project_id);
}

// Two editors saving one project: the other's save commits while this
// one's is staging (its identity check already passed). This one's commit
// then finds another head and writes nothing; the file keeps the other's
// save, whose parent is the head both opened.
TEST_F(ProjectOpenSave, ASaveOvertakenWhileItStagesCommitsNothing) {
    const fs::path path = data / "p.velmora";
    const VocalRenderSettings settings = VocalRenderSettings::cpu(1);
    ASSERT_TRUE(save(path, sung_song("opened"), 1));
    auto opened = open(path);
    ASSERT_TRUE(opened) << opened.error().display();

    KnownIdentity theirs(opened->identity);
    StagingOptions unmemoised;
    // Neither save uses a memo, so the two share no render sources although one runs inside the
    // other.
    unmemoised.memo = nullptr;
    StagingOptions options = unmemoised;
    bool overtaken = false;
    // The report of 0 prepared voices comes after the outer save has begun its staging and before
    // any of its voices is prepared. Saving from inside it puts the other commit right in that
    // gap, with no threads or timing involved.
    options.on_voices = [&](std::size_t prepared, std::size_t /*voices*/) {
        if (prepared == 0 && !overtaken) {
            overtaken = true;
            auto other =
                save_known_project_file(path, sung_song("theirs"), settings, theirs, unmemoised);
            EXPECT_TRUE(other) << other.error().display();
        }
    };
    KnownIdentity mine(opened->identity);
    auto saved = save_known_project_file(path, sung_song("mine"), settings, mine, options);
    // Shows that the callback ran; if it had not, the outer save would simply have succeeded.
    ASSERT_TRUE(overtaken);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), ProjectError::SavedElsewhere{base::path_text(path)})
        << saved.error().display();
    // The loser's identity stays at the head it opened, so another try without reopening is still
    // out of date.
    EXPECT_EQ(mine.get(), opened->identity);

    auto kept = open(path);
    ASSERT_TRUE(kept) << kept.error().display();
    EXPECT_EQ(kept->document.name, "theirs");
    // The file's identity is exactly the one the winning save recorded for itself.
    EXPECT_EQ(kept->identity, theirs.get());
    auto store = store::ProjectStore::open_existing(path);
    ASSERT_TRUE(store) << store.error().display();
    auto head = store->committed_snapshot();
    ASSERT_TRUE(head && *head) << (head ? "no head" : head.error().display());
    // The winner was built directly on the head both editors opened, so nothing was committed in
    // between.
    EXPECT_EQ((*head)->parent_id, opened->identity.committed_snapshot_id);
    // The staged snapshot of the save that lost went with it.
    auto newest = store->connection().prepare("SELECT max(snapshot_id) FROM project_snapshot");
    // If the newest snapshot in the table is the committed one, no later staged snapshot was left
    // behind.
    ASSERT_TRUE(newest && *newest->step());
    EXPECT_EQ(*newest->column_i64(0), (*head)->snapshot_id);

    // Reopened, this editor's next save goes through.
    KnownIdentity reopened(kept->identity);
    // Reopening takes in the other's commit, after which the same song that was refused is
    // accepted.
    EXPECT_TRUE(save_known_project_file(path, sung_song("mine"), settings, reopened));
    EXPECT_EQ(open(path)->document.name, "mine");
}

// A project in a folder that cannot be written is read without writing and
// says so; a save there names the folder, and nothing new is made there.
TEST_F(ProjectOpenSave, AProjectInAReadOnlyFolderOpensForReading) {
    std::string why_absent;
    // A volume of 4 MiB, since 4 shifted left by 20 bits is 4194304 bytes. Where none can be
    // mounted the test is skipped with the reason.
    const auto volume = test_support::SmallVolume::mount(std::uint64_t{4} << 20, why_absent);
    if (!volume) {
        GTEST_SKIP() << why_absent;
    }
    const fs::path path = *volume / "p.velmora";
    ASSERT_TRUE(save(path, sung_song("shelved"), 1));
    // Done only after the save, which needs to write there.
    ASSERT_TRUE(volume->make_read_only());

    auto opened = open(path);
    ASSERT_TRUE(opened) << opened.error().display();
    // The caller learns this from the open itself, before the user has made edits that cannot be
    // saved.
    EXPECT_TRUE(opened->read_only);
    EXPECT_EQ(opened->document.name, "shelved");
    EXPECT_EQ(read_only_note(path), "the folder " + volume->path().string() +
                                        " is read-only: edits cannot be saved there");

    const std::string read_only =
        "project I/O error: the folder " + volume->path().string() + " is read-only";
    KnownIdentity known(opened->identity);
    auto saved =
        save_known_project_file(path, sung_song("edited"), VocalRenderSettings::cpu(1), known);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().display(), read_only);
    // Opening a path that does not exist normally creates the project, so here it has to fail,
    // with the same message as the save.
    auto fresh = open(*volume / "fresh.velmora");
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error().display(), read_only);
}

// The ids of the file's snapshots, ascending.
std::vector<std::int64_t> snapshot_ids(const fs::path& path) {
    auto store = store::ProjectStore::open(path);
    EXPECT_TRUE(store) << store.error().display();
    auto query = store->connection().prepare("SELECT snapshot_id FROM project_snapshot ORDER BY 1");
    EXPECT_TRUE(query);
    std::vector<std::int64_t> ids;
    // A step that fails ends the loop like the end of the rows does, and an id that does not read
    // becomes -1, so the comparison with the expected ids fails.
    while (query && query->step().value_or(false)) {
        ids.push_back(query->column_i64(0).value_or(-1));
    }
    return ids;
}

// A save keeps the snapshot it committed and the one that commit replaced;
// a save that fails after staging leaves the file's snapshots, head,
// revision and score as they were: when its commit is refused, and when it
// fails once its commit went through (here the read-back of the committed
// snapshot, which a trigger spoils).
TEST_F(ProjectOpenSave, SavingKeepsTwoSnapshotsAndAFailedSaveLeavesTheFileAsItWas) {
    // The first trigger aborts the update of the head, so the commit never happens. The second
    // lets it through and then sets the new snapshot's edit revision to -1, which spoils the
    // read-back. Its condition matches only the newest snapshot, so a head set back to an older
    // one is not touched.
    const struct {
        const char* name;
        const char* trigger;
    } cases[] = {
        {"the commit is refused",
         "CREATE TRIGGER refuse BEFORE UPDATE ON project_head "
         "BEGIN SELECT RAISE(ABORT, 'commit refused'); END"},
        {"the save fails after its commit",
         "CREATE TRIGGER spoil AFTER UPDATE ON project_head WHEN NEW.committed_snapshot_id = "
         "(SELECT max(snapshot_id) FROM project_snapshot) BEGIN UPDATE project_snapshot SET "
         "edit_revision = -1 WHERE snapshot_id = NEW.committed_snapshot_id; END"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::ScratchFolder folder;
        const fs::path path = folder / "p.velmora";
        // Five saves are more than are kept, so the count of 2 below shows that older snapshots
        // really are dropped.
        for (int n = 1; n <= 5; ++n) {
            ASSERT_TRUE(save(path, sung_song("take " + std::to_string(n)), 1));
        }
        const std::vector<std::int64_t> kept = snapshot_ids(path);
        EXPECT_EQ(kept.size(), 2u);
        std::vector<store::TrackDefinition> definitions;
        {
            auto store = store::ProjectStore::open(path);
            ASSERT_TRUE(store) << store.error().display();
            const auto committed = store->committed_snapshot();
            ASSERT_TRUE(committed && *committed) << committed.error().display();
            // The ids come in ascending order: the last is the committed snapshot and the first is
            // its parent, the one that commit replaced.
            EXPECT_EQ(kept.back(), (*committed)->snapshot_id);
            EXPECT_EQ(kept.front(), (*committed)->parent_id);
            definitions = store->track_definitions().value();
            // Added last, because it stays in the file and would otherwise hit the five saves
            // above as well.
            ASSERT_TRUE(store->connection().execute(c.trigger));
        }
        auto failed = save(path, sung_song("refused"), 1);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().is<ProjectError::Store>()) << failed.error().display();
        // The failed save must add no snapshot and also drop none, although a successful one would
        // have pushed out the older of the two.
        EXPECT_EQ(snapshot_ids(path), kept);
        EXPECT_EQ(revision_of(path), 5u);
        auto store = store::ProjectStore::open(path);
        ASSERT_TRUE(store) << store.error().display();
        EXPECT_EQ(store->head_snapshot_id("committed_snapshot_id").value(), kept.back());
        // Compares every track definition, so a score put back without its voice, or the reverse,
        // would be noticed.
        EXPECT_EQ(store->track_definitions().value(), definitions);
        EXPECT_EQ(open(path)->document.name, "take 5");
    }
}

}  // namespace
}  // namespace velmora::project

// The Filesystem lane's compaction, saving and exports.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "job_harness.hpp"
#include "json_score_format.hpp"
#include "preview_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/im_export/plugin_io_registry.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/surface/label_export.hpp"
#include "velmora/test_support/small_volume.hpp"
#include "velmora/track/stage_texts.hpp"
#include "velmora/workers/testing/fake_worker_host.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
using testing::failed_text;
using testing::FakeAnswer;
using testing::FakeWorkerHost;
using testing::HostCall;

// One number a statement answers, read through a connection of its own.
std::int64_t pragma(const fs::path& path, const char* sql) {
    // A value of -1 stays when the statement fails to prepare or gives no row, so a broken query
    // cannot pass for a count of 0 in the checks below.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    // The statement must be finalized before the close: sqlite3_close refuses with SQLITE_BUSY
    // while a statement is open, and the connection would then outlive this call. Finalizing a
    // null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// A file's bytes.
std::string bytes_of(const fs::path& path) {
    // The check is an EXPECT because ASSERT needs a void function; after a failed read the caller
    // goes on with an empty string.
    auto bytes = base::read_file(path);
    EXPECT_TRUE(bytes) << path;
    return bytes.value_or(std::string());
}

// Runs SQL on a connection of its own, around the store, so a test can change rows behind its
// back. A failed open ends only this helper, not the test that called it.
void execute(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

// Gives each test a fresh scratch folder and a job harness. Tests set a scripted dialog host, run
// a job through `h_.run` and look at the variant it returns and at the files left in `dir_`.
class ProjectJobs : public testing::PreviewFixture {
  protected:
    test_support::ScratchFolder dir_;
    // Its `cancel` and `services` last for the whole test, so a test that sets them for one run
    // must set them back before the next run that needs them otherwise.
    testing::JobHarness h_;

    // Puts a new fake with its own script in the services. The returned pointer shares ownership,
    // so a test can still read the calls of an earlier fake after a later call here has replaced
    // it.
    std::shared_ptr<FakeWorkerHost> host(std::vector<FakeAnswer> script) {
        auto fake = std::make_shared<FakeWorkerHost>(std::move(script));
        h_.services.host = fake;
        return fake;
    }

    // The document has a name and no notes, which is enough for tests that tell saves apart by
    // `document.name`.
    static DocumentSnapshot named(std::string name) {
        score::ScoreDocument doc;
        doc.name = std::move(name);
        return std::make_shared<const score::ScoreDocument>(std::move(doc));
    }

    // One middle C sung "la" on channel 1.
    static score::ScoreDocument one_note() {
        // The channel and `next_id` keep their defaults, so a test that adds notes must hand out
        // further ids and move `next_id` past them itself.
        score::ScoreDocument doc;
        score::Note n;
        n.id = score::NoteId{1};
        n.end_tick = 480;
        n.midi = 60;
        n.lyric = "la";
        doc.notes = {n};
        return doc;
    }
};

TEST_F(ProjectJobs, CompactionKeepsTheNewestUnpinnedRowsAndVacuums) {
    // With every row unpinned, 300 rows lose 44 and 256 stay. With every 15th unpinned, rows 0,
    // 15, ... 285 make 20, and all of them go; the 280 pinned rows stay although they are more
    // than 256. With 200 rows nothing is over the limit.
    const struct {
        int rows;
        int unpinned_every;  // every n-th row from the first is unpinned
        std::uint64_t removed;
    } cases[] = {{300, 1, 44}, {300, 15, 20}, {200, 1, 0}};
    for (const auto& c : cases) {
        // One file for each case, so no rows carry over; the first case's file is read again after
        // the loop.
        const fs::path path = dir_ / fmt::format("c{}-{}.velmora", c.rows, c.unpinned_every);
        {
            // The inner scope closes the store before other connections delete from the file,
            // measure it and compact it.
            auto store = store::ProjectStore::open(path);
            ASSERT_TRUE(store);
            const std::vector<std::uint8_t> payload(2048, 7);
            // The 40 extra rows carry 2048 bytes of payload each, about 80 KiB in all. Deleting
            // them leaves free pages in each case, also in the one where compaction removes no
            // row.
            for (int i = 0; i < c.rows + 40; ++i) {
                const bool junk = i >= c.rows;  // deleted below: free pages
                // Three digits with leading zeros make the text order of the keys the same as the
                // order of insertion, which the `cache_key < 'key-044'` query after the loop
                // relies on.
                const std::string key = fmt::format("key-{:03}", i);
                store::NewCacheArtifact row;
                row.track_id = junk ? "junk" : "voice-1";
                row.stage = track::stage::kSelectedF0;  // the pinnable stage
                row.cache_key = key;
                row.origin = "test";
                row.codec = "raw";
                row.provenance_ron = "()";
                row.payload = payload;
                // For n = 1 the remainder is 0 for every row, so none is pinned; for n = 15 row 0
                // is unpinned and rows 1 to 14 are pinned.
                row.pinned = !junk && i % c.unpinned_every != 0;
                ASSERT_TRUE(store->put_cache(row));
            }
        }
        execute(path, "DELETE FROM track_cache WHERE track_id = 'junk'");
        // Makes sure there is something to vacuum; without free pages here, the check for 0 after
        // the compaction would prove nothing.
        ASSERT_GT(pragma(path, "PRAGMA freelist_count"), 0);

        const IoResult result = h_.run(CompactProject{path, compact_keep_rows, std::nullopt, {}});
        ASSERT_TRUE(std::holds_alternative<ProjectCompacted>(result)) << failed_text(result);
        const auto& compacted = std::get<ProjectCompacted>(result);
        EXPECT_EQ(compacted.rows_removed, c.removed) << c.rows << "/" << c.unpinned_every;
        // The count covers pinned and unpinned rows together: 256, 280 and 200 for the three
        // cases.
        EXPECT_EQ(pragma(path, "SELECT count(*) FROM track_cache"),
                  c.rows - static_cast<int>(c.removed));
        EXPECT_EQ(pragma(path, "PRAGMA freelist_count"), 0);
        // The file shrinks even where `rows_removed` is 0, since the vacuum gives back the pages
        // of the deleted junk rows.
        EXPECT_LT(compacted.size_after, compacted.size_before);
        EXPECT_EQ(compacted.size_after, fs::file_size(path));
    }
    // The oldest unpinned rows went first.
    const fs::path unpinned = dir_ / "c300-1.velmora";
    // Keys 000 to 043 are exactly the 44 rows removed. Together with the 256 rows counted above,
    // this shows that no newer row went in their place.
    EXPECT_EQ(pragma(unpinned, "SELECT count(*) FROM track_cache WHERE cache_key < 'key-044'"), 0);

    // The path names no file yet, so the check that follows would catch a cancelled job that had
    // already opened, and so created, a database there.
    h_.cancel = 1;
    EXPECT_TRUE(std::holds_alternative<Cancelled>(
        h_.run(CompactProject{dir_ / "new.velmora", compact_keep_rows, std::nullopt, {}})));
    EXPECT_FALSE(fs::exists(dir_ / "new.velmora"));
    h_.cancel = 0;
    // A folder cannot be opened as a database. Only the prefix is compared, which leaves the
    // wording of the cause open.
    EXPECT_TRUE(
        failed_text(h_.run(CompactProject{dir_.path(), compact_keep_rows, std::nullopt, {}}))
            .starts_with("Compact project: "));
}

// A compaction that carries the editor's identity of its file compacts only
// the existing file that still holds it: nothing is made where no file is,
// and nothing is written into another project, or into this one after
// another editor's save.
TEST_F(ProjectJobs, ACompactionWritesOnlyIntoTheProjectTheEditorOpened) {
    const fs::path path = dir_ / "song.velmora";
    const std::string shown = base::path_text(path);
    // Each `meanwhile` runs between the editor's open and the compaction, and acts on the same
    // path. The texts differ so that the user can tell a missing file, a foreign project and a
    // newer save of the same project apart.
    const struct {
        std::string name;
        std::function<void()> meanwhile;
        std::string text;  // empty: compacted
    } cases[] = {
        {"unchanged", [] {}, ""},
        {"deleted", [&] { fs::remove(path); },
         "Compact project: " + shown + " no longer exists; save the project first"},
        {"replaced",
         [&] {
             // The other project is saved under its own name first and then renamed over the path,
             // so the file there has a different identity and not just a newer commit.
             ASSERT_TRUE(project::save(dir_ / "other.velmora", one_note(), 1));
             fs::rename(dir_ / "other.velmora", path);
         },
         "Compact project: " + shown + " was replaced by another project; use Save As…"},
        {"saved elsewhere", [&] { ASSERT_TRUE(project::save(path, one_note(), 1)); },
         "Compact project: " + shown +
             " was saved by another window or program since you opened or last saved it; "
             "reopen it, or use Save As… with another name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left; where no file is there, the removal does nothing.
        // Without it the saves below would go into the project the previous case put in place.
        fs::remove(path);
        ASSERT_TRUE(project::save(path, one_note(), 1));
        ASSERT_TRUE(project::save(path, one_note(), 1));
        auto opened = project::open(path);
        ASSERT_TRUE(opened) << opened.error().display();
        // The order matters: the identity is taken by the open above, before the change, and the
        // bytes are read below, after it. The comparison is therefore with what the other writer
        // left, not with what the editor opened.
        c.meanwhile();
        const bool existed = fs::exists(path);
        const std::string before = existed ? bytes_of(path) : std::string();

        CompactProject job{path};
        // The job gets a copy of the identity as it was at the open, so whatever `meanwhile` did
        // to the file is not reflected in it.
        job.known = std::make_shared<project::KnownIdentity>(opened->identity);
        const IoResult result = h_.run(job);
        if (c.text.empty()) {
            EXPECT_TRUE(std::holds_alternative<ProjectCompacted>(result)) << failed_text(result);
            continue;
        }
        EXPECT_EQ(failed_text(result), c.text);
        // For the deleted file this means that the refused job must not have made a new one.
        EXPECT_EQ(fs::exists(path), existed);
        if (existed) {
            // The bytes are compared inside EXPECT_TRUE so that a failure prints the short message
            // and not two whole database files.
            EXPECT_TRUE(bytes_of(path) == before) << "the file was written";
        }
    }
}

// A file written before saves and bakes pruned holds every snapshot and
// stem: compaction keeps the committed snapshot and its parent, the newest
// stem of a voice without a definition, every stem of a voice whose stem
// key cannot be worked out (its definition does not read), and every
// reference and mix clip.
TEST_F(ProjectJobs, CompactionDeletesSupersededSnapshotsAndStems) {
    const fs::path path = dir_ / "old.velmora";
    // Noise, which FLAC cannot shrink much: each clip takes many pages.
    std::vector<float> samples(48000);
    // The values run from 0 to 0.4995: index 1 gives 7919 % 1000 = 919 and so 0.4595, index 2
    // gives 838 and so 0.419. Being computed, they are the same on every run.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>((i * 7919) % 1000) / 2000.0F;
    }
    {
        auto store = store::ProjectStore::open(path);
        ASSERT_TRUE(store) << store.error().display();
        // Each round stages a snapshot and commits it before the next one is staged, so revision 4
        // ends as the committed snapshot with revision 3 as its parent.
        for (std::uint64_t n = 1; n <= 4; ++n) {
            // The text changes with n, so each score definition has a hash of its own, while the
            // one for voice-2 is the same in all four snapshots.
            const std::string ron = fmt::format("(take: {})", n);
            auto staged = store->stage_snapshot(
                {store::SnapshotKind::Manual,
                 n,
                 {},
                 {{"__score__", n, store::definition_hash(ron), ron},
                  {"voice-2", 1, store::definition_hash("(voice)"), "(voice)"}}});
            ASSERT_TRUE(staged) << staged.error().display();
            ASSERT_TRUE(store->commit_snapshot(staged->snapshot_id));
        }
        // Stores the same second of mono sound under the given track, role and key. The ASSERT
        // leaves only this lambda, so a failed put is reported but the test goes on.
        const auto put = [&](std::string_view track, store::AudioRole role, std::string_view key) {
            auto stored = store->put_audio(track, role, 48000, 1, key, samples);
            ASSERT_TRUE(stored) << stored.error().display();
        };
        // The keys go in from k1 to k3, which makes k3 the newest stem of both voices. The
        // snapshots define voice-2, with a text that does not read, and leave voice-1 without a
        // definition, so the two voices take the two different rules.
        for (const char* key : {"k1", "k2", "k3"}) {
            put("voice-1", store::AudioRole::Stem, key);
            put("voice-2", store::AudioRole::Stem, key);
        }
        // Two clips for one track and role, as with the stems, so a rule that kept just the newest
        // would show up in the count of the other roles.
        put("voice-1", store::AudioRole::Reference, "(gain: 1.0)");
        put("voice-1", store::AudioRole::Reference, "(gain: 0.5)");
        put("__mix__", store::AudioRole::Mix, "m1");
        put("__mix__", store::AudioRole::Mix, "m2");
    }
    const IoResult result = h_.run(CompactProject{path, compact_keep_rows, std::nullopt, {}});
    ASSERT_TRUE(std::holds_alternative<ProjectCompacted>(result)) << failed_text(result);
    const auto& compacted = std::get<ProjectCompacted>(result);
    // This counter is about cache rows, and the test stored none; the snapshots and stems that
    // went are not in it.
    EXPECT_EQ(compacted.rows_removed, 0u);
    EXPECT_LT(compacted.size_after, compacted.size_before);
    // Of revisions 1 to 4 only 3 and 4 are left, so the lowest is 3.
    EXPECT_EQ(pragma(path, "SELECT count(*) FROM project_snapshot"), 2);
    EXPECT_EQ(pragma(path, "SELECT min(edit_revision) FROM project_snapshot"), 3);
    // Two definitions for each of the two snapshots left; 8 would mean that the definitions of the
    // deleted snapshots had stayed behind.
    EXPECT_EQ(pragma(path, "SELECT count(*) FROM snapshot_track_def"), 4);
    // The newest stem is there for both voices: kept as the newest for voice-1, and as one of
    // three for voice-2.
    EXPECT_EQ(pragma(path,
                     "SELECT count(*) FROM audio_track WHERE role = 'stem' AND "
                     "metadata_ron = 'k3'"),
              2);
    // One stem of voice-1 and three of voice-2.
    EXPECT_EQ(pragma(path, "SELECT count(*) FROM audio_track WHERE role = 'stem'"), 4);
    EXPECT_EQ(pragma(path, "SELECT count(*) FROM audio_track WHERE track_id = 'voice-2'"), 3);
    // The two references and the two mix clips.
    EXPECT_EQ(pragma(path, "SELECT count(*) FROM audio_track WHERE role <> 'stem'"), 4);
    EXPECT_EQ(pragma(path, "PRAGMA freelist_count"), 0);
}

TEST_F(ProjectJobs, SaveAsksForAFileOnlyWhenItMust) {
    const fs::path chosen = dir_ / "Chosen.velmora";
    // The first answer serves the first save, the second the save-as near the end. The saves
    // between them must take neither, or the later call counts and results would not fit.
    auto fake = host({FakeAnswer::chosen(chosen), FakeAnswer::dismissed()});
    // It starts out empty and is shared with the job: the save fills it in, and the test reads the
    // result through its own pointer.
    const auto known = std::make_shared<project::KnownIdentity>();
    // There is no current path and save-as is off, so the missing path alone makes the job ask.
    SaveProject job{"Song.velmora", project::VocalRenderSettings::cpu(1),
                    std::nullopt,   named("Song"),
                    false,          known};
    IoResult result = h_.run(job);
    ASSERT_TRUE(std::holds_alternative<ProjectSaved>(result)) << failed_text(result);
    EXPECT_EQ(std::get<ProjectSaved>(result).path, chosen);
    EXPECT_EQ(std::get<ProjectSaved>(result).document->name, "Song");
    ASSERT_EQ(fake->calls().size(), 1U);
    EXPECT_EQ(fake->calls()[0].kind, HostCall::Kind::SaveFile);
    EXPECT_EQ(fake->calls()[0].proposed, "Song.velmora");
    EXPECT_EQ(fake->calls()[0].pick, (DialogPick{{{"Velmora project", {"velmora"}}}}));
    auto opened = project::open(chosen);
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_EQ(opened->document.name, "Song");

    // The save has put the identity of the new file into the shared object; the saves that follow
    // are checked against it.
    EXPECT_EQ(known->get()->project_id, opened->identity.project_id);

    // Later saves go to the project's own file without a dialog, each
    // checked against the commit before it ...
    job.current_path = chosen;
    for (const char* name : {"Song 2", "Song 3"}) {
        job.document = named(name);
        result = h_.run(job);
        ASSERT_TRUE(std::holds_alternative<ProjectSaved>(result)) << failed_text(result);
        EXPECT_EQ(project::open(chosen)->document.name, name);
    }
    EXPECT_EQ(fake->calls().size(), 1U);

    // ... and refused once another project took the file's place.
    ASSERT_TRUE(project::save(dir_ / "Other.velmora", *named("Other"), 1));
    // The job still holds the identity of the first project, while the path now leads to a file
    // with another one.
    fs::rename(dir_ / "Other.velmora", chosen);
    job.document = named("Song 4");
    EXPECT_EQ(failed_text(h_.run(job)), "Save failed: " + base::path_text(chosen) +
                                            " was replaced by another project; use Save As…");
    // The refused save must leave the other project as it was, not just report an error.
    EXPECT_EQ(project::open(chosen)->document.name, "Other");

    // Save-as asks for a file, and writes into the one chosen.
    job.save_as = true;
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(job)));
    EXPECT_EQ(fake->calls().size(), 2U);
    // The user now picks the very file that was refused above. The save goes through, because
    // choosing a file in the dialog is consent to write there, whatever project it holds.
    host({FakeAnswer::chosen(chosen)});
    result = h_.run(job);
    ASSERT_TRUE(std::holds_alternative<ProjectSaved>(result)) << failed_text(result);
    EXPECT_EQ(project::open(chosen)->document.name, "Song 4");
}

// A save tells how far its voices are, one message per voice, so a long save
// of many voices shows where it is.
TEST_F(ProjectJobs, SaveTellsWhichVoiceItPlans) {
    score::ScoreDocument doc = one_note();
    // With the first note on the default channel this gives three voices, whose channels have a
    // gap between them. The messages must count voices, 1 to 3, and not name channels.
    for (const std::uint8_t channel : {1, 4}) {
        score::Note note = doc.notes.front();
        // The ids follow the size of the list: 2 for the first added note, 3 for the second.
        note.id = score::NoteId{doc.notes.size() + 1};
        note.channel = score::MidiChannel{channel};
        doc.notes.push_back(note);
    }
    // With three notes this is 4, one past the highest id in use.
    doc.next_id = doc.notes.size() + 1;
    const SaveProject job{"Song.velmora",
                          project::VocalRenderSettings::cpu(2),
                          dir_ / "voices.velmora",
                          std::make_shared<const score::ScoreDocument>(std::move(doc)),
                          false,
                          nullptr};
    const IoResult result = h_.run(job);
    ASSERT_TRUE(std::holds_alternative<ProjectSaved>(result)) << failed_text(result);
    std::vector<std::pair<std::string, float>> told;
    for (const IoProgress& progress : h_.progress()) {
        EXPECT_EQ(progress.task_id, h_.task_id);
        told.emplace_back(progress.message, progress.fraction);
    }
    // The fraction is the share of voices already done when the message is sent: 0 of 3, 1 of 3, 2
    // of 3. The floats are compared exactly, so the expected values are written as the same
    // divisions.
    EXPECT_EQ(told, (std::vector<std::pair<std::string, float>>{
                        {"Saving · planning voice 1 of 3", 0.0F},
                        {"Saving · planning voice 2 of 3", 1.0F / 3.0F},
                        {"Saving · planning voice 3 of 3", 2.0F / 3.0F}}));
}

// A save that leaves voices without a render source says which, in channel
// order, with the first one's planning failure; a save that has them all
// names none.
TEST_F(ProjectJobs, SaveNamesTheVoicesItLeftWithoutARenderSource) {
    score::ScoreDocument doc = one_note();
    // Channels 1, 4 and 8 join the first note's default channel. Two of the four voices get a
    // module that does not exist, and the other two must not be listed.
    for (const std::uint8_t channel : {1, 4, 8}) {
        score::Note note = doc.notes.front();
        note.id = score::NoteId{doc.notes.size() + 1};
        note.channel = score::MidiChannel{channel};
        doc.notes.push_back(note);
    }
    doc.next_id = doc.notes.size() + 1;
    // Channel 8 is set before channel 4 and has a different missing module, so neither the list
    // nor the error text can come out right by following the order of assignment.
    doc.casts[8].language_plugin_id = "lang.vi.gone";
    doc.casts[4].language_plugin_id = "lang.vi.none";
    // Both saves go to the same path with no known identity, so the second writes over the first
    // without a check.
    const auto save = [&](const score::ScoreDocument& song) {
        return h_.run(SaveProject{
            "Song.velmora", project::VocalRenderSettings::cpu(3), dir_ / "voices.velmora",
            std::make_shared<const score::ScoreDocument>(song), false, nullptr});
    };
    // The result needs a name of its own, because get_if returns a pointer into it.
    const IoResult result = save(doc);
    const auto* saved = std::get_if<ProjectSaved>(&result);
    ASSERT_NE(saved, nullptr) << failed_text(result);
    // The job still ends in ProjectSaved: a voice that cannot be planned is reported and does not
    // stop the save.
    EXPECT_EQ(saved->unplanned_channels, (std::vector<std::uint8_t>{4, 8}));
    EXPECT_EQ(saved->unplanned_error, "language module missing: lang.vi.none");

    // The first voice was planned in the save above, so its module is one that is present here.
    doc.casts[4].language_plugin_id = doc.casts[0].language_plugin_id;
    doc.casts[8].language_plugin_id = doc.casts[0].language_plugin_id;
    const IoResult whole = save(doc);
    const auto* all = std::get_if<ProjectSaved>(&whole);
    ASSERT_NE(all, nullptr) << failed_text(whole);
    EXPECT_TRUE(all->unplanned_channels.empty());
    EXPECT_TRUE(all->unplanned_error.empty());
}

TEST_F(ProjectJobs, SaveCancelsJustBeforeSavingAndNamesItsFailure) {
    // The current path is set, so the job needs no dialog and the test installs no host.
    SaveProject job{"Song.velmora",
                    project::VocalRenderSettings::cpu(1),
                    dir_ / "a.velmora",
                    named("Song"),
                    false,
                    nullptr};
    h_.cancel = 1;
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(job)));
    EXPECT_FALSE(fs::exists(dir_ / "a.velmora"));
    h_.cancel = 0;

    // A plain file stands where the path needs a folder, so the project below it cannot be
    // created. The cancel flag had to go back to 0 first, or the job could end as Cancelled
    // instead of failing.
    ASSERT_TRUE(base::write_file(dir_ / "file", "x"));
    job.current_path = dir_ / "file" / "a.velmora";
    const std::string text = failed_text(h_.run(job));
    EXPECT_TRUE(text.starts_with("Save failed: ")) << text;
}

// The labels are planned once directly, and the job's counts, messages and both files are compared
// with that plan, so the test holds no label text of its own.
TEST_F(ProjectJobs, LabelsOfTheActiveVoice) {
    score::ScoreDocument doc;
    doc.name = "Song";
    // Channels count from 0 in the document and voices from 1 for the user: channel 2 is voice 3,
    // which is the number given to the job and the one in the proposed file name.
    doc.active_channel = score::MidiChannel{2};
    score::Note n;
    n.id = score::NoteId{1};
    n.end_tick = 480;
    n.midi = 60;
    n.channel = score::MidiChannel{2};
    n.lyric = "la";
    doc.notes = {n};
    doc.next_id = 2;
    const auto expected = surface::plan_active_voice(doc);
    ASSERT_TRUE(expected) << expected.error().display();

    const fs::path chosen = dir_ / "Song.ch3.lab";
    auto fake = host({FakeAnswer::chosen(chosen)});
    const auto snapshot = std::make_shared<const score::ScoreDocument>(doc);
    const IoResult result = h_.run(ExportLabels{"Song", snapshot, 3, std::nullopt});
    ASSERT_TRUE(std::holds_alternative<LabelsExported>(result)) << failed_text(result);
    const auto& exported = std::get<LabelsExported>(result);
    EXPECT_EQ(exported.path, chosen);
    EXPECT_EQ(exported.produced_by, "language plugin");
    EXPECT_EQ(exported.rows, expected->row_count);
    EXPECT_EQ(exported.messages, expected->diagnostic_messages);
    EXPECT_EQ(exported.voice_number, 3);
    EXPECT_EQ(fake->calls().at(0).proposed, "Song.ch3.lab");
    EXPECT_EQ(fake->calls().at(0).pick, (DialogPick{{{"Sinsy full-context lab", {"lab"}}}}));
    EXPECT_EQ(base::read_file(chosen).value(), expected->full_context_labels);
    // The dialog gives one path, and the second file goes beside it: `Song.ch3.lab` leads to
    // `Song.ch3.mono.lab`.
    EXPECT_EQ(base::read_file(dir_ / "Song.ch3.mono.lab").value(), expected->monophone_labels);

    // A bare name gets the mono extension added; a mono file that cannot be
    // written is no failure.
    fs::create_directories(dir_ / "Take.mono.lab");
    // The two runs below take the answers in this order. For the second, a folder already sits at
    // `Take.mono.lab`, so only the full-context file can be written.
    host({FakeAnswer::chosen(dir_ / "Song"), FakeAnswer::chosen(dir_ / "Take.lab")});
    ASSERT_TRUE(std::holds_alternative<LabelsExported>(
        h_.run(ExportLabels{"Song", snapshot, 3, std::nullopt})));
    EXPECT_EQ(base::read_file(dir_ / "Song.mono.lab").value(), expected->monophone_labels);
    const IoResult blocked = h_.run(ExportLabels{"Song", snapshot, 3, std::nullopt});
    ASSERT_TRUE(std::holds_alternative<LabelsExported>(blocked)) << failed_text(blocked);
    EXPECT_EQ(base::read_file(dir_ / "Take.lab").value(), expected->full_context_labels);
}

TEST_F(ProjectJobs, LabelFailuresAndCancels) {
    score::ScoreDocument doc;
    score::Note n;
    n.id = score::NoteId{1};
    n.end_tick = 480;
    n.lyric = "la";
    doc.notes = {n};
    doc.casts[0].language_plugin_id = "no.such.module";
    // The script is empty because the plan is made before the dialog: a voice that cannot be
    // planned fails without asking the user for a file.
    auto fake = host({});
    EXPECT_EQ(failed_text(h_.run(ExportLabels{"Song", std::make_shared<score::ScoreDocument>(doc),
                                              1, std::nullopt})),
              "Plan engine failed: language module missing: no.such.module");
    EXPECT_TRUE(fake->calls().empty());

    // With the unknown module gone the plan succeeds, so the runs below get as far as choosing and
    // writing.
    doc.casts[0].language_plugin_id.clear();
    const auto snapshot = std::make_shared<const score::ScoreDocument>(doc);
    // One answer for each run, in order: a dismissed dialog, a folder that does not exist, and a
    // file that must not be written because the job is cancelled.
    host({FakeAnswer::dismissed(), FakeAnswer::chosen(dir_ / "missing" / "x.lab"),
          FakeAnswer::chosen(dir_ / "late.lab")});
    EXPECT_TRUE(
        std::holds_alternative<Cancelled>(h_.run(ExportLabels{"Song", snapshot, 1, std::nullopt})));
    // The export does not create missing folders, and it passes on the system's cause with the
    // full path.
    EXPECT_EQ(failed_text(h_.run(ExportLabels{"Song", snapshot, 1, std::nullopt})),
              fmt::format("Export failed: open {}: No such file or directory",
                          (dir_ / "missing" / "x.lab").string()));
    h_.cancel = 1;
    EXPECT_TRUE(
        std::holds_alternative<Cancelled>(h_.run(ExportLabels{"Song", snapshot, 1, std::nullopt})));
    EXPECT_FALSE(fs::exists(dir_ / "late.lab"));
}

TEST_F(ProjectJobs, PluginExport) {
    const auto formats = testing::install_json_score_format(dir_ / "plugins");
    const score::ScoreDocument doc = one_note();
    const auto snapshot = std::make_shared<const score::ScoreDocument>(doc);
    const im_export::FormatHint hint =
        im_export::FormatHint::Adapter{std::string(testing::json_format_id)};
    // The same export done directly through a registry gives the bytes to compare with, so the job
    // must add or change nothing on the way to the file.
    const auto expected = im_export::registry_with_plugins(formats).export_score(doc, hint);
    ASSERT_TRUE(expected) << expected.error().display();

    // The first extension is added to a plain name, so `Song` becomes `Song.json`, while a name
    // that already has an ending, `Song.final`, stays as it is. With no label and no extensions
    // the dialog falls back to "Plugin format" and `txt`.
    const struct {
        std::string label;
        std::vector<std::string> extensions;
        std::string name;
        std::string proposed;
        DialogPick pick;
    } rows[] = {
        {"JSON score", {"json", "txt"}, "Song", "Song.json", {{{"JSON score", {"json", "txt"}}}}},
        {"JSON score",
         {"json", "txt"},
         "Song.final",
         "Song.final",
         {{{"JSON score", {"json", "txt"}}}}},
        {"", {}, "Song", "Song.txt", {{{"Plugin format", {"txt"}}}}},
    };
    for (const auto& row : rows) {
        const fs::path chosen = dir_ / row.proposed;
        auto fake = host({FakeAnswer::chosen(chosen)});
        const IoResult result = h_.run(ExportPluginFormat{hint, row.label, row.extensions, row.name,
                                                          formats, snapshot, std::nullopt});
        ASSERT_TRUE(std::holds_alternative<PluginFormatExported>(result)) << failed_text(result);
        EXPECT_EQ(std::get<PluginFormatExported>(result).path, chosen);
        // The label comes back as it was given, empty in the last row; the fallback text is for
        // the dialog alone.
        EXPECT_EQ(std::get<PluginFormatExported>(result).label, row.label);
        // The plugin's diagnostics come back as the export's warnings.
        EXPECT_EQ(std::get<PluginFormatExported>(result).warnings,
                  std::vector<std::string>{"tempo changes dropped"});
        EXPECT_EQ(fake->calls().at(0).proposed, row.proposed);
        EXPECT_EQ(fake->calls().at(0).pick, row.pick);
        EXPECT_EQ(base::read_file(chosen).value(),
                  std::string(expected->bytes.begin(), expected->bytes.end()));
    }
}

// The built-in score exports go by the names of their formats, their
// failures too: into a folder that does not exist, "Export MIDI: open …".
TEST_F(ProjectJobs, BuiltInScoreExports) {
    const auto snapshot = std::make_shared<const score::ScoreDocument>(one_note());
    const struct {
        im_export::FormatHint hint;
        std::string label;
        std::string extension;
        std::string name;
    } rows[] = {
        {im_export::FormatHint::Midi{}, "MIDI", "mid", "Export MIDI"},
        {im_export::FormatHint::MusicXml{}, "MusicXML", "musicxml", "Export MusicXML"},
    };
    for (const auto& row : rows) {
        // The list of plugin formats is empty, since the registry has these two formats built in.
        const ExportPluginFormat job{row.hint, row.label, {row.extension}, "Song",
                                     {},       snapshot,  std::nullopt};
        // The row before left its fake in the services, so it must be taken out to reach the case
        // of a process without dialogs.
        h_.services.host.reset();
        EXPECT_EQ(failed_text(h_.run(job)), row.name + ": no file dialogs in this process");
        const fs::path nowhere = dir_ / "nodir" / ("Song." + row.extension);
        host({FakeAnswer::chosen(nowhere)});
        EXPECT_EQ(failed_text(h_.run(job)), fmt::format("{}: open {}: No such file or directory",
                                                        row.name, nowhere.string()));
        const fs::path chosen = dir_ / ("Song." + row.extension);
        host({FakeAnswer::chosen(chosen)});
        const IoResult result = h_.run(job);
        ASSERT_TRUE(std::holds_alternative<PluginFormatExported>(result)) << failed_text(result);
        EXPECT_EQ(std::get<PluginFormatExported>(result).label, row.label);
        EXPECT_TRUE(std::get<PluginFormatExported>(result).warnings.empty());
        // These formats are exported through the built-in registry alone, from an equal document,
        // and must give the same bytes as the file.
        const auto expected = im_export::builtin_registry().export_score(one_note(), row.hint);
        ASSERT_TRUE(expected);
        EXPECT_EQ(base::read_file(chosen).value(),
                  std::string(expected->bytes.begin(), expected->bytes.end()));
    }
}

TEST_F(ProjectJobs, PluginExportFailuresAndCancels) {
    const auto formats = testing::install_json_score_format(dir_ / "plugins");
    const ExportPluginFormat job{
        im_export::FormatHint::Adapter{std::string(testing::json_format_id)},
        "JSON score",
        {"json"},
        "Song",
        formats,
        named("Song"),
        std::nullopt};
    host({FakeAnswer::chosen(dir_ / "missing" / "Song.json")});
    const std::string text = failed_text(h_.run(job));
    EXPECT_EQ(text, fmt::format("Export plugin format (JSON score): open {}: No such file or "
                                "directory",
                                (dir_ / "missing" / "Song.json").string()));

    // Only the adapter id changes. The label is still the job's, so the message names the format
    // the user picked even though no adapter is found for it.
    ExportPluginFormat unknown = job;
    unknown.hint = im_export::FormatHint::Adapter{"p.none"};
    // A usable file is on offer, so the failure cannot come from the dialog or the path.
    host({FakeAnswer::chosen(dir_ / "Song.json")});
    EXPECT_EQ(failed_text(h_.run(unknown)),
              "Export plugin format (JSON score): no export adapter matches format hint");

    // The first run gets the dismissed dialog. The second has a file on offer but runs with the
    // cancel flag set, and that file must not appear.
    host({FakeAnswer::dismissed(), FakeAnswer::chosen(dir_ / "Song.json")});
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(job)));
    h_.cancel = 1;
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(job)));
    EXPECT_FALSE(fs::exists(dir_ / "Song.json"));
}

// On a full volume the label and plugin-format exports fail naming the file
// and the system's cause, and leave the file they were to replace byte for byte, and
// no part file fills the volume.
TEST_F(ProjectJobs, ExportsOnAFullVolumeKeepTheOldFile) {
    std::string why_absent;
    const auto volume = test_support::SmallVolume::mount(std::uint64_t{64} * 1024, why_absent);
    // Where such a volume cannot be mounted the test is skipped with the reason, not failed.
    if (!volume) {
        GTEST_SKIP() << why_absent;
    }
    const std::string old_text(17'087, 'o');
    const fs::path labels = *volume / "Song.ch1.lab";
    const fs::path score = *volume / "Song.json";
    // Both old files must be on the volume before it is filled, or there would be no room for
    // them.
    ASSERT_TRUE(base::write_file(labels, old_text));
    ASSERT_TRUE(base::write_file(score, old_text));
    volume->fill("filler");

    const auto snapshot = std::make_shared<const score::ScoreDocument>(one_note());
    // The plugin goes into the scratch folder, off the full volume, so the failures below are
    // about the exported files alone.
    const auto formats = testing::install_json_score_format(dir_ / "plugins");
    host({FakeAnswer::chosen(labels), FakeAnswer::chosen(score)});
    // The message says "write" and not "open" as it does for a missing folder: the file can be
    // opened, and the space runs out with the first data.
    EXPECT_EQ(failed_text(h_.run(ExportLabels{"Song", snapshot, 1, std::nullopt})),
              fmt::format("Export failed: write {}: No space left on device", labels.string()));
    EXPECT_EQ(failed_text(h_.run(ExportPluginFormat{
                  im_export::FormatHint::Adapter{std::string(testing::json_format_id)},
                  "JSON score",
                  {"json"},
                  "Song",
                  formats,
                  snapshot,
                  std::nullopt})),
              fmt::format("Export plugin format (JSON score): write {}: No space left on device",
                          score.string()));
    // The old bytes must be whole, and the part file beside each target must be gone, since it
    // would go on using space on a volume that has none.
    for (const fs::path& kept : {labels, score}) {
        EXPECT_EQ(base::read_file(kept).value(), old_text) << kept;
        EXPECT_FALSE(fs::exists(base::part_path(kept))) << kept;
    }
}

// Neither export replaces the open project's file, nor the files SQLite keeps
// beside it, named by any path: the chosen file is left as it was.
TEST_F(ProjectJobs, ExportsNeverReplaceTheOpenProject) {
    // This path is passed to both exports as the open project's file, and the guard compares the
    // chosen path with it.
    const fs::path project_file = dir_ / "Song.velmora";
    auto saved =
        project::save_with_settings(project_file, one_note(), project::VocalRenderSettings::cpu(1));
    ASSERT_TRUE(saved) << saved.error().display();
    ASSERT_TRUE(base::write_file(dir_ / "Song.velmora-wal", "wal"));
    // The link has a label ending, so its name gives no hint of the project; the guard has to look
    // at the file it leads to.
    fs::create_symlink(project_file, dir_ / "link.lab");
    const std::string project_bytes = base::read_file(project_file).value();
    const auto snapshot = std::make_shared<const score::ScoreDocument>(one_note());
    const auto formats = testing::install_json_score_format(dir_ / "plugins");
    // The rows reach the protected files by the plain path, by a path with an extra `.`, through a
    // link, and by the name of SQLite's write-ahead log.
    const struct {
        fs::path chosen;
        fs::path named;
    } rows[] = {
        {project_file, project_file},
        {dir_ / "." / "Song.velmora", project_file},
        {dir_ / "link.lab", dir_ / "link.lab"},
        {dir_ / "Song.velmora-wal", dir_ / "Song.velmora-wal"},
    };
    for (const auto& row : rows) {
        // For the link this reads the project itself, so the comparison at the end of the round
        // covers the file behind the link.
        const std::string before = base::read_file(row.chosen).value();
        // Two answers with the same path, one for each of the two exports below.
        host({FakeAnswer::chosen(row.chosen), FakeAnswer::chosen(row.chosen)});
        EXPECT_EQ(failed_text(h_.run(ExportLabels{"Song", snapshot, 1, project_file})),
                  fmt::format("Export failed: {} is the open project's own file",
                              base::path_text(row.chosen)));
        EXPECT_EQ(
            failed_text(h_.run(ExportPluginFormat{
                im_export::FormatHint::Adapter{std::string(testing::json_format_id)},
                "JSON score",
                {"json"},
                "Song",
                formats,
                snapshot,
                project_file})),
            fmt::format("Export plugin format (JSON score): {} is the open project's own file",
                        base::path_text(row.chosen)));
        EXPECT_EQ(base::read_file(row.chosen).value(), before) << row.chosen;
    }
    // Checked once more after all rows, since several of them lead to this one file by different
    // names.
    EXPECT_EQ(base::read_file(project_file).value(), project_bytes);
    EXPECT_TRUE(project::open(project_file).has_value());

    // Another file beside it is written as usual.
    host({FakeAnswer::chosen(dir_ / "Song.lab")});
    // The open project is still passed here, so this shows that the guard goes by the file and
    // does not close the whole folder to exports.
    const IoResult written = h_.run(ExportLabels{"Song", snapshot, 1, project_file});
    EXPECT_TRUE(std::holds_alternative<LabelsExported>(written)) << failed_text(written);
}

}  // namespace
}  // namespace velmora::workers

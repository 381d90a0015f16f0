/*
 * Checks what stage_with_store makes of a score document: a snapshot with a __score__ track and a
 * voice track per voiced channel that could be prepared, plus cache rows for the voices' plans.
 * Several tests commit a first snapshot, change the document or a stored row, stage again and
 * compare revisions, texts and digests. Staging alone commits nothing, so a test that needs a
 * committed state stages first and then commits by snapshot id. The log capture and the two memos
 * are shared by the whole process, so tests that measure them drain or clear them first. The
 * remaining tests cover voices prepared on several threads, the budgets of module calls and the
 * settings filled into stored casts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "project_fixture.hpp"
#include "velmora/base/log.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/project/render_source_memo.hpp"
#include "velmora/project/staging.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/test_support/process_log.hpp"
#include "velmora/testlang/module_calls.hpp"
#include "velmora/track/definition.hpp"
#include "velmora/track/definition_memo.hpp"
#include "velmora/track/stage_texts.hpp"

namespace velmora::project {
namespace {

namespace fs = std::filesystem;

using testing::ProjectFixture;
using testing::song;
using testing::sung;

class ProjectStaging : public ProjectFixture {
  protected:
    // Uses one fixed path in the fixture's data folder. The table tests open a store of their own
    // in a ScratchFolder instead, so that revisions from one case do not carry over into the next.
    store::ProjectStore open_store() const {
        auto opened = store::ProjectStore::open(data / "song.velmora");
        EXPECT_TRUE(opened) << opened.error().display();
        return std::move(*opened);
    }

    // Stages and commits; the committed snapshot.
    static store::ProjectSnapshot commit(const store::ProjectStore& store,
                                         const score::ScoreDocument& doc) {
        // Staging comes first because committing needs the id of a staged snapshot. On a fresh
        // store the first call gives edit revision 1 and the second gives 2, and the tests below
        // count on those numbers.
        auto staged = stage_with_store(store, doc, VocalRenderSettings::cpu(1));
        EXPECT_TRUE(staged) << staged.error().display();
        auto committed = store.commit_snapshot(staged->snapshot_id);
        EXPECT_TRUE(committed) << committed.error().display();
        return *committed;
    }
};

// Keeps the snapshot's own order, so comparing the result checks the order of the tracks as well.
// The ids sort as text, which puts voice-10 before voice-3.
std::vector<std::string> track_ids(const store::ProjectSnapshot& snapshot) {
    std::vector<std::string> ids;
    ids.reserve(snapshot.tracks.size());
    for (const store::TrackDefinition& track : snapshot.tracks) {
        ids.push_back(track.track_id);
    }
    return ids;
}

// Returns a reference into the snapshot, so the snapshot must outlive the result.
const store::TrackDefinition& track_of(const store::ProjectSnapshot& snapshot,
                                       std::string_view id) {
    for (const store::TrackDefinition& track : snapshot.tracks) {
        if (track.track_id == id) {
            return track;
        }
    }
    // An absent id fails the test without stopping it, and the first track is returned so that the
    // caller still has a track to refer to. This needs a snapshot with at least one track, which a
    // staged one has in __score__.
    ADD_FAILURE() << "no track " << id;
    return snapshot.tracks.front();
}

// Track ids count channels from one: notes on channels 3 and 0 give voice-4 and voice-1. The two
// notes on channel 3 share one voice, and the tracks come back by id, not in note order. A
// document without notes still stages its __score__ track.
TEST_F(ProjectStaging, TheScoreAndOneVoicePerVoicedChannel) {
    struct Case {
        std::string name;
        std::vector<score::Note> notes;
        std::vector<std::string> tracks;
    };
    const Case cases[] = {
        {"no notes", {}, {"__score__"}},
        {"channels 3 and 0",
         {sung(1, 0, 480, "la", 3), sung(2, 0, 480, "la", 0), sung(3, 480, 960, "la", 3)},
         {"__score__", "voice-1", "voice-4"}},
    };
    for (const Case& c : cases) {
        const test_support::ScratchFolder folder;
        auto store = store::ProjectStore::open(folder / "p.velmora");
        ASSERT_TRUE(store) << store.error().display();
        score::ScoreDocument doc = song(c.notes);
        // The name has letters beyond ASCII, so both the metadata pair and the score text must
        // carry them through unchanged.
        doc.name = "Tên bài";
        auto staged = stage_with_store(*store, doc, VocalRenderSettings::cpu(1));
        ASSERT_TRUE(staged) << c.name << ": " << staged.error().display();
        EXPECT_EQ(track_ids(*staged), c.tracks) << c.name;
        EXPECT_EQ(staged->kind, store::SnapshotKind::Manual) << c.name;
        // The store is fresh, so its first staging gets revision 1, and the score and voice tracks
        // take the same number.
        EXPECT_EQ(staged->edit_revision, 1u) << c.name;
        EXPECT_EQ(staged->metadata, (store::MetadataPairs{{"score_name", "Tên bài"}})) << c.name;
        for (const store::TrackDefinition& track : staged->tracks) {
            EXPECT_EQ(track.revision, 1u) << c.name << " " << track.track_id;
            EXPECT_EQ(track.definition_hash, store::definition_hash(track.ron)) << c.name;
        }
        // Nothing is committed by staging.
        EXPECT_FALSE(*store->committed_snapshot()) << c.name;
        // Reading the staged text back shows that the score track really holds the notes and the
        // name; a matching digest alone would not tell.
        auto read = score::ScoreDocument::deserialize(track_of(*staged, "__score__").ron);
        ASSERT_TRUE(read) << read.error().to_string();
        EXPECT_EQ(read->notes, doc.notes) << c.name;
        EXPECT_EQ(read->name, "Tên bài") << c.name;
    }
}

// A case commits a document, changes it once and commits again as edit revision 2. A voice that
// the change makes render differently takes that 2, while a voice that would render the same keeps
// its 1.
TEST_F(ProjectStaging, AVoiceKeepsItsRevisionUnlessItRendersOtherwise) {
    struct Case {
        std::string name;
        std::function<void(score::ScoreDocument&)> change;
        bool kept = false;
    };
    const Case cases[] = {
        {"gain", [](score::ScoreDocument& d) { d.casts[0].gain = 0.25f; }, true},
        {"pan, mute and solo",
         [](score::ScoreDocument& d) {
             d.casts[0].pan = 1.0f;
             d.casts[0].mute = true;
             d.casts[0].solo = true;
         },
         true},
        {"an amount within the epsilon",
         [](score::ScoreDocument& d) {
             // The next float above 0.5, about 0.50000006: enough to alter the stored text, too
             // little to count as another rendering.
             d.casts[0].pitch_influence_amount = std::nextafter(0.5f, 1.0f);
         },
         true},
        {"a tone weight beyond it",
         [](score::ScoreDocument& d) { d.casts[0].vietnamese_tone_weight = 0.25f; }, false},
        {"the pitch seed", [](score::ScoreDocument& d) { d.casts[0].pitch_seed = 7; }, false},
        {"a lyric", [](score::ScoreDocument& d) { d.notes[0].lyric = "ok"; }, false},
    };
    for (const Case& c : cases) {
        const test_support::ScratchFolder folder;
        auto store = store::ProjectStore::open(folder / "p.velmora");
        ASSERT_TRUE(store) << store.error().display();
        score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
        // Set before the first commit, because the epsilon case takes its single float step from
        // exactly this value.
        doc.casts[0].pitch_influence_amount = 0.5f;
        const store::ProjectSnapshot first = commit(*store, doc);
        c.change(doc);
        const store::ProjectSnapshot second = commit(*store, doc);

        const store::TrackDefinition& before = track_of(first, "voice-1");
        const store::TrackDefinition& after = track_of(second, "voice-1");
        EXPECT_EQ(after.revision, c.kept ? 1u : 2u) << c.name;
        // The text differs even where the revision is kept: gain, pan, mute and solo are stored
        // with the voice without giving it a new revision. An equal revision therefore does not
        // promise an equal text or digest.
        EXPECT_NE(after.ron, before.ron) << c.name;
        EXPECT_EQ(after.definition_hash, store::definition_hash(after.ron)) << c.name;
        // The score track gets no such exemption. The document changed, so it moves to 2 even when
        // the voice stays at 1.
        EXPECT_EQ(track_of(second, "__score__").revision, 2u) << c.name;
        EXPECT_EQ(second.edit_revision, 2u) << c.name;
    }
}

// The committed row decides a voice's revision: its digest when it is the
// voice's own, else its text.
TEST_F(ProjectStaging, TheCommittedDefinitionDecidesTheRevision) {
    // A case brings the committed voice-1 row into one of three states: rewritten from an edited
    // definition, overwritten with a literal text, or removed when change is null.
    struct Case {
        std::string name;
        // Changes the committed definition; none: the row is removed.
        std::function<void(track::VocalTrackDefinition&)> change;
        std::optional<std::string> text;  // written as the committed text instead
        bool kept = false;
    };
    const auto none = [](track::VocalTrackDefinition&) {};
    const Case cases[] = {
        {"the voice's own text", none, {}, true},
        {"a text whose gain and pan differ",
         [](track::VocalTrackDefinition& d) {
             d.gain = 0.5f;
             d.pan = -1.0f;
         },
         {},
         true},
        {"a text with another pitch seed",
         [](track::VocalTrackDefinition& d) { d.pitch_seed = 9; },
         {},
         false},
        {"a text that does not read", none, "(not a definition", false},
        {"no committed row", nullptr, {}, false},
    };
    for (const Case& c : cases) {
        const test_support::ScratchFolder folder;
        auto store = store::ProjectStore::open(folder / "p.velmora");
        ASSERT_TRUE(store) << store.error().display();
        const score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
        const store::ProjectSnapshot first = commit(*store, doc);
        // This refers into the first snapshot, which lives to the end of the case, so the original
        // text and digest can still be compared after the row has been rewritten.
        const store::TrackDefinition& own = track_of(first, "voice-1");
        if (!c.change) {
            ASSERT_TRUE(
                store->connection().execute("DELETE FROM track_def WHERE track_id = 'voice-1'"))
                << c.name;
        } else {
            auto definition = track::VocalTrackDefinition::from_ron_str(own.ron);
            ASSERT_TRUE(definition) << definition.error().to_string();
            c.change(*definition);
            auto text = definition->to_ron_pretty();
            ASSERT_TRUE(text) << text.error().to_string();
            // A literal text wins over the edited definition, which is how the unreadable case
            // gets its row. The row keeps its old revision 1, so a 2 after staging comes from the
            // comparison with the text and not from the number put here.
            ASSERT_TRUE(
                store->put_track_definition("voice-1", own.revision, c.text.value_or(*text)))
                << c.name;
        }
        // The document is the one committed above, so any difference lies in the row. The next
        // edit revision is 2: a voice whose row differs in rendering, does not read or is gone
        // gets 2, and otherwise it takes over the row's 1.
        auto staged = stage_with_store(*store, doc, VocalRenderSettings::cpu(1));
        ASSERT_TRUE(staged) << c.name << ": " << staged.error().display();
        const store::TrackDefinition& voice = track_of(*staged, "voice-1");
        EXPECT_EQ(voice.revision, c.kept ? 1u : 2u) << c.name;
        // The staged text is the voice's own either way.
        EXPECT_EQ(voice.ron, own.ron) << c.name;
        EXPECT_EQ(voice.definition_hash, own.definition_hash) << c.name;
    }
}

// The committed text is parsed once per process: a reading of its digest the
// process's definition memo holds (a bake's, the save's before) decides the
// revision as the text would, and a text read for the decision is kept for
// the next.
TEST_F(ProjectStaging, TheCommittedTextIsReadOncePerProcess) {
    struct Case {
        std::string name;
        std::function<void(track::VocalTrackDefinition&)> change;
        bool read_before = false;  // the memo holds the committed text's reading
        bool kept = false;
    };
    const auto gain = [](track::VocalTrackDefinition& d) { d.gain = 0.5f; };
    const auto seed = [](track::VocalTrackDefinition& d) { d.pitch_seed = 9; };
    const auto none = [](track::VocalTrackDefinition&) {};
    // Three edits, first with a reading held beforehand and then without. The last column is the
    // same in both halves, because a held reading must lead to the same decision as the text
    // itself.
    const Case cases[] = {
        {"the voice's own text, read before", none, true, true},
        {"another gain, read before", gain, true, true},
        {"another pitch seed, read before", seed, true, false},
        {"the voice's own text", none, false, true},
        {"another gain", gain, false, true},
        {"another pitch seed", seed, false, false},
    };
    track::DefinitionMemo& memo = track::DefinitionMemo::shared();
    std::uint32_t length = 480;
    for (const Case& c : cases) {
        const test_support::ScratchFolder folder;
        auto store = store::ProjectStore::open(folder / "p.velmora");
        ASSERT_TRUE(store) << store.error().display();
        // A note of its own length per case, so that no case finds the texts
        // or the voice another case read.
        length += 10;
        const score::ScoreDocument doc = song({sung(1, 0, length, "la")});
        const store::ProjectSnapshot first = commit(*store, doc);
        const store::TrackDefinition& own = track_of(first, "voice-1");
        auto definition = track::VocalTrackDefinition::from_ron_str(own.ron);
        ASSERT_TRUE(definition) << definition.error().to_string();
        c.change(*definition);
        auto text = definition->to_ron_pretty();
        ASSERT_TRUE(text) << text.error().to_string();
        ASSERT_TRUE(store->put_track_definition("voice-1", own.revision, *text)) << c.name;
        // The commit above may have left readings in the shared memo, so it is emptied after the
        // row is rewritten and before anything is counted.
        memo.clear();
        if (c.read_before) {
            // This must come before the counts are taken; otherwise its parse would be charged to
            // the saves.
            ASSERT_TRUE(memo.read(store->path(), *text)) << c.name;
        }
        const track::DefinitionMemo::Counts before = memo.counts();
        // Neither round commits, so both face the same committed row and must reach the same
        // revision. If the first did not keep its reading, the second would parse the text again
        // and the total would be 2.
        for (int save = 0; save < 2; ++save) {
            auto staged = stage_with_store(*store, doc, VocalRenderSettings::cpu(1));
            ASSERT_TRUE(staged) << c.name << ": " << staged.error().display();
            EXPECT_EQ(track_of(*staged, "voice-1").revision, c.kept ? 1u : 2u) << c.name;
        }
        const track::DefinitionMemo::Counts after = memo.counts();
        // Parsed by the first save unless read before; by the second never.
        EXPECT_EQ(after.parsed - before.parsed, c.read_before ? 0u : 1u) << c.name;
        // This is a lower bound because the test does not fix how often a save looks into the
        // memo.
        EXPECT_GE(after.reused - before.reused, c.read_before ? 1u : 0u) << c.name;
        // The memo is asked by store path and text digest. What it holds must equal the edited
        // definition that was put into the row, not the voice that the document would give.
        const auto held = memo.find(store->path(), store::definition_hash(*text));
        ASSERT_NE(held, nullptr) << c.name;
        EXPECT_EQ(*held, *definition) << c.name;
    }
}

// The next revision is one above the larger of the committed and the pending autosave revision:
// max(7, 10) + 1 = 11, max(7, 5) + 1 = 8, and 7 + 1 = 8 when there is no autosave.
TEST_F(ProjectStaging, TheNextRevisionCountsThePendingAutosave) {
    struct Case {
        std::string name;
        std::optional<std::uint64_t> autosave;
        std::uint64_t next = 0;
    };
    const Case cases[] = {
        {"an autosave ahead of the project", 10, 11},
        {"an autosave behind it", 5, 8},
        {"no autosave", {}, 8},
    };
    for (const Case& c : cases) {
        const test_support::ScratchFolder folder;
        auto store = store::ProjectStore::open(folder / "p.velmora");
        ASSERT_TRUE(store) << store.error().display();
        // Built by hand so that the store starts at revision 7 without seven saves. The digest is
        // taken from the text the track carries.
        const store::TrackDefinition score{"__score__", 7, store::definition_hash("()"), "()"};
        auto seven = store->stage_snapshot({store::SnapshotKind::Manual, 7, {}, {score}});
        ASSERT_TRUE(seven && store->commit_snapshot(seven->snapshot_id));
        if (c.autosave) {
            // Staged and left uncommitted, which is what makes this autosave a pending one.
            ASSERT_TRUE(
                store->stage_snapshot({store::SnapshotKind::Autosave, *c.autosave, {}, {score}}));
        }
        auto staged = stage_with_store(*store, song({}), VocalRenderSettings::cpu(1));
        ASSERT_TRUE(staged) << c.name << ": " << staged.error().display();
        EXPECT_EQ(staged->edit_revision, c.next) << c.name;
        // Without notes the score is the sole track, so the front one is __score__, and it takes
        // the snapshot's number.
        EXPECT_EQ(staged->tracks.front().revision, c.next) << c.name;
    }
}

TEST_F(ProjectStaging, AVoiceWithoutItsModuleIsLeftOutWithAWarning) {
    base::LogCapture& log = test_support::process_log(base::LogFilter(base::LevelFilter::Warn, {}));
    // Discards lines that earlier tests left in the process-wide capture, so that the single line
    // expected below belongs to this staging.
    test_support::take_json_lines(log);
    const store::ProjectStore store = open_store();
    score::ScoreDocument doc = song({sung(1, 0, 480, "la", 0), sung(2, 0, 480, "la", 1)});
    // Casts are indexed by channel from zero. This one belongs to channel 0, which shows up as
    // voice-1 among the tracks and as channel 1 in the warning.
    doc.casts[0].language_plugin_id = "lang.vi.none";
    auto staged = stage_with_store(store, doc, VocalRenderSettings::cpu(1));
    ASSERT_TRUE(staged) << staged.error().display();
    EXPECT_EQ(track_ids(*staged), (std::vector<std::string>{"__score__", "voice-2"}));

    const std::vector<json::Value> lines = test_support::take_json_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(*lines[0].find("level")->as_string(), "WARN");
    EXPECT_EQ(*lines[0].find("target")->as_string(), "velmora::project");
    const json::Value* fields = lines[0].find("fields");
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(*fields->find("message")->as_string(),
              "saving authored score without a render source for this voice");
    EXPECT_EQ(fields->find("channel")->as_u64(), 1u);
    EXPECT_EQ(*fields->find("error")->as_string(), "language module missing: lang.vi.none");

    // Any other failure ends the staging, also among voices prepared side
    // by side.
    doc.casts[1].vietnamese_tone_shape.compression = 5.0f;
    doc.notes.push_back(sung(3, 0, 480, "la", 2));
    // The module of channel 0 is still missing here, and that tolerated failure must not hide the
    // fatal one. The staging is tried with one thread and then with three, one for each voiced
    // channel.
    for (const std::size_t threads : {1u, 3u}) {
        auto failed = stage_with_store(store, doc, VocalRenderSettings::cpu(threads));
        ASSERT_FALSE(failed) << threads;
        EXPECT_TRUE(failed.error().is<ProjectError::Store>()) << failed.error().display();
    }
}

// Voices prepared side by side stage exactly as voices prepared one after
// another: the same snapshot, texts and cache rows, the voice whose planning
// fails left out with its one warning, and how far the voices are told on
// the calling thread.
TEST_F(ProjectStaging, VoicesPreparedSideBySideStageAsOneAfterAnother) {
    base::LogCapture& log = test_support::process_log(base::LogFilter(base::LevelFilter::Warn, {}));
    test_support::take_json_lines(log);
    const char* const lyrics[] = {"la", "ok", "yeah", "hmm", "ma"};
    std::vector<score::Note> notes;
    // Six channels with six notes each. The lyrics and the last argument, which runs from 55 to
    // 66, shift with the channel, so a mix-up between voices would show in the texts. On channel 3
    // the words begin at index (0 + 3) % 5 = 3, which is hmm, and on channel 0 with la.
    for (const std::uint8_t channel : {0, 2, 3, 5, 9, 15}) {
        for (std::uint32_t i = 0; i < 6; ++i) {
            notes.push_back(sung(notes.size() + 1, i * 480, i * 480 + 400,
                                 lyrics[(i + channel) % std::size(lyrics)], channel,
                                 static_cast<std::uint8_t>(55 + (i * 3 + channel) % 12)));
        }
    }
    score::ScoreDocument doc = song(std::move(notes));
    // Channel 5 is the voice that cannot be planned. Channels 9 and 3 get a model path and a seed
    // of their own, so that settings belonging to a single voice are compared too.
    doc.casts[5].language_plugin_id = "lang.vi.none";
    doc.casts[9].model_path = "VOICE1";
    doc.casts[3].pitch_seed = 4;

    // What one run leaves behind for the comparison. It is copied out because the run's store is
    // closed when the run returns.
    struct Staged {
        store::ProjectSnapshot snapshot;
        std::vector<store::CacheArtifact> rows;
        std::vector<std::pair<std::size_t, std::size_t>> told;
        bool told_elsewhere = false;
    };
    const auto stage = [&](std::size_t side_by_side) {
        Staged out;
        const test_support::ScratchFolder folder;
        auto store = store::ProjectStore::open(folder / "p.velmora");
        EXPECT_TRUE(store) << store.error().display();
        const std::thread::id caller = std::this_thread::get_id();
        StagingOptions options;
        // No memo is handed over, so the two runs compare what they prepare and not what an
        // earlier run remembered.
        options.memo = nullptr;
        // The one setting that differs between the runs; both pass the same four-thread render
        // settings.
        options.side_by_side = side_by_side;
        options.on_voices = [&](std::size_t prepared, std::size_t voices) {
            out.told.emplace_back(prepared, voices);
            // Accumulated with an or, so a single call from another thread stays recorded even if
            // later calls come from the right one.
            out.told_elsewhere |= std::this_thread::get_id() != caller;
        };
        auto staged = stage_with_store(*store, doc, VocalRenderSettings::cpu(4), options);
        EXPECT_TRUE(staged) << staged.error().display();
        if (!staged) {
            return out;
        }
        out.snapshot = *staged;
        for (const store::TrackDefinition& track : staged->tracks) {
            if (track.track_id == "__score__") {
                continue;
            }
            auto definition = track::VocalTrackDefinition::from_ron_str(track.ron);
            EXPECT_TRUE(definition) << definition.error().to_string();
            // Rows are gathered in track order, with the phone plan before the engine score, so
            // the lists of the two runs can be compared position by position.
            for (const auto& [stage, key] :
                 {std::pair{track::stage::kPhonePlan, definition->phone_plan_cache_key()},
                  std::pair{track::stage::kEngineScore, definition->engine_score_cache_key()}}) {
                auto row = store->find_cache(track.track_id, stage, key);
                // Two checks in one: the lookup itself succeeded, and it found a row.
                EXPECT_TRUE(row && *row) << track.track_id << " " << stage;
                if (row && *row) {
                    out.rows.push_back(**row);
                }
            }
        }
        return out;
    };

    const Staged one = stage(1);
    // Taken between the runs, so that each run's warnings are counted apart.
    const std::vector<json::Value> one_warnings = test_support::take_json_lines(log);
    const Staged four = stage(4);
    const std::vector<json::Value> four_warnings = test_support::take_json_lines(log);

    // The store holds the tracks by id.
    EXPECT_EQ(track_ids(one.snapshot),
              (std::vector<std::string>{"__score__", "voice-1", "voice-10", "voice-16", "voice-3",
                                        "voice-4"}));
    // Compared field by field, which leaves the snapshot id out of the comparison.
    EXPECT_EQ(four.snapshot.tracks, one.snapshot.tracks);
    EXPECT_EQ(four.snapshot.metadata, one.snapshot.metadata);
    EXPECT_EQ(four.snapshot.edit_revision, one.snapshot.edit_revision);
    EXPECT_EQ(four.rows, one.rows);
    // Six voiced channels less the one left out make five voices, with two rows each.
    EXPECT_EQ(one.rows.size(), 10u);
    for (const std::vector<json::Value>* warnings : {&one_warnings, &four_warnings}) {
        ASSERT_EQ(warnings->size(), 1u);
        EXPECT_EQ((*warnings)[0].find("fields")->find("channel")->as_u64(), 6u);
    }
    // Six calls for six voices, counting from 0 to 5: no call reports 6 of 6. The total includes
    // the voice that ends up left out.
    const std::vector<std::pair<std::size_t, std::size_t>> told = {{0, 6}, {1, 6}, {2, 6},
                                                                   {3, 6}, {4, 6}, {5, 6}};
    for (const Staged* staged : {&one, &four}) {
        EXPECT_EQ(staged->told, told);
        EXPECT_FALSE(staged->told_elsewhere);
    }
}

// Every plan and finalize of a voice, whoever asks for it, counts the CPU
// time its own thread spends: a plan waiting for a core beside many others
// (a save's voices side by side, a preview beside a bake) is never stopped
// for the wait. Told by the sessions' profiles, not by timing them.
TEST_F(ProjectStaging, EveryPlanOfAVoiceCountsItsThreadsCpuTime) {
    // Two voices, on channels 0 and 4, so the side by side case has one for each of its two slots.
    const score::ScoreDocument doc =
        song({sung(1, 0, 480, "la"), sung(2, 480, 960, "ma", 0, 62), sung(3, 0, 960, "ok", 4)});
    struct Case {
        const char* caller;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"a save (and so a bake's and an export's)",
         [&] {
             return save_with_settings(data / "saved.velmora", doc, VocalRenderSettings::cpu(2))
                 .has_value();
         }},
        {"staging with the voices side by side",
         [&] {
             auto store = store::ProjectStore::open(data / "staged.velmora");
             StagingOptions options;
             options.side_by_side = 2;
             return store &&
                    stage_with_store(*store, doc, VocalRenderSettings::cpu(2), options).has_value();
         }},
        {"a render source (the previews')",
         [&] {
             return vocal_render_source_with_settings(doc, score::MidiChannel{4},
                                                      VocalRenderSettings::cpu(1))
                 .has_value();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        // Planned anew, not taken from an earlier case's plans.
        RenderSourceMemo::shared().clear();
        // The case runs inside module_calls, which returns the profiles of the module calls made
        // meanwhile. Its success is checked as well, since a run that failed early could leave few
        // calls to look at.
        const std::vector<plugins::host::Profile> calls =
            testlang::module_calls([&] { EXPECT_TRUE(c.run()); });
        // Two is as much as can be asked of every case, because the render source case prepares
        // the voice of a single channel.
        EXPECT_GE(calls.size(), 2U);  // a plan and a finalize at least
        for (const plugins::host::Profile& call : calls) {
            EXPECT_EQ(call.clock, plugins::host::BudgetClock::ThreadCpu);
            EXPECT_EQ(call.budget, plugins::host::default_budget);
        }
    }
}

TEST_F(ProjectStaging, EachVoiceStoresItsPlanAndEngineScore) {
    const store::ProjectStore store = open_store();
    score::ScoreDocument doc = song({sung(1, 0, 480, "la", 1)});
    commit(store, doc);
    doc.casts[1].gain = 0.5f;  // the revision stays 1; the score's becomes 2
    auto staged = stage_with_store(store, doc, VocalRenderSettings::cpu(1));
    ASSERT_TRUE(staged) << staged.error().display();
    const store::TrackDefinition& voice = track_of(*staged, "voice-2");
    ASSERT_EQ(voice.revision, 1u);
    auto definition = track::VocalTrackDefinition::from_ron_str(voice.ron);
    ASSERT_TRUE(definition) << definition.error().to_string();

    // A row is looked up by track, stage and a key derived from the definition. Its payload must
    // be the matching part of that definition as compact JSON.
    struct Row {
        std::string_view stage;
        std::string key;
        std::string payload;
    };
    const Row rows[] = {
        {track::stage::kPhonePlan, definition->phone_plan_cache_key(),
         language::to_compact_json(*definition->phone_plan)},
        {track::stage::kEngineScore, definition->engine_score_cache_key(),
         language::to_compact_json(*definition->engine_score)},
    };
    for (const Row& row : rows) {
        auto found = store.find_cache("voice-2", row.stage, row.key);
        ASSERT_TRUE(found) << found.error().display();
        ASSERT_TRUE(*found) << row.stage;
        const store::CacheArtifact& artifact = **found;
        EXPECT_EQ(artifact.origin, "velmora");
        // Unpinned rows may be evicted; a later staging writes them back.
        EXPECT_FALSE(artifact.pinned);
        EXPECT_EQ(artifact.codec, "json");
        // The provenance names the voice's revision, not the snapshot's. The gain change sets the
        // two apart, 1 for the voice and 2 for the score, so taking the wrong one would show as
        // source_revision:2.
        EXPECT_EQ(artifact.provenance_ron, "(source_revision:1,)");
        EXPECT_EQ(std::string(artifact.payload.begin(), artifact.payload.end()), row.payload);
    }
}

// A row the cache already holds as staging would write it is left alone;
// any other row under the voice's key is written again.
TEST_F(ProjectStaging, ACacheRowIsWrittenAgainUnlessHeldAsWritten) {
    struct Case {
        std::string name;
        std::optional<std::string> payload;  // none: the row removed
        std::string origin = "velmora";
        // Like the defaults beside it, this is what staging writes for a voice at revision 1. A
        // case can then change the one property its name tells and leave the others as written.
        std::string provenance = "(source_revision:1,)";
        std::string codec = std::string(track::codec::kJson);
        // Run on the row as written instead of putting another.
        std::optional<std::string> sql = std::nullopt;
    };
    const Case cases[] = {
        {"another payload", "{}"},
        {"another origin", {}, "quorvantel"},
        {"another provenance", {}, "velmora", "(source_revision:9,)"},
        {"another codec",
         {},
         "velmora",
         "(source_revision:1,)",
         std::string(track::codec::kF32Zstd)},
        {"the row removed", {}},
        {"its payload cut short under the same artifact id",
         {},
         "velmora",
         "(source_revision:1,)",
         std::string(track::codec::kJson),
         "UPDATE track_cache SET payload = substr(payload, 1, 8)"},
        {"a text payload in place of the blob",
         {},
         "velmora",
         "(source_revision:1,)",
         std::string(track::codec::kJson),
         "UPDATE track_cache SET payload = CAST(payload AS TEXT)"},
    };
    for (const Case& c : cases) {
        const test_support::ScratchFolder folder;
        auto store = store::ProjectStore::open(folder / "p.velmora");
        ASSERT_TRUE(store) << store.error().display();
        const score::ScoreDocument doc = song({sung(1, 0, 480, "la")});
        const store::ProjectSnapshot first = commit(*store, doc);
        auto definition = track::VocalTrackDefinition::from_ron_str(track_of(first, "voice-1").ron);
        ASSERT_TRUE(definition) << definition.error().to_string();
        const std::string key = definition->engine_score_cache_key();
        // Read before the row is touched, and kept as the expected result for the end of the case.
        auto written = store->find_cache("voice-1", track::stage::kEngineScore, key);
        ASSERT_TRUE(written && *written) << c.name;

        // Removal is chosen by the case's name, so the two strings must stay equal. An unset
        // payload by itself puts back the bytes as written, which the origin, provenance and codec
        // cases rely on.
        const bool removed = c.name == "the row removed";
        if (removed) {
            // A limit of zero leaves no unpinned row, and the rows that staging writes are
            // unpinned.
            ASSERT_TRUE(store->evict_unpinned(0)) << c.name;
        } else if (c.sql) {
            // The statements have no WHERE clause, so the voice's phone plan row is altered
            // together with its engine score row. Both leave origin, codec and provenance as they
            // were, so the difference can be found only in the payload.
            ASSERT_TRUE(store->connection().execute(*c.sql)) << c.name;
        } else {
            const std::string payload =
                c.payload ? *c.payload
                          : std::string((*written)->payload.begin(), (*written)->payload.end());
            // The artifact refers to the payload through a span, so the string must live until
            // put_cache has returned.
            const store::NewCacheArtifact other{
                "voice-1",
                track::stage::kEngineScore,
                key,
                c.origin,
                c.codec,
                c.provenance,
                std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size())};
            ASSERT_TRUE(store->put_cache(other)) << c.name;
        }
        // The document is unchanged, so the voice keeps its revision 1 and with it the same key
        // and provenance. With a new revision the rewritten row could not equal the first one.
        commit(*store, doc);
        auto again = store->find_cache("voice-1", track::stage::kEngineScore, key);
        ASSERT_TRUE(again && *again) << c.name;
        EXPECT_EQ(**again, **written) << c.name;
    }
}

TEST_F(ProjectStaging, TheStoredCastTakesTheResolvedSettings) {
    const store::ProjectStore store = open_store();
    score::ScoreDocument doc = song({sung(1, 0, 480, "la", 0), sung(2, 0, 480, "la", 1)});
    score::VocalCast& assigned = doc.casts[0];
    assigned.name = "";
    // The leading folders do not have to match: the model is found by the last part of the path,
    // and the stored cast gets the folder under the fixture's models instead.
    assigned.model_path = "D:\\other\\VOICE1";
    assigned.vietnamese_tone_weight = 0.7f;
    // A cast already on that model keeps its id and name.
    score::VocalCast& kept = doc.casts[1];
    kept.name = "Mine";
    kept.cast_id = "vudazide.Voice1";
    kept.model_path = "VOICE1";
    // Marks the empty layer list as a deliberate choice, so staging leaves it empty. The first
    // cast lacks this mark and gets fx.lift filled in.
    kept.plugin_layers_explicit = true;

    auto staged = stage_with_store(store, doc, VocalRenderSettings::cpu(1));
    ASSERT_TRUE(staged) << staged.error().display();
    auto stored = score::ScoreDocument::deserialize(track_of(*staged, "__score__").ron);
    ASSERT_TRUE(stored) << stored.error().to_string();
    // Staging stores the canonical path, so the expected one must be brought into the same form
    // before comparing.
    const std::string folder = fs::canonical(models() / "VOICE1").string();

    const score::VocalCast& a = stored->casts[0];
    EXPECT_EQ(a.model_path, folder);
    EXPECT_EQ(a.cast_id, "vudazide.voice1");
    EXPECT_EQ(a.name, "VOICE1");
    EXPECT_TRUE(a.pitch_influence_enabled);
    // The tone weight of 0.7 set above comes back as the pitch influence amount, with the
    // influence switched on.
    EXPECT_EQ(a.pitch_influence_amount, 0.7f);
    EXPECT_EQ(a.plugin_layers, (std::vector<track::PluginLayer>{{"fx.lift", true}}));
    EXPECT_FALSE(a.plugin_layers_explicit);

    const score::VocalCast& b = stored->casts[1];
    EXPECT_EQ(b.model_path, folder);
    // The id that staging derives is in lower case, as on the first cast. This one differs from it
    // just in the capital V, still counts as the same model and is therefore kept, together with
    // the name.
    EXPECT_EQ(b.cast_id, "vudazide.Voice1");
    EXPECT_EQ(b.name, "Mine");
    EXPECT_TRUE(b.plugin_layers.empty());
    EXPECT_TRUE(b.plugin_layers_explicit);

    // The document passed in is unchanged.
    EXPECT_EQ(doc.casts[0].model_path, "D:\\other\\VOICE1");
}

}  // namespace
}  // namespace velmora::project

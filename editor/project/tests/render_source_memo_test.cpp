/*
 * Checks that a memo carried from one save to the next spares unchanged voices their planning and
 * leaves the stored result as it would be without it. The tests stage a three-voice document into
 * a project file, most of them commit it, and saved() reads definitions and cache rows back for
 * comparison. The same save made with a null memo gives the reference, and the memo's running
 * counts of reused and planned voices show how much work was spared. Both halves matter: equal
 * files alone would also pass if nothing were reused, and right counts alone would not show a
 * stale voice.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "project_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/project/render_source_memo.hpp"
#include "velmora/project/staging.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/track/definition.hpp"
#include "velmora/track/stage_texts.hpp"

namespace velmora::project {
namespace {

namespace fs = std::filesystem;

using testing::ProjectFixture;
using testing::song;
using testing::sung;

// What a save leaves in a project: the committed definitions and, per voice,
// its phone-plan and engine-score cache rows.
struct Saved {
    // Holds the "__score__" entry beside the voices; the comparisons in check() take it to be the
    // first one.
    std::vector<store::TrackDefinition> definitions;
    // Two rows per voice when everything is found, phone plan before engine score, in the order of
    // the definitions, so that equality also compares order.
    std::vector<store::CacheArtifact> rows;

    bool operator==(const Saved&) const = default;
};

// The data folder inherited from ProjectFixture is live during a test, so a case can rewrite the
// module, model or package files between two saves.
class PlanningMemo : public ProjectFixture {
  protected:
    // Stages into the project file and commits, as a save does.
    static void save(const fs::path& path, const score::ScoreDocument& doc,
                     const VocalRenderSettings& settings, RenderSourceMemo* memo) {
        // The store is opened afresh and closed on return, so two saves are not linked by an open
        // store. A failed ASSERT leaves just this function: the test is marked failed, but its
        // caller runs on.
        auto store = store::ProjectStore::open(path);
        ASSERT_TRUE(store) << store.error().display();
        auto staged = stage_with_store(*store, doc, settings, memo);
        ASSERT_TRUE(staged) << staged.error().display();
        // Staging yields the snapshot id that the commit needs, so a failed staging has to stop
        // here.
        auto committed = store->commit_snapshot(staged->snapshot_id);
        ASSERT_TRUE(committed) << committed.error().display();
    }

    // Recomputes the cache keys from the stored definition instead of taking them from the save,
    // so a row is found only under the key its own definition yields. It returns a value, which
    // rules out the ASSERT macros.
    static Saved saved(const fs::path& path) {
        Saved out;
        auto store = store::ProjectStore::open(path);
        EXPECT_TRUE(store) << store.error().display();
        auto definitions = store->track_definitions();
        EXPECT_TRUE(definitions) << definitions.error().display();
        out.definitions = *definitions;
        for (const store::TrackDefinition& stored : out.definitions) {
            // This entry is not parsed as a voice and has no rows to look up, but it stays in
            // out.definitions and is compared with the rest.
            if (stored.track_id == "__score__") {
                continue;
            }
            auto definition = track::VocalTrackDefinition::from_ron_str(stored.ron);
            EXPECT_TRUE(definition) << definition.error().to_string();
            const std::pair<std::string_view, std::string> keys[] = {
                {track::stage::kPhonePlan, definition->phone_plan_cache_key()},
                {track::stage::kEngineScore, definition->engine_score_cache_key()},
            };
            for (const auto& [stage, key] : keys) {
                // The result has two layers: the lookup itself can fail, or succeed without
                // finding a row. Hence the double test and the double dereference.
                auto row = store->find_cache(stored.track_id, stage, key);
                EXPECT_TRUE(row && *row) << stored.track_id << " " << stage;
                if (row && *row) {
                    out.rows.push_back(**row);
                }
            }
        }
        return out;
    }

    struct Case {
        std::string name;
        // Receives the document and settings of the second save; a case that changes files instead
        // captures the fixture and ignores both.
        std::function<void(score::ScoreDocument&, VocalRenderSettings&)> change;
        std::size_t planned = 0;  // of the three voices, by the second save
    };

    // Every save goes both through a memo and around it, into two project
    // files: after the change, the memo plans exactly the voices the change
    // reaches, and both files hold the same rows.
    static void check(const Case& c) {
        // A new folder and a new memo per case keep the counts of one case out of the next.
        const test_support::ScratchFolder projects;
        const fs::path through = projects / "through.velmora";
        const fs::path around = projects / "around.velmora";
        RenderSourceMemo memo;
        score::ScoreDocument doc = trio();
        VocalRenderSettings settings = VocalRenderSettings::cpu(1);
        save(through, doc, settings, &memo);
        save(around, doc, settings, nullptr);
        const Saved before = saved(through);
        // The two files must agree before the change as well, or a later difference could not be
        // laid to the change.
        ASSERT_EQ(before, saved(around)) << c.name;
        // Three voices and the "__score__" entry.
        ASSERT_EQ(before.definitions.size(), 4u) << c.name;

        c.change(doc, settings);
        save(through, doc, settings, &memo);
        save(around, doc, settings, nullptr);
        const Saved after = saved(through);
        EXPECT_EQ(after, saved(around)) << c.name;
        // The counts, reused then planned, run over both saves. The first save plans 3 voices; for
        // a change that reaches one voice the second reuses 2 and plans 1, which gives 2 and 4.
        EXPECT_EQ(memo.counts(), (RenderSourceMemo::Counts{3 - c.planned, 3 + c.planned}))
            << c.name;
        // The first entry is left out of the comparison, since a difference there would say
        // nothing about the voices.
        if (c.planned > 0) {
            // The change reaches what is stored, so a voice reused in its
            // place would have shown.
            EXPECT_NE(std::vector(after.definitions.begin() + 1, after.definitions.end()),
                      std::vector(before.definitions.begin() + 1, before.definitions.end()))
                << c.name;
        }
    }

    // Rewrites the installed lang.vi.test so that it describes itself as
    // `version`; its manifest then vouches for no digest.
    void describe_module_as(std::string_view version) const {
        const fs::path package = fs::path("plugins") / "lang.vi.test";
        auto script = base::read_file(data / package / "plugin.iife.js");
        auto manifest = base::read_file(data / package / "plugin.toml");
        ASSERT_TRUE(script && manifest);
        const std::string_view declared = "const VERSION = \"";
        const std::size_t at = script->find(declared);
        ASSERT_NE(at, std::string::npos);
        const std::size_t from = at + declared.size();
        // Replaces what stands between the quotes, whatever version that is, so the function can
        // be called again on its own output.
        script->replace(from, script->find('"', from) - from, version);
        if (const std::size_t table = manifest->find("[verification]");
            table != std::string::npos) {
            // Cuts from the table's header to the end of the manifest. On a second call the table
            // is already gone and nothing is cut.
            manifest->erase(table);
        }
        data.file(package / "plugin.iife.js", *script);
        data.file(package / "plugin.toml", *manifest);
    }

    // Three voices, two notes each, singing VOICE1.
    static score::ScoreDocument trio() {
        score::ScoreDocument doc = song({sung(1, 0, 480, "ok", 0), sung(2, 480, 960, "la", 0),
                                         sung(3, 0, 480, "ok", 1), sung(4, 480, 960, "la", 1),
                                         sung(5, 0, 480, "ok", 2), sung(6, 480, 960, "la", 2)});
        // Casts are indexed by channel. Giving all three the same folder lets a change to VOICE1
        // reach every voice.
        for (int channel = 0; channel < 3; ++channel) {
            doc.casts[channel].model_path = "VOICE1";
        }
        return doc;
    }
};

// The case names count channels from 1, the code from 0: notes[3] is the second note on channel
// index 1, and casts[0] belongs to "channel 1".
TEST_F(PlanningMemo, AnEditReplansOnlyTheVoicesItReaches) {
    const Case cases[] = {
        {"nothing", [](score::ScoreDocument&, VocalRenderSettings&) {}, 0},
        {"one note's key on channel 2",
         [](score::ScoreDocument& d, VocalRenderSettings&) { d.notes[3].midi = 67; }, 1},
        {"the gain of channel 1",
         [](score::ScoreDocument& d, VocalRenderSettings&) { d.casts[0].gain = 0.5f; }, 1},
        {"a note added on channel 1, which moves the next id",
         [](score::ScoreDocument& d, VocalRenderSettings&) {
             // The new note takes id 7 and moves next_id to 8. That counter belongs to the whole
             // document, so the two other voices must still be reused after it moves.
             d.notes.push_back(sung(d.next_id++, 960, 1440, "la", 0));
             d.sort_notes();
         },
         1},
        {"the document's name and the active channel",
         [](score::ScoreDocument& d, VocalRenderSettings&) {
             d.name = "Bài khác";
             d.active_channel = score::MidiChannel{2};
         },
         0},
        {"the tempo",
         [](score::ScoreDocument& d, VocalRenderSettings&) {
             // At 90 bpm a 480-tick note lasts about 0.667 s instead of 0.5 s, so phone times
             // shift in all voices.
             d.replace_tempo_map({{0, 90.0}});
         },
         3},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

// These inputs lie outside the notes and are shared by the three voices, so one change must reach
// them all.
TEST_F(PlanningMemo, AChangedModuleModelFolderPluginOrSettingReplansEveryVoice) {
    const Case cases[] = {
        {"the render settings",
         [](score::ScoreDocument&, VocalRenderSettings& s) { s.threads = 2; }, 3},
        {"the language module's entry script",
         [&](score::ScoreDocument&, VocalRenderSettings&) { describe_module_as("0.2.0"); }, 3},
        {"the language module's lexicon",
         [&](score::ScoreDocument&, VocalRenderSettings&) {
             data.file("plugins/lang.vi.test/data/lexicon.json", R"({"words":{"ok":[["o"]]}})");
         },
         3},
        {"the model folder's metadata",
         [&](score::ScoreDocument&, VocalRenderSettings&) {
             // VOICE1 starts out empty, so this file replaces a model id taken from the folder
             // name and adds a version.
             data.file("models/VOICE1/velmora-model.toml", "id = \"alto\"\nversion = \"2.0\"\n");
         },
         3},
        {"the post-pitch package removed",
         [&](score::ScoreDocument&, VocalRenderSettings&) {
             // The casts name no layers of their own, so the installed package is an implicit
             // layer of each voice and its removal alters their definitions.
             fs::remove_all(data / "plugins" / testing::lift_package);
         },
         3},
    };
    // File changes stay in place for the following cases. That is harmless here because check()
    // makes its first saves anew, from the files as they then are.
    for (const Case& c : cases) {
        check(c);
    }
}

// What a module says of itself comes from the module as it is at the save:
// the describe answer of the script it replaced is not taken again.
TEST_F(PlanningMemo, AModuleRewrittenBetweenSavesIsDescribedAnew) {
    const test_support::ScratchFolder projects;
    const fs::path path = projects / "p.velmora";
    const score::ScoreDocument doc = trio();
    RenderSourceMemo memo;
    const auto module_version = [&] {
        const std::vector<store::TrackDefinition> definitions = saved(path).definitions;
        EXPECT_EQ(definitions.size(), 4u);
        auto voice = track::VocalTrackDefinition::from_ron_str(definitions.back().ron);
        EXPECT_TRUE(voice) << voice.error().to_string();
        return voice ? voice->language_module_version : std::string();
    };
    save(path, doc, VocalRenderSettings::cpu(1), &memo);
    EXPECT_EQ(module_version(), "0.1.0");
    // The way back to "0.1.0" shows that the answer given for "0.3.0" is not kept either.
    for (const std::string_view version : {"0.3.0", "0.1.0"}) {
        describe_module_as(version);
        save(path, doc, VocalRenderSettings::cpu(1), &memo);
        EXPECT_EQ(module_version(), version);
    }
}

TEST_F(PlanningMemo, SavesShareTheProcessMemoAndAClearedMemoPlansAgain) {
    RenderSourceMemo& shared = RenderSourceMemo::shared();
    // The shared memo lives as long as the process, so entries and counts left by earlier tests
    // have to go first.
    shared.clear();
    const score::ScoreDocument doc = trio();
    const test_support::ScratchFolder projects;
    auto store = store::ProjectStore::open(projects / "p.velmora");
    ASSERT_TRUE(store) << store.error().display();
    // Staging without a memo argument uses the shared one. The counts add up over both rounds and
    // move at staging, as nothing is committed here.
    for (const RenderSourceMemo::Counts expected :
         {RenderSourceMemo::Counts{0, 3}, RenderSourceMemo::Counts{3, 3}}) {
        auto staged = stage_with_store(*store, doc, VocalRenderSettings::cpu(1));
        ASSERT_TRUE(staged) << staged.error().display();
        EXPECT_EQ(shared.counts(), expected);
    }
    // Reuse adds no entries: six voices were staged, three are held.
    EXPECT_EQ(shared.size(), 3u);
    shared.clear();
    EXPECT_EQ(shared.size(), 0u);
    auto staged = stage_with_store(*store, doc, VocalRenderSettings::cpu(1));
    ASSERT_TRUE(staged) << staged.error().display();
    // Clearing also sets the counts back; otherwise this would read 3 and 6.
    EXPECT_EQ(shared.counts(), (RenderSourceMemo::Counts{0, 3}));
}

// Saves on two threads at once, each preparing its voices side by side,
// share one memo: each file holds what a save around the memo gives, and
// every voice was either planned or taken from the memo once per save.
TEST_F(PlanningMemo, SavesAtOnceShareTheMemo) {
    const test_support::ScratchFolder projects;
    const score::ScoreDocument doc = trio();
    const VocalRenderSettings settings = VocalRenderSettings::cpu(3);
    // The thread count is part of a definition, so the reference has to be saved with the same
    // settings as the two concurrent saves.
    save(projects / "around.velmora", doc, settings, nullptr);
    const Saved expected = saved(projects / "around.velmora");
    RenderSourceMemo memo;
    {
        // Both threads are joined at the end of this scope, before the files and counts are read.
        std::jthread first([&] { save(projects / "first.velmora", doc, settings, &memo); });
        std::jthread second([&] { save(projects / "second.velmora", doc, settings, &memo); });
    }
    EXPECT_EQ(saved(projects / "first.velmora"), expected);
    EXPECT_EQ(saved(projects / "second.velmora"), expected);
    const RenderSourceMemo::Counts counts = memo.counts();
    EXPECT_EQ(counts.reused + counts.planned, 6u);
    // Two saves of three voices make six, but the split can vary: both threads may miss the same
    // voice before either has stored it. Three planned is therefore a lower bound.
    EXPECT_GE(counts.planned, 3u);
    // A voice planned twice still ends as one entry.
    EXPECT_EQ(memo.size(), 3u);
}

}  // namespace
}  // namespace velmora::project

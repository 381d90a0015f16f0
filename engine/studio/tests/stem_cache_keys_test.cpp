#include "quorvantel/studio/stem_cache_keys.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "stage_rig.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/track/stage_texts.hpp"

namespace quorvantel::studio {
namespace {

namespace fs = std::filesystem;
namespace fx = testing;
using test::StageRig;
using velmora::track::VocalTrackDefinition;

StemCacheKeys keys_of(const StageRig& rig, const std::vector<std::string>& tracks) {
    auto keys = current_stem_cache_keys(rig.project.project_path(), tracks);
    EXPECT_TRUE(keys.has_value()) << keys.error().message;
    return keys.value_or(StemCacheKeys{});
}

std::string failure_of(const StageRig& rig, const std::vector<std::string>& tracks) {
    auto keys = current_stem_cache_keys(rig.project.project_path(), tracks);
    EXPECT_FALSE(keys.has_value());
    return keys ? std::string("<no failure>") : keys.error().message;
}

// Renders the track's stem; answers the key it was filed under.
std::string render_stem(StageRig& rig, const std::string& track) {
    auto stem = rig.engine.chain().ensure_stem(rig.req, track, rig.cancel, rig.sink);
    EXPECT_TRUE(stem.has_value()) << stem.error().message;
    if (!stem) {
        return "";
    }
    auto clip = rig.engine.store().audio(*stem);
    EXPECT_TRUE(clip.has_value());
    return clip ? clip->metadata_ron : "";
}

void ensure_timing(StageRig& rig, const std::string& track) {
    auto timing = rig.engine.chain().ensure_timing(rig.req, track, rig.cancel, rig.sink);
    ASSERT_TRUE(timing.has_value()) << timing.error().message;
}

// Pins `values` as the track's selected F0 and names it in its definition.
void pin(StageRig& rig, const std::string& track, const std::vector<float>& values) {
    const std::array<std::uint64_t, 1> shape{values.size()};
    auto pinned = rig.engine.store().put_f32_cache(
        track, velmora::track::stage::kSelectedF0,
        velmora::store::content_cache_key("test", std::to_string(values.size())), "velmora", true,
        "", shape, values);
    ASSERT_TRUE(pinned.has_value()) << pinned.error().display();
    auto definition = rig.engine.chain().definition(track);
    ASSERT_TRUE(definition.has_value());
    definition->selected_f0_artifact = pinned->artifact_id;
    rig.commit(track, *definition);
}

// A call's outcome as one text: its keys, or its failure.
std::string outcome_at(const fs::path& project, const std::vector<std::string>& tracks) {
    auto keys = current_stem_cache_keys(project, tracks);
    if (!keys) {
        return "failure: " + keys.error().message;
    }
    std::string text;
    for (const auto& [track, key] : *keys) {
        text.append(track).append("=").append(key).append(";");
    }
    return text;
}

// The same over a copy of the project at a path of its own, which nothing
// kept from an earlier call belongs to: the outcome read afresh.
std::string cold_outcome(const StageRig& rig, const std::vector<std::string>& tracks) {
    velmora::test_support::ScratchFolder dir;
    const fs::path copy = dir / "copy.velmora";
    EXPECT_TRUE(rig.engine.store()
                    .connection()
                    .execute(fmt::format("VACUUM INTO '{}'", copy.string()))
                    .has_value());
    return outcome_at(copy, tracks);
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StemKeys, NeverRenderedGivesAnEmptyMap) {
    fx::FixtureOptions options;
    options.tracks = {{"voice-1", fx::two_notes_definition("voice-1", fx::basic_voice())},
                      {"voice-2", fx::two_notes_definition("voice-2", fx::basic_voice())}};
    StageRig rig(options);
    EXPECT_TRUE(keys_of(rig, {"voice-1", "voice-2"}).empty());
    EXPECT_TRUE(keys_of(rig, {}).empty());
}

TEST(StemKeys, EqualTheKeysOfRenderedStems) {
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned F0" : "predicted F0");
        fx::FixtureOptions options;
        options.pin_selected_f0 = pinned;
        StageRig rig(options);
        const std::string stored = render_stem(rig, rig.track());
        ASSERT_EQ(stored.size(), 64u);
        // A repeated id keeps its key; a missing definition is not asked for.
        const StemCacheKeys keys = keys_of(rig, {rig.track(), rig.track()});
        EXPECT_EQ(keys, (StemCacheKeys{{rig.track(), stored}}));
    }
}

TEST(StemKeys, MissingPredictedF0LetsItsKeyStandIn) {
    StageRig rig;
    const std::string stored = render_stem(rig, rig.track());
    ASSERT_TRUE(rig.engine.store()
                    .connection()
                    .execute("DELETE FROM track_cache WHERE stage = 'predicted_f0'")
                    .has_value());
    const StemCacheKeys keys = keys_of(rig, {rig.track()});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_NE(keys.at(rig.track()), stored);
    EXPECT_EQ(keys.at(rig.track()).size(), 64u);
}

TEST(StemKeys, ThreadCountEntersEveryKey) {
    fx::FixtureOptions options;
    options.pin_selected_f0 = false;
    VocalTrackDefinition definition = fx::two_notes_definition("voice-1", fx::basic_voice());
    definition.threads = 2;
    options.tracks = {{"voice-1", definition}};
    StageRig rig(options);
    const std::string two = render_stem(rig, "voice-1");
    // The definition read here is kept for the next call over the project,
    // which must still see the committed change.
    EXPECT_EQ(keys_of(rig, {"voice-1"}), (StemCacheKeys{{"voice-1", two}}));
    definition.threads = 3;
    rig.commit("voice-1", definition);
    // Without the timing under the new key the track has none.
    EXPECT_TRUE(keys_of(rig, {"voice-1"}).empty());
    const std::string three = render_stem(rig, "voice-1");
    EXPECT_NE(two, three);
    EXPECT_EQ(keys_of(rig, {"voice-1"}), (StemCacheKeys{{"voice-1", three}}));
}

TEST(StemKeys, PinnedF0Checks) {
    fx::FixtureOptions options;
    options.pin_selected_f0 = true;
    options.tracks = {{"voice-1", fx::two_notes_definition("voice-1", fx::basic_voice())},
                      {"voice-2", fx::two_notes_definition("voice-2", fx::basic_voice())}};
    StageRig rig(options);
    const std::string other = rig.project.pinned_f0_id();
    ensure_timing(rig, "voice-2");

    // Another track's F0.
    auto definition = rig.engine.chain().definition("voice-2");
    ASSERT_TRUE(definition.has_value());
    definition->selected_f0_artifact = other;
    rig.commit("voice-2", *definition);
    EXPECT_EQ(failure_of(rig, {"voice-2"}),
              fmt::format("F0 artifact `{}` does not belong to voice-2/selected_f0", other));

    // One frame short, then complete but with a negative value (the store
    // refuses to keep a NaN).
    std::vector<float> values = fx::two_notes_f0();
    values.pop_back();
    pin(rig, "voice-2", values);
    const std::string short_id = *rig.engine.chain().definition("voice-2")->selected_f0_artifact;
    EXPECT_EQ(failure_of(rig, {"voice-2"}),
              fmt::format("F0 artifact `{}` has {} frames; expected complete track of {}", short_id,
                          fx::kTwoNotesFrames - 1, fx::kTwoNotesFrames));
    values.push_back(-1.0F);
    pin(rig, "voice-2", values);
    const std::string negative_id = *rig.engine.chain().definition("voice-2")->selected_f0_artifact;
    EXPECT_EQ(failure_of(rig, {"voice-2"}),
              fmt::format("F0 artifact `{}` contains invalid frame data", negative_id));
    // A failure of a later track ends the whole call.
    EXPECT_EQ(failure_of(rig, {"voice-1", "voice-2"}),
              fmt::format("F0 artifact `{}` contains invalid frame data", negative_id));
}

TEST(StemKeys, DefinitionWithoutRowsOrLabels) {
    StageRig rig;
    VocalTrackDefinition old = fx::two_notes_definition(rig.track(), fx::basic_voice());
    old.schema = "velmora.track/v1";
    old.engine_score.reset();
    old.phone_plan.reset();
    old.authored_track.reset();
    old.labels = " \n";
    rig.commit(rig.track(), old);
    // Its timing, as a render under this definition would have stored it.
    auto prepared = rig.engine.chain().definition(rig.track());
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    auto fingerprint = singer_fingerprint(rig.engine.store(), *prepared);
    ASSERT_TRUE(fingerprint.has_value());
    const std::string timing = velmora::stage_keys::timing_key_over(
        *prepared, prepared->engine_score_cache_key(), *fingerprint);
    test::put_text(rig.engine.store(), rig.track(), "timing", timing, "utf8", fx::two_notes_lab());
    EXPECT_EQ(failure_of(rig, {rig.track()}),
              "track definition contains neither engine rows nor legacy labels");
}

TEST(StemKeys, MissingOrOlderProjectIsLeftAsItIs) {
    velmora::test_support::ScratchFolder dir;
    const std::vector<std::string> tracks{"voice-1"};
    for (const std::vector<std::string>& list : {tracks, std::vector<std::string>{}}) {
        auto missing = current_stem_cache_keys(dir / "a/song.velmora", list);
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().code, velmora::studio::FailureCode::Io);
        EXPECT_FALSE(fs::exists(dir / "a"));
    }

    const fs::path old = dir / "old.velmora";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(old.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                               "INSERT INTO metadata VALUES ('schema_version', '2');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string before = read_bytes(old);
    auto refused = current_stem_cache_keys(old, tracks);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "invalid project data: project schema v2 must be migrated before it is read");
    EXPECT_EQ(read_bytes(old), before);
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        entries.push_back(entry.path().filename());
    }
    EXPECT_EQ(entries, std::vector<fs::path>{"old.velmora"});
}

TEST(StemKeys, VoiceFolderWithoutInfoIsNotHashed) {
    velmora::test_support::ScratchFolder dir;
    const fs::path folder = dir / "not-a-voice";
    fs::create_directories(folder);
    std::ofstream(folder / "weights.bin") << "bytes";
    StageRig rig;
    rig.commit(rig.track(), fx::two_notes_definition(rig.track(), folder));
    EXPECT_EQ(failure_of(rig, {rig.track()}),
              fmt::format("voice-model folder `{}` has no info.toml", folder.string()));
    auto hashed = rig.engine.store().connection().prepare("SELECT COUNT(*) FROM singer_file_hash");
    ASSERT_TRUE(hashed.has_value());
    ASSERT_TRUE(hashed->step().value_or(false));
    EXPECT_EQ(hashed->column_i64(0).value_or(-1), 0);
}

// What one call keeps for the next (the definitions read, the frame count
// of their timing) must give way to every change of what the keys are made
// from: after each change the next call over the project, warm, answers what
// a fresh read of a copy of the project answers.
// A definition read once is not read again while its row's digest stays,
// whichever projects are asked over between: its row's text, made unreadable
// with the digest left as it was, changes neither call's outcome.
TEST(StemKeys, KeptDefinitionsOutliveCallsOverOtherProjects) {
    const std::string track = "voice-1";
    const std::vector<std::string> tracks{track};
    StageRig rig(StageRig::unpinned());
    const std::string stored = render_stem(rig, track);
    const fs::path project = rig.project.project_path();
    auto stage_rows = [&] {
        auto rows = current_stage_cache_keys(project, tracks);
        return rows.has_value() ? rows->size() : std::size_t{0};
    };
    const std::string before = outcome_at(project, tracks);
    ASSERT_EQ(before, track + "=" + stored + ";");
    const std::size_t rows_before = stage_rows();
    ASSERT_GT(rows_before, 0U);
    ASSERT_TRUE(rig.engine.store()
                    .connection()
                    .execute("UPDATE track_def SET ron = '(gain: @)'")
                    .has_value());
    // The same track of a copy of the project, read afresh: unreadable.
    EXPECT_TRUE(cold_outcome(rig, tracks).starts_with("failure: "));
    EXPECT_EQ(outcome_at(project, tracks), before);
    EXPECT_EQ(stage_rows(), rows_before);
}

TEST(StemKeys, KeptStateFollowsEveryChange) {
    const std::string track = "voice-1";
    auto keys_text = [&](const std::string& key) { return track + "=" + key + ";"; };
    auto voice_file = [&](StageRig& rig) {
        return fs::path(rig.engine.chain().definition(track)->model_path) / "info.toml";
    };
    struct Case {
        std::string name;
        bool pinned;
        // Changes the project (or its voice folder) after a first call.
        std::function<void(StageRig&)> change;
        // Checks the warm call's outcome against the one before the change.
        std::function<void(StageRig&, const std::string& before, const std::string& warm)> check;
    };
    const std::vector<Case> cases{
        {"definition edited, timing still cached", false,
         [&](StageRig& rig) {
             auto definition = rig.engine.chain().definition(track);
             ASSERT_TRUE(definition.has_value());
             definition->pitch_seed = 5;
             rig.commit(track, *definition);
         },
         // The predicted F0 of the new seed is not stored: P stands in.
         [&](StageRig&, const std::string& before, const std::string& warm) {
             EXPECT_NE(warm, before);
             EXPECT_EQ(warm.size(), before.size());
         }},
        {"timing rendered again, one frame longer", true,
         [&](StageRig& rig) {
             // The stored labels with the last one ending 10 ms later.
             auto query = rig.engine.store().connection().prepare(
                 "SELECT cache_key, CAST(payload AS TEXT) FROM track_cache "
                 "WHERE stage = 'timing'");
             ASSERT_TRUE(query.has_value());
             ASSERT_TRUE(query->step().value_or(false));
             const std::string key = query->column_text(0).value_or("");
             std::string lab = query->column_text(1).value_or("");
             const std::string end = fmt::format(" {} ", fx::kTwoNotesFrames * 100'000);
             const std::size_t last = lab.rfind(end);
             ASSERT_NE(last, std::string::npos);
             lab.replace(last, end.size(),
                         fmt::format(" {} ", (fx::kTwoNotesFrames + 1) * 100'000));
             query->reset();
             test::put_text(rig.engine.store(), track, "timing", key, "utf8", lab);
         },
         [&](StageRig& rig, const std::string&, const std::string& warm) {
             EXPECT_EQ(warm, fmt::format("failure: F0 artifact `{}` has {} frames; expected "
                                         "complete track of {}",
                                         rig.project.pinned_f0_id(), fx::kTwoNotesFrames,
                                         fx::kTwoNotesFrames + 1));
         }},
        {"voice file rewritten", false,
         [&](StageRig& rig) { std::ofstream(voice_file(rig), std::ios::app) << "\n"; },
         // No timing is cached under the new fingerprint's key yet.
         [&](StageRig&, const std::string&, const std::string& warm) { EXPECT_EQ(warm, ""); }},
        {"voice file touched, same bytes", false,
         [&](StageRig& rig) {
             const fs::path file = voice_file(rig);
             fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
         },
         [&](StageRig&, const std::string& before, const std::string& warm) {
             EXPECT_EQ(warm, before);
         }},
        {"the same track of another project asked for between", false,
         [&](StageRig&) {
             fx::FixtureOptions options = StageRig::unpinned();
             VocalTrackDefinition other = fx::two_notes_definition(track, fx::basic_voice());
             other.threads = 2;
             options.tracks = {{track, other}};
             StageRig another(options);
             const std::string stored = render_stem(another, track);
             EXPECT_EQ(outcome_at(another.project.project_path(), {track}), keys_text(stored));
         },
         [&](StageRig&, const std::string& before, const std::string& warm) {
             EXPECT_EQ(warm, before);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::test_support::ScratchFolder dir;
        // A voice folder of the case's own, since cases change it.
        const fs::path voice = dir / "voice";
        fs::copy(fx::basic_voice(), voice, fs::copy_options::recursive);
        fx::FixtureOptions options;
        options.pin_selected_f0 = c.pinned;
        options.tracks = {{track, fx::two_notes_definition(track, voice)}};
        StageRig rig(options);
        const std::string stored = render_stem(rig, track);
        const std::string before = outcome_at(rig.project.project_path(), {track});
        ASSERT_EQ(before, keys_text(stored));
        c.change(rig);
        const std::string warm = outcome_at(rig.project.project_path(), {track});
        c.check(rig, before, warm);
        EXPECT_EQ(warm, cold_outcome(rig, {track}));
    }
}

}  // namespace
}  // namespace quorvantel::studio

// The "Bake stems" job through the built engine: a two-voice song with
// lyrics on the basic test voice, planned with the test language module,
// baked cold, again from the cache, and again with the stems it held.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job_harness.hpp"
#include "preview_fixture.hpp"
#include "quorvantel/studio/stem_cache_keys.hpp"
#include "velmora/diagnostics/parsed_log_line.hpp"
#include "velmora/engine/engine_child.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/score/document.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/track/definition.hpp"
#include "velmora/track/definition_memo.hpp"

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

    IoResult bake(std::vector<HeldStem> held = {}, std::size_t threads = 1) {
        BakeStems job;
        job.project_path = project;
        job.track_ids = tracks;
        job.active_track = "voice-1";
        job.settings = project::VocalRenderSettings::cpu(threads);
        job.runtime_library = runtime_library();
        job.document = document;
        job.held = std::move(held);
        job.named_rows = named_rows;
        IoResult result = harness.run(std::move(job));
        if (const auto* baked = std::get_if<StemsBaked>(&result)) {
            named_rows = baked->named_rows;
        }
        return result;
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
    // What the last bake answered its definitions name, handed to the next
    // bake as the editor does.
    std::vector<store::CacheRowKey> named_rows;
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

// An edit of one voice costs one reading of that voice's new text: the save
// compares with the committed text by the reading the bake before made, the
// bake reads the new text once, and the cache eviction after it takes that
// reading; the unchanged voice's text is read by nobody.
TEST_F(BakeJobReal, AnEditedVoiceTextIsParsedOnceBySaveBakeAndEviction) {
    track::DefinitionMemo& memo = track::DefinitionMemo::shared();
    memo.clear();
    const IoResult first = bake();
    const auto* cold = std::get_if<StemsBaked>(&first);
    ASSERT_NE(cold, nullptr) << testing::failed_text(first);
    // The two committed texts, each parsed once; the score's text, which
    // is no voice's, is never taken for one.
    EXPECT_EQ(memo.counts().parsed, 2u);
    EXPECT_EQ(memo.counts().unread, 0u);

    score::ScoreDocument changed = *document;
    for (score::Note& note : changed.notes) {
        if (note.channel.value == 1) {
            note.midi = static_cast<std::uint8_t>(note.midi + 2);
        }
    }
    document = std::make_shared<const score::ScoreDocument>(std::move(changed));
    const track::DefinitionMemo::Counts before = memo.counts();
    const IoResult second = bake(cold->held);
    const auto* edited = std::get_if<StemsBaked>(&second);
    ASSERT_NE(edited, nullptr) << testing::failed_text(second);
    const track::DefinitionMemo::Counts after = memo.counts();
    EXPECT_EQ(after.parsed - before.parsed, 1u);
    EXPECT_EQ(after.unread, before.unread);
    // Voice 2's committed text in the save, its new one in the eviction, and
    // voice 1's own text in the save.
    EXPECT_GE(after.reused - before.reused, 3u);

    auto store = store::ProjectStore::open_existing(project);
    ASSERT_TRUE(store) << store.error().display();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        auto row = store->track_definition(tracks[i]);
        ASSERT_TRUE(row) << row.error().display();
        const auto kept = memo.find(project, row->definition_hash);
        ASSERT_NE(kept, nullptr) << tracks[i];
        EXPECT_EQ(*kept, track::VocalTrackDefinition::from_ron_str(row->ron).value());
        EXPECT_EQ(*edited->held[i].definition, *kept);
    }
    EXPECT_TRUE(stems_current());
}

// Every render-cache and audio row of the project, every column but the
// rows' own numbers and times, in a fixed order.
std::vector<std::string> stored_rows(const fs::path& project) {
    auto store = store::ProjectStore::open_existing(project);
    EXPECT_TRUE(store) << store.error().display();
    std::vector<std::string> rows;
    for (const char* sql :
         {"SELECT track_id || '|' || stage || '|' || cache_key || '|' || artifact_id || '|' || "
          "origin || '|' || pinned || '|' || codec || '|' || provenance_ron || '|' || "
          "hex(payload) FROM track_cache ORDER BY track_id, stage, cache_key",
          "SELECT audio_id || '|' || track_id || '|' || role || '|' || sample_rate || '|' || "
          "channels || '|' || frames || '|' || metadata_ron || '|' || hex(flac) FROM audio_track "
          "ORDER BY track_id, role, metadata_ron, audio_id"}) {
        auto query = store->connection().prepare(sql);
        EXPECT_TRUE(query) << sql;
        while (query && query->step().value_or(false)) {
            rows.push_back(query->column_text(0).value_or("?"));
        }
    }
    return rows;
}

// The bake asks for every voice's stem in one request, which the engine
// renders side by side (two voices of two threads each on one voice folder
// and seed: each voice's work on its own thread, each prediction on a pitch
// section of its own), as it renders a mix's voices: either stores what
// asking for each voice's stem in turn stores on a project of the same song,
// every render-cache and stem row byte for byte, and the bake hands back
// those stems; without guest layers neither way names a selected F0.
TEST_F(BakeJobReal, AllVoicesAtOnceStoreWhatEachStemAloneStores) {
    const IoResult result = bake({}, 2);
    const auto* baked = std::get_if<StemsBaked>(&result);
    ASSERT_NE(baked, nullptr) << testing::failed_text(result);
    EXPECT_FALSE(baked->f0);
    harness.engine.reset();

    // The requests on an engine of its own over another project given the
    // same song by a bake of no voice; its rows but the mix's.
    const auto rows_after = [&](const fs::path& other,
                                const std::vector<studio::RequestKind>& kinds) {
        testing::JobHarness lane;
        lane.services.launch = harness.services.launch;
        BakeStems save;
        save.project_path = other;
        save.active_track = "voice-1";
        save.settings = project::VocalRenderSettings::cpu(2);
        save.runtime_library = runtime_library();
        save.document = document;
        const IoResult saved = lane.run(std::move(save));
        EXPECT_TRUE(std::holds_alternative<StemsBaked>(saved)) << testing::failed_text(saved);
        auto opened = store::ProjectStore::open_existing(other);
        EXPECT_TRUE(opened) << opened.error().display();
        const std::uint64_t revision = opened ? opened->revision().value_or(0) : 0;
        for (const studio::RequestKind& kind : kinds) {
            auto events = lane.engine->request_streaming(
                revision, kind, [] { return engine::CancelLevel::None; },
                [](const studio::Event&) {}, [](const diagnostics::ParsedLogLine&) {});
            EXPECT_TRUE(events) << events.error().display();
        }
        lane.engine.reset();
        std::vector<std::string> rows = stored_rows(other);
        std::erase_if(rows, [](const std::string& row) {
            return row.find("|__mix__|") != std::string::npos;
        });
        return rows;
    };
    std::vector<studio::RequestKind> one_at_a_time;
    one_at_a_time.reserve(tracks.size());
    for (const std::string& track : tracks) {
        one_at_a_time.emplace_back(studio::RequestKind::EnsureStage{track, studio::Stage::Stem});
    }
    const std::vector<std::string> alone =
        rows_after(data / "alone" / "song.velmora", one_at_a_time);
    const std::vector<std::string> mixed =
        rows_after(data / "mixed" / "song.velmora",
                   {studio::RequestKind::EnsureStage{"", studio::Stage::Mix}});

    const std::vector<std::string> rows = stored_rows(project);
    EXPECT_EQ(
        std::ranges::count_if(
            rows, [](const std::string& row) { return row.find("|stem|") != std::string::npos; }),
        2);
    // Compared row by row, so that a failure names the rows that differ.
    ASSERT_EQ(rows.size(), alone.size());
    ASSERT_EQ(mixed.size(), alone.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i] == alone[i])
            << "bake: " << rows[i].substr(0, 120) << "\nalone: " << alone[i].substr(0, 120);
        EXPECT_TRUE(mixed[i] == alone[i])
            << "mix: " << mixed[i].substr(0, 120) << "\nalone: " << alone[i].substr(0, 120);
    }
    auto store = store::ProjectStore::open_existing(project);
    ASSERT_TRUE(store) << store.error().display();
    for (std::size_t i = 0; i < 2; ++i) {
        auto stored = store->audio(baked->held[i].audio_id);
        ASSERT_TRUE(stored) << stored.error().display();
        EXPECT_EQ(*baked->stems[i].samples, stored->samples);
    }
}

// The workspace file's bytes, its write-ahead log included.
std::uintmax_t size_on_disk(const fs::path& project) {
    std::uintmax_t size = 0;
    for (const char* suffix : {"", "-wal"}) {
        std::error_code ec;
        const std::uintmax_t part = fs::file_size(project.string() + suffix, ec);
        size += ec ? 0 : part;
    }
    return size;
}

// One number a statement answers on the project.
std::int64_t count_of(const fs::path& project, const std::string& sql) {
    auto store = store::ProjectStore::open_existing(project);
    EXPECT_TRUE(store) << store.error().display();
    auto query = store->connection().prepare(sql);
    EXPECT_TRUE(query) << sql;
    return query && query->step().value_or(false) ? query->column_i64(0).value_or(-1) : -1;
}

// A song of one voice per entry of `lengths`, each of that many eighth
// notes of its own pitches, all on the test voice.
score::ScoreDocument long_voices(const score::ScoreDocument& base,
                                 std::initializer_list<std::int64_t> lengths) {
    score::ScoreDocument song = base;
    song.notes.clear();
    constexpr std::array<const char*, 4> kLyrics{"la", "li", "ma", "mi"};
    std::uint8_t channel = 0;
    for (const std::int64_t length : lengths) {
        if (channel > 0) {
            song.cast_mut(score::MidiChannel{channel}) = song.cast_mut(score::MidiChannel{0});
        }
        for (std::int64_t i = 0; i < length; ++i) {
            const auto added = song.add_note_on_channel(
                i * 240, (i + 1) * 240,
                static_cast<std::uint8_t>(55 + (i * 5 + std::int64_t{channel} * 3) % 12),
                score::MidiChannel{channel});
            EXPECT_TRUE(added);
            if (added) {
                song.note(*added)->lyric = kLyrics[static_cast<std::size_t>(i + channel) % 4];
            }
        }
        ++channel;
    }
    return song;
}

// Whether no progress report since the last look names a cache miss; with
// `stem` false, but the stem's (the vocoder's), whose clip is kept one per
// voice.
bool all_hits(testing::JobHarness& harness, bool stem = true) {
    bool hits = true;
    for (const IoProgress& progress : harness.progress()) {
        if (progress.message.find("cache miss") != std::string::npos &&
            (stem || progress.message.find("vocoder") == std::string::npos)) {
            ADD_FAILURE() << progress.message;
            hits = false;
        }
    }
    return hits;
}

// A long session: twenty times one note of one of four voices of a hundred
// notes gets a pitch it never had and the editor bakes, handing each bake
// the stems the one before answered with. Every bake saves a whole snapshot
// and stores the changed voice's stem and stages anew; what they superseded
// goes, so the workspace holds three snapshots at most, one stem per voice
// and the render-cache rows of the current and the previous definitions, and
// stays near its size after the first bake; a bake after one Undo finds
// every render-cache stage cached, and the next bake and a bake after the
// workspace's compaction find every stage cached.
TEST_F(BakeJobReal, ASessionOfEditsAndBakesKeepsTheWorkspaceNearItsFirstSize) {
    score::ScoreDocument song = long_voices(*document, {100, 100, 100, 100});
    tracks = {"voice-1", "voice-2", "voice-3", "voice-4"};
    document = std::make_shared<const score::ScoreDocument>(song);

    const auto bake_held = [&](std::vector<HeldStem> held) -> std::vector<HeldStem> {
        const IoResult result = bake(std::move(held));
        const auto* baked = std::get_if<StemsBaked>(&result);
        EXPECT_NE(baked, nullptr) << testing::failed_text(result);
        return baked != nullptr ? baked->held : std::vector<HeldStem>{};
    };
    const auto stems_of = [&](const std::string& track) {
        return count_of(project,
                        "SELECT count(*) FROM audio_track WHERE role = 'stem' AND "
                        "track_id = '" +
                            track + "'");
    };
    std::vector<HeldStem> held = bake_held({});
    ASSERT_EQ(held.size(), 4u);
    const std::uintmax_t first_size = size_on_disk(project);
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        const std::uint8_t channel = static_cast<std::uint8_t>(cycle % 4);
        const auto note = std::ranges::find_if(
            song.notes, [&](const score::Note& n) { return n.channel.value == channel; });
        ASSERT_NE(note, song.notes.end());
        note->midi = static_cast<std::uint8_t>(note->midi + 1);
        document = std::make_shared<const score::ScoreDocument>(song);
        held = bake_held(std::move(held));
        ASSERT_EQ(held.size(), 4u);
        EXPECT_LE(count_of(project, "SELECT count(*) FROM project_snapshot"), 3);
        for (const std::string& track : tracks) {
            EXPECT_EQ(stems_of(track), 1) << track;
        }
        const std::uintmax_t size = size_on_disk(project);
        EXPECT_LE(size, first_size * 3 / 2) << "first " << first_size << ", now " << size;
    }
    std::printf("workspace after the first bake %ju bytes, after 20 cycles %ju bytes\n", first_size,
                size_on_disk(project));
    // One Undo of the last edit gives the definition of the bake before,
    // and the next bake finds every stage of the render cache cached (the
    // stem is sung again from the cached mel).
    const std::uint8_t last = 19 % 4;
    const auto undone = std::ranges::find_if(
        song.notes, [&](const score::Note& n) { return n.channel.value == last; });
    ASSERT_NE(undone, song.notes.end());
    undone->midi = static_cast<std::uint8_t>(undone->midi - 1);
    document = std::make_shared<const score::ScoreDocument>(song);
    (void)harness.progress();
    held = bake_held(std::move(held));
    EXPECT_TRUE(all_hits(harness, false));
    held = bake_held(std::move(held));
    EXPECT_TRUE(all_hits(harness));
    EXPECT_TRUE(stems_current());

    // A newer stem of voice 1 under a key that is not current: the compaction
    // keeps it (the newest) and the current one, and the bake still hits.
    {
        auto store = store::ProjectStore::open(project);
        ASSERT_TRUE(store) << store.error().display();
        ASSERT_TRUE(store->put_audio("voice-1", store::AudioRole::Stem, 48000, 1,
                                     std::string(64, '0'), std::vector<float>(480, 0.0F)));
    }
    const IoResult compacted =
        harness.run(CompactProject{project, compact_keep_rows, std::nullopt, {}});
    ASSERT_TRUE(std::holds_alternative<ProjectCompacted>(compacted))
        << testing::failed_text(compacted);
    EXPECT_EQ(stems_of("voice-1"), 2);
    EXPECT_LE(count_of(project, "SELECT count(*) FROM project_snapshot"), 2);
    (void)harness.progress();
    held = bake_held(std::move(held));
    bool loading = false;
    for (const IoProgress& progress : harness.progress()) {
        EXPECT_EQ(progress.message.find("cache miss"), std::string::npos) << progress.message;
        loading = loading || progress.message == "Loading audition audio";
    }
    EXPECT_TRUE(loading);
    EXPECT_EQ(stems_of("voice-1"), 2);

    // "Compact project cache" with a saved project: the workspace keeps what
    // its definitions and the last bake's name, and gives its pages back.
    // A row no definition names, as a preview of an edit since leaves.
    const std::vector<std::uint8_t> stale_payload(4096, 7);
    {
        auto store = store::ProjectStore::open_existing(project);
        ASSERT_TRUE(store) << store.error().display();
        ASSERT_TRUE(store->put_cache(store::NewCacheArtifact{
            "voice-1", "timing", "stale", "velmora_preview", "utf8", "()", stale_payload, false}));
    }
    const fs::path saved = data / "saved.velmora";
    ASSERT_TRUE(project::save_with_settings(saved, song, project::VocalRenderSettings::cpu(1)));
    const IoResult both =
        harness.run(CompactProject{saved, compact_keep_rows, project, named_rows});
    const auto* compaction = std::get_if<ProjectCompacted>(&both);
    ASSERT_NE(compaction, nullptr) << testing::failed_text(both);
    ASSERT_TRUE(compaction->workspace);
    EXPECT_EQ(compaction->workspace->rows_evicted, 1u);
    EXPECT_LE(compaction->workspace->size_after, compaction->workspace->size_before);
    EXPECT_EQ(count_of(project, "SELECT count(*) FROM track_cache WHERE cache_key = 'stale'"), 0);
    (void)harness.progress();
    held = bake_held(std::move(held));
    EXPECT_TRUE(all_hits(harness));
}

// The voices of a bake render side by side, and the progress of each
// reaches the task as it renders: three voices, the first three times as
// long as the others, on three threads; the overall fraction rises at
// least once on a report of each voice while the first still renders
// (before its last report), and the reports name the voice they are of.
TEST_F(BakeJobReal, EveryVoiceReportsItsProgressWhileTheVoicesRender) {
    document = std::make_shared<const score::ScoreDocument>(long_voices(*document, {90, 30, 30}));
    tracks = {"voice-1", "voice-2", "voice-3"};
    const IoResult result = bake({}, 3);
    ASSERT_TRUE(std::holds_alternative<StemsBaked>(result)) << testing::failed_text(result);

    // The fraction each report of the stems' rendering carried, and which
    // voice it names.
    struct Report {
        std::optional<std::size_t> voice;
        float fraction = 0.0F;
    };
    std::vector<Report> reports;
    for (const IoProgress& progress : harness.progress()) {
        if (progress.log || progress.message.empty()) {
            continue;
        }
        if (progress.message == "Loading audition audio") {
            break;  // the stems are rendered: the keep-alive's reports follow
        }
        Report report{std::nullopt, progress.fraction};
        for (std::size_t v = 0; v < tracks.size(); ++v) {
            if ((progress.message + " ").find(tracks[v] + " ") != std::string::npos) {
                report.voice = v;
            }
        }
        reports.push_back(report);
    }
    std::optional<std::size_t> last_of_first;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (reports[i].voice == 0U) {
            last_of_first = i;
        }
    }
    ASSERT_TRUE(last_of_first);
    std::vector<std::size_t> rises(tracks.size(), 0);
    for (std::size_t i = 1; i < *last_of_first; ++i) {
        if (reports[i].voice && reports[i].fraction > reports[i - 1].fraction) {
            ++rises[*reports[i].voice];
        }
    }
    for (std::size_t v = 0; v < tracks.size(); ++v) {
        EXPECT_GE(rises[v], 1U) << tracks[v];
    }
    // Never down, never done before the result.
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].fraction, reports[i - 1].fraction) << i;
        EXPECT_LT(reports[i].fraction, 1.0F) << i;
    }
}

}  // namespace
}  // namespace velmora::workers

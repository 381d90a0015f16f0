#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quorvantel/studio/stages.hpp"
#include "stage_rig.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/track/definition_memo.hpp"

namespace quorvantel::studio {
namespace {

using namespace velmora::stage_keys;

namespace fs = std::filesystem;
namespace fx = testing;
namespace vs = velmora::studio;
using test::one_begins_the_other;
using test::split_trace;
using test::SplitTrace;
using test::StageRig;
using test::Trace;
using velmora::studio::FailureCode;
using velmora::track::VocalTrackDefinition;

// The events that frame the per-track work, and the mix's own.
Trace framing(const Trace& trace) {
    Trace out;
    for (const std::string& line : trace) {
        if (line.starts_with("track ") || line.starts_with("ready ") ||
            line.find(" mix") != std::string::npos) {
            out.push_back(line);
        }
    }
    return out;
}

fx::FixtureOptions two_tracks(float muted_gain) {
    fx::FixtureOptions options;
    options.pin_selected_f0 = false;
    options.tracks.push_back({"voice-1", fx::two_notes_definition("voice-1", fx::basic_voice())});
    VocalTrackDefinition muted = fx::two_notes_definition("voice-2", fx::basic_voice());
    muted.mute = true;
    muted.gain = muted_gain;
    options.tracks.push_back({"voice-2", muted});
    return options;
}

TEST(studio_mix, NoVocalTracksAndUnreadableRows) {
    StudioEngine engine(test::memory_store());
    auto score_row = fx::fixture_score_ron(fx::basic_voice());
    ASSERT_TRUE(score_row.has_value());
    ASSERT_TRUE(engine.store().put_track_definition("__score__", 1, *score_row));
    test::RecordingSink recorder;
    progress::CancellationToken cancel;

    auto mix = engine.chain().ensure_mix(test::request(), cancel, recorder.sink());
    ASSERT_TRUE(mix.has_value()) << mix.error().message;
    EXPECT_EQ(test::describe_all(recorder.events),
              (Trace{"track __mix__ 0/0", "progress mix 0", "miss mix", "progress mix 1"}));
    for (const vs::Event& event : recorder.events) {
        if (const auto* cache = event.kind.get_if<vs::EventKind::Cache>()) {
            EXPECT_EQ(cache->track_id, "__mix__");
            EXPECT_EQ(cache->cache_key, hash_parts({"mix"}));
        }
    }
    auto clip = engine.store().audio(*mix);
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->track_id, "__mix__");
    EXPECT_EQ(clip->channels, 2u);
    EXPECT_EQ(clip->sample_rate, 48000u);
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_EQ(clip->metadata_ron, hash_parts({"mix"}));

    // A vocal row that does not read fails the mix, named, before anything
    // is sent; the score row is left out quietly.
    ASSERT_TRUE(engine.store().put_track_definition("voice-9", 1, "(schema: \"velmora.track/v2\""));
    recorder.events.clear();
    auto refused = engine.chain().ensure_mix(test::request(), cancel, recorder.sink());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, FailureCode::InvalidProject);
    EXPECT_FALSE(refused.error().retryable);
    EXPECT_TRUE(refused.error().message.starts_with(
        "mix: the definition of track `voice-9` does not parse: "))
        << refused.error().message;
    EXPECT_TRUE(recorder.events.empty());
}

TEST(studio_mix, KeyFloatTexts) {
    struct Case {
        float value;
        const char* text;
    };
    const std::vector<Case> cases{
        {1.0F, "1"},
        {0.75F, "0.75"},
        {-0.5F, "-0.5"},
        {0.0000001F, "0.0000001"},
        {-0.0F, "-0"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MixEntry entry{.track_id = "voice-1", .stem_audio_id = "audio", .stem_key = "stem-key"};
        entry.gain = c.value;
        entry.pan = c.value;
        entry.solo = true;
        EXPECT_EQ(mix_key(std::span<const MixEntry>(&entry, 1)),
                  hash_parts({"mix", "voice-1", "stem-key", c.text, c.text, "false", "true"}));
    }
}

TEST(studio_mix, MutedTrackGainChangesTheKey) {
    StageRig rig(two_tracks(1.0F));
    auto first = rig.engine.chain().ensure_mix(rig.req, rig.cancel, rig.sink);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    const Trace cold = rig.take_trace();
    EXPECT_EQ(framing(cold),
              (Trace{"track voice-1 0/2", "ready voice-1 selected_f0", "track voice-2 1/2",
                     "ready voice-2 selected_f0", "track __mix__ 2/2", "progress mix 0", "miss mix",
                     "progress mix 1"}));
    // The muted track is rendered all the same.
    EXPECT_EQ(std::count(cold.begin(), cold.end(), "miss stem"), 2);

    auto again = rig.engine.chain().ensure_mix(rig.req, rig.cancel, rig.sink);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(*again, *first);
    const Trace warm = rig.take_trace();
    EXPECT_EQ(std::count(warm.begin(), warm.end(), "hit mix"), 1);
    EXPECT_EQ(std::count_if(warm.begin(), warm.end(),
                            [](const std::string& e) { return e.starts_with("miss"); }),
              0);

    VocalTrackDefinition louder = fx::two_notes_definition("voice-2", fx::basic_voice());
    louder.mute = true;
    louder.gain = 0.5F;
    rig.commit("voice-2", louder);
    auto changed = rig.engine.chain().ensure_mix(rig.req, rig.cancel, rig.sink);
    ASSERT_TRUE(changed.has_value()) << changed.error().message;
    EXPECT_NE(*changed, *first);
    const Trace recomputed = rig.take_trace();
    EXPECT_EQ(std::count(recomputed.begin(), recomputed.end(), "miss mix"), 1);
    EXPECT_EQ(std::count(recomputed.begin(), recomputed.end(), "miss stem"), 0);
    auto a = rig.engine.store().audio(*first);
    auto b = rig.engine.store().audio(*changed);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(a->samples, b->samples);  // the muted track is not heard either way
}

// A mix reads each changed track's text once: its stages take the reading
// the mix made when it looked at the tracks' thread counts.
TEST(studio_mix, EachTrackTextIsReadOnce) {
    StageRig rig(two_tracks(1.0F));
    velmora::track::DefinitionMemo& memo = velmora::track::DefinitionMemo::shared();
    memo.clear();
    auto mixed = rig.engine.chain().ensure_mix(rig.req, rig.cancel, rig.sink);
    ASSERT_TRUE(mixed.has_value()) << mixed.error().message;
    EXPECT_EQ(memo.counts().parsed, 2u);
    EXPECT_EQ(memo.counts().reused, 2u);
}

// The mixer's result goes to the store unchanged; the store keeps audio as
// 16-bit FLAC, so what it gives back is held at its full scale.
TEST(studio_mix, MixAboveFullScaleIsLoggedAndStored) {
    VocalTrackDefinition left = fx::two_notes_definition("voice-1", fx::basic_voice());
    left.pan = -1.0F;  // left factor exactly the gain, right factor 0
    left.gain = 2.6F;
    fx::FixtureOptions options;
    options.pin_selected_f0 = false;
    options.tracks.push_back({"voice-1", left});
    StageRig rig(std::move(options));

    // A stem filed under the track's stem key ahead of the render: one
    // sample of 0.5 (exact in 16 bits), mixed to 0.5 x 2.6 = 1.3 on the left.
    auto selected =
        rig.engine.chain().ensure_selected_f0(rig.req, rig.track(), rig.cancel, rig.sink);
    ASSERT_TRUE(selected.has_value()) << selected.error().message;
    const std::string stem_key = rig.keys(rig.track()).stem;
    std::vector<float> stem(fx::kTwoNotesFrames * 480, 0.0F);
    stem[1000] = 0.5F;
    ASSERT_TRUE(rig.engine.store().put_audio(rig.track(), kStemRole, 48000, 1, stem_key, stem));
    test::captured_log().clear();

    auto mix = rig.engine.chain().ensure_mix(rig.req, rig.cancel, rig.sink);
    ASSERT_TRUE(mix.has_value()) << mix.error().message;
    const auto logged = test::take_events("studio mix exceeds full scale");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(*logged[0].find("level")->as_string(), "INFO");
    EXPECT_EQ(static_cast<float>(*logged[0].find("fields")->find("peak")->get_if<double>()), 1.3F);
    auto clip = rig.engine.store().audio(*mix);
    ASSERT_TRUE(clip.has_value());
    ASSERT_EQ(clip->samples.size(), stem.size() * 2);
    EXPECT_EQ(clip->samples[2000], 32767.0F / 32768.0F);
    EXPECT_EQ(clip->samples[2001], 0.0F);
}

// A voice named relative to the program ("models/..." beside the
// executable, not beside the working folder): the mix keys its stems on the
// folder the stem stage resolved and rendered with.
TEST(studio_mix, RelativeModelPathUsesTheResolvedFolder) {
    auto exe = velmora::base::executable_path();
    ASSERT_TRUE(exe.has_value());
    const std::string relative = "models/studio-mix-" + std::to_string(::getpid());
    const fs::path beside = exe->parent_path() / relative;
    fs::create_directories(beside.parent_path());
    fs::copy(fx::basic_voice(), beside, fs::copy_options::recursive);
    struct Cleanup {
        fs::path folder;
        fs::path cwd = fs::current_path();
        ~Cleanup() {
            fs::current_path(cwd);
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } cleanup{beside};

    VocalTrackDefinition stored = fx::two_notes_definition("voice-1", fx::basic_voice());
    stored.model_path = relative;
    fx::FixtureOptions options;
    options.pin_selected_f0 = false;
    options.tracks.push_back({"voice-1", stored});
    StageRig rig(std::move(options));
    fs::current_path(rig.project.folder());

    auto first = rig.engine.chain().ensure_mix(rig.req, rig.cancel, rig.sink);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    rig.take_trace();
    auto second = rig.engine.chain().ensure_mix(rig.req, rig.cancel, rig.sink);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_EQ(*second, *first);
    const Trace warm = rig.take_trace();
    EXPECT_EQ(std::count(warm.begin(), warm.end(), "hit mix"), 1);

    const StageRig::Keys keys = rig.keys("voice-1");
    EXPECT_EQ(fs::path(keys.definition.model_path), beside);
    auto stem = rig.engine.store().find_audio("voice-1", kStemRole, keys.stem);
    ASSERT_TRUE(stem.has_value() && stem->has_value());
    const MixEntry entry = MixEntry::of("voice-1", keys.definition, **stem, keys.stem);
    auto clip = rig.engine.store().audio(*first);
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->metadata_ron, mix_key(std::span<const MixEntry>(&entry, 1)));
}

// The project file's render cache and audio rows, every column, in a fixed
// order: what a render left in the store.
std::vector<std::string> stored_rows(const fs::path& project) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(project.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    for (const char* query :
         {"SELECT track_id, stage, cache_key, artifact_id, origin, pinned, codec, provenance_ron, "
          "hex(payload) FROM track_cache ORDER BY track_id, stage, cache_key",
          "SELECT audio_id, track_id, role, sample_rate, channels, frames, metadata_ron, hex(flac) "
          "FROM audio_track ORDER BY track_id, role, metadata_ron, audio_id"}) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, query, -1, &statement, nullptr), SQLITE_OK);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const unsigned char* text = sqlite3_column_text(statement, c);
                row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
                row += '|';
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// Tracks rendered side by side leave what rendering them one after another
// leaves: the same stems, artifacts and mix, byte for byte, the same events
// carrying results in the same order, and each track's same progress in the
// same order, however the tracks' progress interleaves, model metrics aside
// (with the sections resident;
// without, only the loads of sections differ, a transient one serving every
// track that borrows it meanwhile). Four tracks at once leave each one of
// the definitions' four threads: the sections the mix loads for itself run
// on the tracks' own threads, where one at a time they run four threads,
// bit for bit alike on the realistic voice too (whose networks give other
// bits on another thread count), where a track of one thread keeps a
// section of its own; resident sections serve as they are, and nothing more
// is loaded beside them. A failing track, a sink that fails or a cancelled
// job ends the mix alike: the results and the progress of the tracks up to
// the failing one as one after another; a failing sink stops either way
// within the same results and each track's same progress, failing the mix
// with its own failure.
TEST(studio_mix, TracksSideBySideMatchOneAtATime) {
    constexpr std::size_t kTracks = 4;
    struct Case {
        const char* name;
        bool resident;                       // every section kept resident first
        std::optional<std::size_t> failing;  // this track names a missing F0
        std::optional<std::size_t> sink_fails_at;
        bool cancelled = false;  // the job is cancelled before the mix
        bool realistic = false;  // on the realistic voice, the first track on one thread
    };
    const std::vector<Case> cases{
        {"transient sections", false, std::nullopt, std::nullopt},
        {"transient sections, realistic voice", false, std::nullopt, std::nullopt, false, true},
        {"resident sections", true, std::nullopt, std::nullopt},
        {"a failing track", true, 2, std::nullopt},
        {"a failing sink", true, std::nullopt, 60},
        {"a cancelled job", true, std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto options = [&] {
            fx::FixtureOptions made;
            made.pin_selected_f0 = false;
            for (std::size_t i = 0; i < kTracks; ++i) {
                const std::string id = fmt::format("voice-{}", i + 1);
                VocalTrackDefinition definition = fx::two_notes_definition(
                    id, c.realistic ? fx::realistic_voice() : fx::basic_voice());
                definition.threads = c.realistic && i == 0 ? 1 : kTracks;
                definition.pitch_seed = static_cast<std::uint32_t>(11 * i);
                definition.gain = 0.5F + 0.25F * static_cast<float>(i);
                definition.pan = -0.6F + 0.4F * static_cast<float>(i);
                if (c.failing == i) {
                    definition.selected_f0_artifact = std::string(64, 'a');
                }
                made.tracks.push_back({id, std::move(definition)});
            }
            return made;
        };
        struct Render {
            std::expected<std::string, StudioFailure> mix;
            Trace trace;
            SplitTrace split;
            std::vector<std::string> rows;
            // Whether the sections the mix loaded itself run on their callers.
            std::set<bool> on_caller;
        };
        const auto render = [&](std::size_t at_once) -> Render {
            std::optional<std::set<bool>> on_caller;
            StageRig rig(options(), [&](const VocalTrackDefinition& definition,
                                        ModelSection section, bool alone) {
                if (on_caller.has_value()) {
                    on_caller->insert(alone);
                }
                return load_section_handle(definition, section, alone);
            });
            rig.recorder.fail_at = c.sink_fails_at;
            if (c.resident) {
                std::vector<vs::ModelSectionsRequest> items;
                for (const fx::FixtureTrack& track : rig.project.tracks()) {
                    items.push_back({track.track_id,
                                     std::nullopt,
                                     {ModelSection::Timing, ModelSection::Pitch,
                                      ModelSection::Acoustic, ModelSection::Vocoder}});
                }
                auto desired = rig.engine.update_section_desired(items, true);
                EXPECT_TRUE(desired.has_value()) << desired.error().message;
                const EventSink quiet = [](const vs::Event&) -> std::expected<void, SinkError> {
                    return {};
                };
                auto loaded = rig.engine.section_tables().reconcile(rig.req, rig.cancel, quiet);
                EXPECT_TRUE(loaded.has_value()) << loaded.error().message;
            }
            rig.engine.chain().set_mix_tracks_at_once(at_once);
            if (c.cancelled) {
                rig.cancel.cancel();
            }
            on_caller.emplace();
            auto mix = rig.engine.chain().ensure_mix(rig.req, rig.cancel, rig.sink);
            // A model run that another track's identical run answered from
            // the run memo reports no metric: which track runs it first is
            // left to the threads.
            const auto kept = [&](const std::string& line) {
                const bool loading = line.starts_with("section ") || line == "singer loading";
                return !line.starts_with("metric ") && (c.resident || !loading);
            };
            SplitTrace split = split_trace(rig.recorder.events, kept);
            Trace trace;
            for (std::string& line : rig.take_trace()) {
                if (kept(line)) {
                    trace.push_back(std::move(line));
                }
            }
            return {std::move(mix), std::move(trace), std::move(split),
                    stored_rows(rig.project.project_path()), std::move(*on_caller)};
        };
        const Render one = render(1);
        const Render side = render(kTracks);
        ASSERT_EQ(one.mix.has_value(), !c.failing && !c.sink_fails_at && !c.cancelled)
            << (one.mix ? "" : one.mix.error().message);
        ASSERT_EQ(side.mix.has_value(), one.mix.has_value());
        if (c.sink_fails_at) {
            EXPECT_TRUE(one_begins_the_other(side.split.results, one.split.results));
            for (const auto& [track, progress] : side.split.progress) {
                const auto alone = one.split.progress.find(track);
                EXPECT_TRUE(one_begins_the_other(
                    progress, alone != one.split.progress.end() ? alone->second : Trace{}))
                    << track;
            }
        } else if (c.failing || c.cancelled) {
            // The tracks after the failing one (the first, when cancelled)
            // may have told some progress.
            EXPECT_EQ(side.split.results, one.split.results);
            for (std::size_t i = 0; i <= c.failing.value_or(0); ++i) {
                const std::string id = fmt::format("voice-{}", i + 1);
                EXPECT_EQ(side.split.progress.find(id) != side.split.progress.end()
                              ? side.split.progress.at(id)
                              : Trace{},
                          one.split.progress.find(id) != one.split.progress.end()
                              ? one.split.progress.at(id)
                              : Trace{})
                    << id;
            }
        } else {
            EXPECT_EQ(side.split, one.split);
        }
        using Loads = std::set<bool>;
        EXPECT_EQ(one.on_caller, c.resident ? Loads{} : Loads{false});
        EXPECT_EQ(side.on_caller,
                  c.resident ? Loads{} : (c.realistic ? Loads{false, true} : Loads{true}));
        if (one.mix.has_value()) {
            EXPECT_EQ(*side.mix, *one.mix);
            EXPECT_EQ(side.rows, one.rows);
            EXPECT_EQ(std::count(one.trace.begin(), one.trace.end(), "miss stem"), kTracks);
        } else {
            EXPECT_EQ(side.mix.error(), one.mix.error());
        }
    }
}

// The stems of a list of tracks in one request leave what asking for each
// track's stem in turn leaves: the same stems and artifacts, byte for byte,
// the same events carrying results in the same order and each track's same
// progress in the same order (model metrics and section loads aside), each
// track opened by its TrackProgress; then every stem's ArtifactReady in
// list order and one Completed. The first failing track in order fails the
// request as it fails alone, with the results of the tracks before it (the
// tracks after it may have told some progress); a cancelled job renders
// nothing, and a track listed twice is refused before any event.
TEST(studio_mix, StemsOfAListMatchEachStemAlone) {
    constexpr std::size_t kTracks = 4;
    struct Case {
        const char* name;
        std::vector<std::size_t> listed;     // positions of the tracks asked for
        std::optional<std::size_t> failing;  // this track names a missing F0
        bool cancelled = false;
        bool realistic = false;  // on the realistic voice, the first track on one thread
    };
    const std::vector<Case> cases{
        {"four tracks", {0, 1, 2, 3}, std::nullopt},
        {"realistic voice", {0, 1, 2, 3}, std::nullopt, false, true},
        {"a part of the tracks, out of order", {3, 1}, std::nullopt},
        {"a failing track", {0, 1, 2, 3}, 2},
        {"a cancelled job", {0, 1, 2, 3}, std::nullopt, true},
        {"a track listed twice", {0, 1, 0}, std::nullopt},
    };
    // A request at the project's revision.
    const auto at_revision = [](StageRig& rig, vs::RequestKind kind) {
        vs::Request made = test::request(std::move(kind));
        made.revision = rig.engine.store().revision().value_or(0);
        return made;
    };
    const auto is_loading = [](const std::string& line) {
        return line.starts_with("section ") || line == "singer loading" ||
               line.starts_with("metric ");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx::FixtureOptions options;
        options.pin_selected_f0 = false;
        for (std::size_t i = 0; i < kTracks; ++i) {
            const std::string id = fmt::format("voice-{}", i + 1);
            VocalTrackDefinition definition = fx::two_notes_definition(
                id, c.realistic ? fx::realistic_voice() : fx::basic_voice());
            definition.threads = c.realistic && i == 0 ? 1 : kTracks;
            definition.pitch_seed = static_cast<std::uint32_t>(7 * i);
            if (c.failing == i) {
                definition.selected_f0_artifact = std::string(64, 'a');
            }
            options.tracks.push_back({id, std::move(definition)});
        }
        std::vector<std::string> ids;
        ids.reserve(c.listed.size());
        for (const std::size_t at : c.listed) {
            ids.push_back(options.tracks[at].track_id);
        }
        const bool twice = std::set<std::string>(ids.begin(), ids.end()).size() != ids.size();

        // One at a time, as a bake asked for them before.
        StageRig one(options);
        if (c.cancelled) {
            one.cancel.cancel();
        }
        std::vector<vs::Event> one_events;
        std::optional<StudioFailure> one_failure;
        for (const std::string& id : ids) {
            auto handled =
                one.engine.handle(at_revision(one, vs::RequestKind::EnsureStage{id, Stage::Stem}),
                                  one.cancel, one.sink);
            one_events.insert(one_events.end(), one.recorder.events.begin(),
                              one.recorder.events.end());
            one.recorder.events.clear();
            if (!handled) {
                one_failure = handled.error();
                break;
            }
        }

        StageRig side(options);
        if (c.cancelled) {
            side.cancel.cancel();
        }
        auto handled = side.engine.handle(at_revision(side, vs::RequestKind::EnsureStems{ids}),
                                          side.cancel, side.sink);
        const std::vector<vs::Event> events = side.recorder.events;
        // Alone each request answers with its stem; together one answers
        // with them all, and opens each track with its TrackProgress.
        const SplitTrace one_split = split_trace(one_events, [&](const std::string& line) {
            return !is_loading(line) && line != "other" && !line.starts_with("ready ");
        });
        const SplitTrace side_split = split_trace(events, [&](const std::string& line) {
            return !is_loading(line) && line != "other" && !line.starts_with("track ") &&
                   !line.starts_with("ready ");
        });
        Trace side_trace;
        Trace readies;
        for (std::string& line : side.take_trace()) {
            if (line.starts_with("ready ")) {
                readies.push_back(std::move(line));
            } else if (!is_loading(line) && line != "other" && !line.starts_with("track ")) {
                side_trace.push_back(std::move(line));
            }
        }
        if (twice) {
            ASSERT_FALSE(handled.has_value());
            EXPECT_EQ(handled.error(),
                      (StudioFailure{FailureCode::InvalidProject,
                                     "track `voice-1` is asked for twice", false}));
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(one_failure.has_value(), c.failing.has_value() || c.cancelled)
            << (one_failure ? one_failure->message : "");
        ASSERT_EQ(handled.has_value(), !one_failure.has_value())
            << (handled ? "" : handled.error().message);
        EXPECT_EQ(side_split.results, one_split.results);
        for (std::size_t i = 0; i < ids.size() && (!c.failing || c.listed[i] <= *c.failing); ++i) {
            const auto progress_of = [&](const SplitTrace& split) {
                const auto found = split.progress.find(ids[i]);
                return found != split.progress.end() ? found->second : Trace{};
            };
            EXPECT_EQ(progress_of(side_split), progress_of(one_split)) << ids[i];
        }
        if (!handled) {
            EXPECT_EQ(handled.error(), *one_failure);
            EXPECT_TRUE(readies.empty());
            continue;
        }
        EXPECT_EQ(stored_rows(side.project.project_path()),
                  stored_rows(one.project.project_path()));
        // Each track's progress opens its events; every stem named after
        // them, in list order, as the track's own request names it.
        std::vector<std::string> opened;
        std::vector<std::string> named;
        for (const vs::Event& event : events) {
            if (const auto* e = event.kind.get_if<vs::EventKind::TrackProgress>()) {
                EXPECT_EQ(e->total, ids.size());
                opened.push_back(fmt::format("{} {}", e->completed, e->track_id));
            }
            if (const auto* e = event.kind.get_if<vs::EventKind::ArtifactReady>()) {
                EXPECT_EQ(e->stage, Stage::Stem);
                EXPECT_FALSE(e->stale);
                auto stem = side.engine.store().audio(e->artifact_id);
                ASSERT_TRUE(stem.has_value()) << stem.error().display();
                EXPECT_EQ(stem->track_id, e->track_id);
                named.push_back(e->track_id);
            }
        }
        std::vector<std::string> expected_opened;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            expected_opened.push_back(fmt::format("{} {}", i, ids[i]));
        }
        EXPECT_EQ(opened, expected_opened);
        EXPECT_EQ(named, ids);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, vs::EventKind(vs::EventKind::Completed{}));
        EXPECT_EQ(std::count(side_trace.begin(), side_trace.end(), "miss stem"), ids.size());
    }
}

}  // namespace
}  // namespace quorvantel::studio

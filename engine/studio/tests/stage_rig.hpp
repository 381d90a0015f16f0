#pragma once

// A fixture project on the test voice with a studio engine over it, the
// events of its requests as short texts, and the expected texts of the
// usual stage outcomes.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantel/studio/engine.hpp"
#include "quorvantel/studio/stages.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "studio_support.hpp"
#include "velmora/stage_keys/stage_keys.hpp"

namespace quorvantel::studio::test {

using namespace velmora::stage_keys;

namespace fx = quorvantel::studio::testing;

inline std::string_view process_text(vs::InferenceProcess process) {
    switch (process) {
        case vs::InferenceProcess::Timing:
            return "timing";
        case vs::InferenceProcess::Pitch:
            return "pitch";
        case vs::InferenceProcess::Mel:
            return "mel";
        case vs::InferenceProcess::Vocoder:
            return "vocoder";
    }
    return "?";
}

inline std::string_view state_text(vs::ModelSectionLifecycleState state) {
    switch (state) {
        case vs::ModelSectionLifecycleState::Queued:
            return "Queued";
        case vs::ModelSectionLifecycleState::Loading:
            return "Loading";
        case vs::ModelSectionLifecycleState::Resident:
            return "Resident";
        case vs::ModelSectionLifecycleState::Unloading:
            return "Unloading";
        case vs::ModelSectionLifecycleState::Unloaded:
            return "Unloaded";
    }
    return "?";
}

// One event as a short text: "progress timing 0", "miss timing", "hit mel",
// "section pitch Queued", "singer loading", "metric pitch", "phrase mel
// start", "phrase mel end", "track voice-1 0/2", "ready voice-1 selected_f0".
inline std::string describe(const vs::Event& event) {
    const vs::EventKind& kind = event.kind;
    if (const auto* e = kind.get_if<vs::EventKind::StageProgress>()) {
        return fmt::format("progress {} {}", stage_text(e->stage), e->fraction);
    }
    if (const auto* e = kind.get_if<vs::EventKind::Cache>()) {
        return fmt::format("{} {}", e->hit ? "hit" : "miss", stage_text(e->stage));
    }
    if (const auto* e = kind.get_if<vs::EventKind::ModelSectionState>()) {
        return fmt::format("section {} {}", section_name(e->section), state_text(e->state));
    }
    if (kind.holds<vs::EventKind::SingerLoading>()) {
        return "singer loading";
    }
    if (const auto* e = kind.get_if<vs::EventKind::InferenceMetric>()) {
        return fmt::format("metric {}", process_text(e->process));
    }
    if (const auto* e = kind.get_if<vs::EventKind::PhraseProgress>()) {
        return fmt::format("phrase {} {}", stage_text(e->stage),
                           e->frame_end == e->frame_start ? "start" : "end");
    }
    if (const auto* e = kind.get_if<vs::EventKind::TrackProgress>()) {
        return fmt::format("track {} {}/{}", e->track_id, e->completed, e->total);
    }
    if (const auto* e = kind.get_if<vs::EventKind::ArtifactReady>()) {
        return fmt::format("ready {} {}", e->track_id, stage_text(e->stage));
    }
    return "other";
}

using Trace = std::vector<std::string>;

inline Trace describe_all(const std::vector<vs::Event>& events) {
    Trace out;
    for (const vs::Event& event : events) {
        out.push_back(describe(event));
    }
    return out;
}

// The track an event is of: the one its kind names; empty for none (a
// singer's loading names a model folder).
inline std::string track_of(const vs::Event& event) {
    return std::visit(
        [](const auto& kind) -> std::string {
            if constexpr (requires { kind.track_id; }) {
                return kind.track_id;
            } else {
                return {};
            }
        },
        event.kind.value);
}

// A request's events as tracks rendered side by side send them: the events
// that carry results or count tracks (artifacts, metrics, TrackProgress and
// the rest), as texts in the order sent, and each track's progress (stage
// and phrase progress, cache outcomes, section states, singer loading) as
// texts in the order that track sent it. Only the texts `keep` takes.
struct SplitTrace {
    Trace results;
    std::map<std::string, Trace> progress;
    bool operator==(const SplitTrace&) const = default;
};

inline SplitTrace split_trace(const std::vector<vs::Event>& events,
                              const std::function<bool(const std::string&)>& keep) {
    SplitTrace out;
    for (const vs::Event& event : events) {
        std::string line = describe(event);
        if (!keep(line)) {
            continue;
        }
        const vs::EventKind& kind = event.kind;
        const bool progress = kind.holds<vs::EventKind::StageProgress>() ||
                              kind.holds<vs::EventKind::PhraseProgress>() ||
                              kind.holds<vs::EventKind::Cache>() ||
                              kind.holds<vs::EventKind::SingerLoading>() ||
                              kind.holds<vs::EventKind::ModelSectionState>();
        (progress ? out.progress[track_of(event)] : out.results).push_back(std::move(line));
    }
    return out;
}

// Whether one trace begins with the whole of the other.
inline bool one_begins_the_other(const Trace& a, const Trace& b) {
    const Trace& shorter = a.size() <= b.size() ? a : b;
    const Trace& longer = a.size() <= b.size() ? b : a;
    return std::equal(shorter.begin(), shorter.end(), longer.begin());
}

// Concatenated pieces of an expected trace.
inline Trace join(std::initializer_list<Trace> parts) {
    Trace out;
    for (const Trace& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

inline Trace hit(Stage stage) {
    const std::string_view s = stage_text(stage);
    return {fmt::format("progress {} 0", s), fmt::format("hit {}", s),
            fmt::format("progress {} 1", s)};
}
inline Trace hits(std::initializer_list<Stage> stages) {
    Trace out;
    for (Stage stage : stages) {
        out = join({out, hit(stage)});
    }
    return out;
}
// A stage stored without a model run (phone plan, engine score).
inline Trace produced(Stage stage) {
    const std::string_view s = stage_text(stage);
    return {fmt::format("progress {} 0", s), fmt::format("miss {}", s),
            fmt::format("progress {} 1", s)};
}
// The opening of a model stage's miss, with its section loaded.
inline Trace model_miss_opening(Stage stage, std::string_view section) {
    const std::string_view s = stage_text(stage);
    return {fmt::format("progress {} 0", s),
            fmt::format("miss {}", s),
            fmt::format("progress {} 0", s),
            fmt::format("section {} Queued", section),
            fmt::format("section {} Loading", section),
            "singer loading",
            fmt::format("section {} Resident", section)};
}

// The two-note song sings one phrase ("m a s a" between two pauses).
inline constexpr std::size_t kSungPhrases = 1;

inline Trace timing_cold() {
    Trace out = join({produced(Stage::PhonePlan), produced(Stage::EngineScore),
                      model_miss_opening(Stage::Timing, "timing")});
    out.insert(out.end(), kSungPhrases, "metric timing");
    out.push_back("progress timing 1");
    return out;
}

// Stores a render-cache row of text; answers its id.
inline std::string put_text(const velmora::store::ProjectStore& store, std::string_view track_id,
                            std::string_view stage, std::string_view key, std::string_view codec,
                            std::string_view text) {
    velmora::store::NewCacheArtifact artifact;
    artifact.track_id = track_id;
    artifact.stage = stage;
    artifact.cache_key = key;
    artifact.origin = "quorvantel";
    artifact.codec = codec;
    artifact.provenance_ron = "";
    artifact.payload = {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    auto stored = store.put_cache(artifact);
    EXPECT_TRUE(stored.has_value()) << stored.error().display();
    return stored ? stored->artifact_id : "";
}

// A project on the basic test voice and an engine over a fresh connection,
// its sections loaded by `loader`.
struct StageRig {
    explicit StageRig(fx::FixtureOptions options = unpinned(),
                      SectionLoader loader = load_section_handle)
        : project(create(std::move(options))), engine(open(project, std::move(loader))) {}

    static fx::FixtureOptions unpinned() {
        fx::FixtureOptions options;
        options.pin_selected_f0 = false;
        return options;
    }

    const std::string& track() const { return project.tracks().front().track_id; }

    // Replaces a track's committed definition.
    void commit(std::string_view track_id, const velmora::track::VocalTrackDefinition& definition) {
        auto ron = definition.to_ron_pretty();
        ASSERT_TRUE(ron.has_value());
        auto put = engine.store().put_track_definition(track_id, 2, *ron);
        ASSERT_TRUE(put.has_value()) << put.error().display();
    }

    // What the stages key a track on: its definition as the stages read it,
    // the fingerprint, S (after the predicted F0 is stored, or with a pinned
    // curve), M and the stem key.
    struct Keys {
        velmora::track::VocalTrackDefinition definition;
        std::string fingerprint;
        std::string selected;
        std::string mel;
        std::string stem;
    };
    Keys keys(std::string_view track_id) {
        Keys k;
        auto definition = engine.chain().definition(track_id);
        EXPECT_TRUE(definition.has_value());
        k.definition = definition.value_or(velmora::track::VocalTrackDefinition{});
        auto fingerprint = singer_fingerprint(engine.store(), k.definition);
        EXPECT_TRUE(fingerprint.has_value());
        k.fingerprint = fingerprint.value_or("");
        auto selected = selected_f0_source_key(engine.store(), track_id, k.definition,
                                               k.fingerprint, fx::kTwoNotesFrames);
        EXPECT_TRUE(selected.has_value());
        k.selected = selected.value_or("");
        k.mel = mel_source_key(k.definition, k.fingerprint, k.selected);
        k.stem = stem_source_key(k.definition, k.fingerprint, k.selected, k.mel);
        return k;
    }

    // The events sent since the last call, as texts.
    Trace take_trace() {
        Trace out = describe_all(recorder.events);
        recorder.events.clear();
        return out;
    }

    fx::FixtureProject project;
    StudioEngine engine;
    RecordingSink recorder;
    EventSink sink = recorder.sink();
    progress::CancellationToken cancel;
    vs::Request req = request();

  private:
    static fx::FixtureProject create(fx::FixtureOptions options) {
        auto made = fx::FixtureProject::create(std::move(options));
        if (!made) {
            ADD_FAILURE() << made.error().display();
            std::abort();
        }
        return std::move(*made);
    }
    static StudioEngine open(const fx::FixtureProject& project, SectionLoader loader) {
        auto store = project.open();
        if (!store) {
            ADD_FAILURE() << store.error().display();
            std::abort();
        }
        return StudioEngine(std::move(*store), std::move(loader));
    }
};

}  // namespace quorvantel::studio::test

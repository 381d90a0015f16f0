// StudioEngine::handle for the kinds whose work is the stage chain, on a
// fixture project: a revision moved during the work, the mix, the preview of
// an uncommitted definition and the F0 regeneration from a cursor.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "quorvantel/studio/engine.hpp"
#include "stage_rig.hpp"
#include "studio_support.hpp"
#include "velmora/stage_keys/stage_keys.hpp"

namespace quorvantel::studio {

using namespace velmora::stage_keys;
namespace {

namespace fx = testing;
namespace vs = velmora::studio;
using vs::FailureCode;
using vs::RequestKind;

// A request at the project's current revision.
vs::Request current(test::StageRig& rig, vs::RequestKind kind) {
    // The revision is read when the request is built, so build it right before handling it; a
    // commit in between would make it stale.
    vs::Request r = test::request(std::move(kind));
    auto revision = rig.engine.store().revision();
    EXPECT_TRUE(revision.has_value());
    r.revision = revision.value_or(0);
    return r;
}

// The pointers lead into `events`. They become invalid once that vector is cleared or grows, so
// the tests collect them after handle has returned and drop them before the recorder is used
// again.
std::vector<const vs::EventKind::ArtifactReady*> ready_events(
    const std::vector<vs::Event>& events) {
    std::vector<const vs::EventKind::ArtifactReady*> out;
    for (const vs::Event& event : events) {
        if (const auto* ready = event.kind.get_if<vs::EventKind::ArtifactReady>()) {
            out.push_back(ready);
        }
    }
    return out;
}

// Looks at the last event only. An empty result can mean no events, a last event of another kind,
// or a Completed without an artifact, so tests that need an id check for a value or compare it
// with a known one.
std::optional<std::string> completed_id(const std::vector<vs::Event>& events) {
    if (events.empty()) {
        return std::nullopt;
    }
    const auto* completed = events.back().kind.get_if<vs::EventKind::Completed>();
    return completed != nullptr ? completed->artifact_id : std::nullopt;
}

TEST(studio_handle, RevisionMovedDuringAStemIsStale) {
    test::StageRig rig;
    const vs::Request request =
        current(rig, RequestKind::EnsureStage{rig.track(), vs::Stage::Stem});
    // A second store on the same project plays the editor: what it writes is seen by the engine's
    // own store.
    auto other = rig.project.open();
    ASSERT_TRUE(other.has_value());
    // The editor commits again while the stem is being rendered.
    const EventSink moving = [&](vs::Event event) -> std::expected<void, SinkError> {
        // The Cache event for the stem arrives in the middle of the work, after the check at the
        // start has passed. Moving the revision here therefore exercises the later check; moving
        // it before handle would only repeat the early refusal.
        if (const auto* cache = event.kind.get_if<vs::EventKind::Cache>();
            cache != nullptr && cache->stage == vs::Stage::Stem) {
            EXPECT_TRUE(
                other->set_metadata("project_revision", std::to_string(request.revision + 1))
                    .has_value());
        }
        // Events are passed on so that the recorder still sees the whole run.
        return rig.sink(std::move(event));
    };
    auto handled = rig.engine.handle(request, rig.cancel, moving);
    ASSERT_FALSE(handled.has_value());
    EXPECT_EQ(handled.error(), StudioFailure::stale());
    const auto& events = rig.recorder.events;
    const auto ready = ready_events(events);
    // The finished stem is still announced, but marked stale. The request then fails, and because
    // ArtifactReady is the last event, no Completed was sent.
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0]->stage, vs::Stage::Stem);
    EXPECT_TRUE(ready[0]->stale);
    EXPECT_TRUE(events.back().kind.holds<vs::EventKind::ArtifactReady>());
}

TEST(studio_handle, EnsureStageOfTheMixCompletesWithItsAudio) {
    test::StageRig rig;
    // A mix belongs to no single voice, so the track is left empty, and the ready event repeats it
    // as empty.
    const vs::Request request = current(rig, RequestKind::EnsureStage{"", vs::Stage::Mix});
    ASSERT_TRUE(rig.engine.handle(request, rig.cancel, rig.sink).has_value());
    const auto id = completed_id(rig.recorder.events);
    ASSERT_TRUE(id.has_value());
    // The id must lead to an audio record with the mix role, not to a cache entry.
    auto audio = rig.engine.store().audio(*id);
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->role, velmora::store::AudioRole::Mix);
    const auto ready = ready_events(rig.recorder.events);
    // Other stages may announce their artifacts first, so only the last ready event has to be the
    // mix.
    ASSERT_FALSE(ready.empty());
    EXPECT_EQ(ready.back()->stage, vs::Stage::Mix);
    EXPECT_EQ(ready.back()->track_id, "");
    EXPECT_EQ(ready.back()->artifact_id, *id);
}

TEST(studio_handle, PreviewTimesAndPitchesAnUncommittedDefinition) {
    test::StageRig rig;
    const std::string& preview = rig.project.preview_definition_id();
    // Without pitch the preview stops after Timing; with it SelectedF0 follows. Both passes use
    // one rig, so the second runs on a store that already holds the results of the first.
    for (const bool pitch : {false, true}) {
        SCOPED_TRACE(pitch);
        // The recorder keeps collecting across requests; without this the second pass would count
        // the first one's events too.
        rig.recorder.events.clear();
        const vs::Request request =
            current(rig, RequestKind::PreviewTimingPitch{rig.track(), preview, pitch});
        auto handled = rig.engine.handle(request, rig.cancel, rig.sink);
        ASSERT_TRUE(handled.has_value()) << handled.error().display();
        const auto ready = ready_events(rig.recorder.events);
        ASSERT_EQ(ready.size(), pitch ? 2u : 1u);
        EXPECT_EQ(ready[0]->stage, vs::Stage::Timing);
        for (const auto* r : ready) {
            EXPECT_FALSE(r->stale);
            EXPECT_EQ(r->track_id, rig.track());
        }
        if (pitch) {
            EXPECT_EQ(ready[1]->stage, vs::Stage::SelectedF0);
        }
        // Completed names the last artifact of the chain: Timing without pitch, SelectedF0 with
        // it.
        EXPECT_EQ(completed_id(rig.recorder.events), ready.back()->artifact_id);
    }
}

TEST(studio_handle, PreviewRefusals) {
    fx::FixtureOptions seeded = test::StageRig::unpinned();
    seeded.preview = fx::two_notes_definition("voice-1", fx::basic_voice());
    // The limit is 16777215, which is 2 to the power of 24 minus 1, so this seed is the smallest
    // one that is refused.
    seeded.preview->pitch_seed = 16777216;
    test::StageRig rig(std::move(seeded));
    // Both broken texts are stored under the right track, stage and codec, so that they get past
    // the ownership check and fail while being read. This one opens a bracket that never closes;
    // the byte 0xff below cannot occur in UTF-8.
    const std::string bad_ron =
        test::put_text(rig.engine.store(), rig.track(), velmora::track::stage::kPreviewDefinition,
                       "bad", velmora::track::codec::kRon, "(");
    const std::string not_utf8 =
        test::put_text(rig.engine.store(), rig.track(), velmora::track::stage::kPreviewDefinition,
                       "bytes", velmora::track::codec::kRon, "\xff");
    struct Case {
        const char* name;
        std::string track;
        std::string artifact;
        std::string message_start;
    };
    // Only the start of each message is compared, which leaves the column and the parser's own
    // words out of the RON case. The second case uses the artifact with the bad seed as well, yet
    // must report the wrong owner: ownership is checked before the definition is judged.
    const std::vector<Case> cases{
        {"seed beyond 24 bits", rig.track(), rig.project.preview_definition_id(),
         "invalid project data: pitch seed 16777216 exceeds 16777215"},
        {"another track's artifact", "voice-2", rig.project.preview_definition_id(),
         "preview definition artifact has the wrong owner, stage, or codec"},
        {"not UTF-8", rig.track(), not_utf8, "preview definition is not UTF-8"},
        {"bad RON", rig.track(), bad_ron, "preview definition RON: 1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.recorder.events.clear();
        auto handled = rig.engine.handle(
            current(rig, RequestKind::PreviewTimingPitch{c.track, c.artifact, true}), rig.cancel,
            rig.sink);
        ASSERT_FALSE(handled.has_value());
        EXPECT_EQ(handled.error().code, FailureCode::InvalidProject);
        EXPECT_FALSE(handled.error().retryable);
        EXPECT_TRUE(handled.error().message.starts_with(c.message_start))
            << handled.error().message;
        EXPECT_TRUE(rig.recorder.events.empty());
    }
}

TEST(studio_handle, RegenerateF0FromACursor) {
    fx::FixtureOptions pinned;
    // Regeneration keeps the start of an existing curve. Pinning gives it a known base, whose id
    // must turn up in the provenance below.
    pinned.pin_selected_f0 = true;
    test::StageRig rig(std::move(pinned));
    const std::string& track = rig.track();

    // A seed beyond 24 bits fails before any work.
    auto refused = rig.engine.handle(current(rig, RequestKind::RegenerateF0{track, 100, 16777216}),
                                     rig.cancel, rig.sink);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (StudioFailure{FailureCode::InvalidProject,
                                              "pitch seed 16777216 exceeds 16777215", false}));
    EXPECT_TRUE(rig.recorder.events.empty());

    ASSERT_TRUE(rig.engine
                    .handle(current(rig, RequestKind::EnsureStage{track, vs::Stage::Timing}),
                            rig.cancel, rig.sink)
                    .has_value());
    // Kept because the provenance of both stored curves must name this Timing artifact.
    const std::string timing = completed_id(rig.recorder.events).value_or("");
    rig.recorder.events.clear();

    constexpr std::uint64_t kCursor = 100;
    // 16777215 is the largest seed allowed, so together with the refusal above both sides of the
    // limit are covered.
    auto handled = rig.engine.handle(
        current(rig, RequestKind::RegenerateF0{track, kCursor, 16777215}), rig.cancel, rig.sink);
    ASSERT_TRUE(handled.has_value()) << handled.error().display();
    const auto ready = ready_events(rig.recorder.events);
    // The run stores two curves, the new prediction and the selected one, but announces only the
    // second.
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0]->stage, vs::Stage::SelectedF0);
    EXPECT_FALSE(ready[0]->stale);
    const std::string selected_id = completed_id(rig.recorder.events).value_or("");
    EXPECT_EQ(selected_id, ready[0]->artifact_id);

    const auto& store = rig.engine.store();
    const test::StageRig::Keys keys = rig.keys(track);
    // The keys are rebuilt here from their parts, in the order the engine must use. A changed part
    // or order gives another hash, and the lookup below then finds nothing.
    const std::string timing_key = timing_source_key(keys.definition, keys.fingerprint);
    const std::string prediction_key =
        hash_parts({"cursor_prediction", timing_key, "16777215", keys.fingerprint});
    auto prediction = store.find_cache(track, "predicted_f0", prediction_key);
    // The outer value says that the lookup worked, the inner one that an entry was found.
    ASSERT_TRUE(prediction.has_value() && prediction->has_value());
    EXPECT_EQ((*prediction)->origin, "regenerate_from_cursor");
    EXPECT_FALSE((*prediction)->pinned);
    const std::array<std::uint64_t, 1> shape{fx::kTwoNotesFrames};
    EXPECT_EQ(
        (*prediction)->provenance_ron,
        velmora::store::array_provenance_ron(shape, "(timing:\"" + timing + "\",seed:16777215,)"));

    auto selected = store.cache_by_id(selected_id);
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->stage, "selected_f0");
    // The selected curve is pinned, while the prediction it was made from is not.
    EXPECT_TRUE(selected->pinned);
    EXPECT_EQ(selected->origin, "regenerate_from_cursor");
    EXPECT_EQ(selected->provenance_ron,
              velmora::store::array_provenance_ron(
                  shape, "(base_selected:\"" + rig.project.pinned_f0_id() +
                             "\",parent_prediction:\"" + (*prediction)->artifact_id +
                             "\",timing:\"" + timing + "\",seed:16777215,cursor_frame:100,)"));
    auto values = store.decode_f32_cache(selected_id);
    ASSERT_TRUE(values.has_value());
    const std::vector<float> base = fx::two_notes_f0();
    ASSERT_EQ(values->size(), base.size());
    // Frames 0 to 99 must equal the base exactly, not just nearly; the cursor frame 100 is the
    // first that may differ.
    EXPECT_TRUE(std::equal(base.begin(), base.begin() + kCursor, values->begin()));
    // After the cursor: the new prediction, the note's frequency give or take
    // the model's noise and the hooks.
    EXPECT_NEAR((*values)[120], 440.0F, 22.0F);
    // The key covers both the base curve and the resulting values, so the same seed over another
    // base is stored under another key.
    EXPECT_EQ(selected->cache_key,
              hash_parts({"regenerate_f0", f32_values_key(base), prediction_key, timing_key,
                          keys.fingerprint, f32_values_key(*values)}));
}

}  // namespace
}  // namespace quorvantel::studio

// The editor's stem keys against the stems the real engine stores: the built
// `quorvantel`, started through the engine client as the jobs start it,
// renders a fixture project's track, and the key the editor works out from
// the project file is the one the stem was filed under.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "quorvantel/studio/stem_cache_keys.hpp"
#include "quorvantel/studio/testing/fixture_project.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/track/stage_texts.hpp"
#include "velmora/workers/engine_slot.hpp"
#include "velmora/workers/jobs/guest_post_pitch.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
namespace fx = quorvantel::studio::testing;
namespace vs = velmora::studio;

fx::FixtureProject make_project(fx::FixtureOptions options) {
    auto made = fx::FixtureProject::create(std::move(options));
    if (!made) {
        ADD_FAILURE() << made.error().display();
        std::abort();
    }
    return std::move(*made);
}

std::optional<fs::path> runtime_library() {
    const char* value = std::getenv("QUORVANTEL_ORT_LIB");
    return value != nullptr ? std::optional<fs::path>(value) : std::nullopt;
}

// Renders the track's stem in the real engine.
void render_stem(const fx::FixtureProject& project, const std::string& track) {
    std::uint64_t revision = 0;
    {
        auto store = project.open();
        ASSERT_TRUE(store.has_value()) << store.error().display();
        auto current = store->revision();
        ASSERT_TRUE(current.has_value());
        revision = *current;
    }
    const engine::EngineLaunch launch = engine::testing::launch_for(QUORVANTEL_PROGRAM);
    EngineSlot slot;
    auto ensured = ensure_engine(slot, launch, project.project_path(), revision, runtime_library());
    ASSERT_TRUE(ensured.has_value()) << ensured.error().message;
    auto events = slot->request_streaming(
        revision, vs::RequestKind::EnsureStage{track, vs::Stage::Stem},
        [] { return engine::CancelLevel::None; }, [](const vs::Event&) {},
        [](const diagnostics::ParsedLogLine&) {});
    ASSERT_TRUE(events.has_value()) << engine_failure("Render voice stem", events.error()).message;
    slot.reset();
}

// The editor's key of the track, and whether the project's audio store holds
// a stem under it.
void expect_editor_key_finds_the_stem(const fx::FixtureProject& project, const std::string& track) {
    const std::vector<std::string> tracks{track};
    auto keys = quorvantel::studio::current_stem_cache_keys(project.project_path(), tracks);
    ASSERT_TRUE(keys.has_value()) << keys.error().message;
    ASSERT_EQ(keys->size(), 1u);
    const std::string& key = keys->at(track);
    auto store = project.open();
    ASSERT_TRUE(store.has_value());
    auto found = store->find_audio(track, store::AudioRole::Stem, key);
    ASSERT_TRUE(found.has_value()) << found.error().display();
    ASSERT_TRUE(found->has_value()) << "no stem under " << key;
    auto clip = store->audio(**found);
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(clip->metadata_ron, key);
}

TEST(StemKeysRealEngine, PredictedF0) {
    fx::FixtureOptions options;
    options.pin_selected_f0 = false;
    const fx::FixtureProject project = make_project(std::move(options));
    const std::string& track = project.tracks().front().track_id;
    render_stem(project, track);
    expect_editor_key_finds_the_stem(project, track);
}

TEST(StemKeysRealEngine, PinnedGuestF0) {
    fx::FixtureOptions options;
    options.pin_selected_f0 = false;
    const fx::FixtureProject project = make_project(std::move(options));
    const std::string& track = project.tracks().front().track_id;
    {
        // The bake's guest result: the processed curve pinned under its key
        // and named by the committed definition.
        auto store = project.open();
        ASSERT_TRUE(store.has_value());
        const std::vector<float> f0 = fx::two_notes_f0();
        const std::array<std::uint64_t, 1> shape{f0.size()};
        const std::string base = "base-selected";
        auto pinned =
            store->put_f32_cache(track, track::stage::kSelectedF0,
                                 jobs::guest_f0_cache_key(base, jobs::guest_fx_cache_key({})),
                                 "velmora", true, jobs::guest_f0_provenance(base), shape, f0);
        ASSERT_TRUE(pinned.has_value()) << pinned.error().display();
        track::VocalTrackDefinition definition = project.tracks().front().definition;
        definition.selected_f0_artifact = pinned->artifact_id;
        auto ron = definition.to_ron_pretty();
        ASSERT_TRUE(ron.has_value());
        ASSERT_TRUE(store->put_track_definition(track, 2, *ron).has_value());
    }
    render_stem(project, track);
    expect_editor_key_finds_the_stem(project, track);
}

TEST(StemKeysRealEngine, LegacyPhonePlanRepaired) {
    track::VocalTrackDefinition legacy = fx::two_notes_definition("voice-1", fx::basic_voice());
    legacy.phone_plan->phones[1].source_index = 3;  // an old plan: index beyond its count
    fx::FixtureOptions options;
    options.pin_selected_f0 = false;
    options.tracks = {{"voice-1", legacy}};
    const fx::FixtureProject project = make_project(std::move(options));
    render_stem(project, "voice-1");
    expect_editor_key_finds_the_stem(project, "voice-1");
}

}  // namespace
}  // namespace velmora::workers

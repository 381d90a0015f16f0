// A track rendered again after one note changed: the sections' run memo
// answers the unchanged phrases, so only the changed phrase reaches the
// models, and the stem is the one a fresh engine renders from the changed
// score.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/onnx/tensors.hpp"
#include "stage_rig.hpp"

namespace quorvantel::studio {
namespace {

namespace fx = testing;
using test::StageRig;
using velmora::track::VocalTrackDefinition;

constexpr int kPhrases = 3;

// The model runs that reached the runtime, by stage.
using Runs = std::map<std::string, int>;

void count_run(void* context, std::string_view stage, const onnx::Session&,
               std::span<const char* const>, std::span<const onnx::Value>, std::uint64_t) {
    ++(*static_cast<Runs*>(context))[std::string(stage)];
}

// Counts the runs while it lives.
struct RunCounter {
    Runs runs;
    RunCounter() { onnx::detail::set_run_hook(count_run, &runs); }
    ~RunCounter() { onnx::detail::set_run_hook(nullptr, nullptr); }
    RunCounter(const RunCounter&) = delete;
    RunCounter& operator=(const RunCounter&) = delete;
};

fx::FixtureOptions song(VocalTrackDefinition definition) {
    fx::FixtureOptions options;
    options.pin_selected_f0 = false;
    options.tracks = {{"voice-1", std::move(definition)}};
    return options;
}

// Sings the note `note_id` on `midi`, named `name` in its rows' contexts
// (which the label score reads).
void sing(VocalTrackDefinition& definition, std::string_view note_id, std::uint8_t midi,
          std::string_view name) {
    for (auto& row : definition.engine_score->rows) {
        if (row.note_id == note_id) {
            row.midi = midi;
            row.contexts.e[0] = std::string(name);
        }
    }
}

// The two-note phrase three times on the realistic voice (whose networks
// hear the phones, not only the notes), each time higher, so that no two
// phrases give a model the same inputs.
VocalTrackDefinition rising_song() {
    VocalTrackDefinition definition = fx::repeated_two_notes_definition("voice-1", kPhrases);
    definition.model_path = fx::realistic_voice().string();
    sing(definition, "n1-1", 71, "B4");
    sing(definition, "n2-1", 77, "F5");
    sing(definition, "n1-2", 72, "C5");
    sing(definition, "n2-2", 79, "G5");
    return definition;
}

// The song with its first note sung on another vowel: the phone plan and
// the engine score change together, as the language module changes them
// (the stage keys follow the plan).
VocalTrackDefinition with_first_note_changed(VocalTrackDefinition definition) {
    std::string vowel_id;
    for (auto& phone : definition.phone_plan->phones) {
        if (phone.owner_id == "n1-0" && phone.role == velmora::language::PhoneRole::Anchor) {
            phone.phone = "o";
            vowel_id = phone.id;
        }
    }
    for (auto& row : definition.engine_score->rows) {
        if (row.source_phone_id == vowel_id) {
            row.phoneme = "o";
            row.contexts.p[3] = "o";
        }
    }
    return definition;
}

// One render of the track: its mel's stored bytes, its stem's samples and
// the inference metrics sent on the way.
struct Render {
    std::vector<std::uint8_t> mel;
    std::vector<float> stem;
    int metrics = 0;
};

Render render(StageRig& rig) {
    Render out;
    auto mel = rig.engine.chain().ensure_mel(rig.req, rig.track(), rig.cancel, rig.sink);
    EXPECT_TRUE(mel.has_value()) << (mel ? "" : mel.error().display());
    auto stem = rig.engine.chain().ensure_stem(rig.req, rig.track(), rig.cancel, rig.sink);
    EXPECT_TRUE(stem.has_value()) << (stem ? "" : stem.error().display());
    for (const std::string& event : rig.take_trace()) {
        out.metrics += event.starts_with("metric ") ? 1 : 0;
    }
    if (!mel || !stem) {
        return out;
    }
    auto artifact = rig.engine.store().cache_by_id(*mel);
    EXPECT_TRUE(artifact.has_value());
    auto audio = rig.engine.store().audio(*stem);
    EXPECT_TRUE(audio.has_value());
    if (artifact && audio) {
        out.mel = artifact->payload;
        out.stem = audio->samples;
    }
    return out;
}

// The first phrase changed: each model runs for it alone, one metric each,
// and the stem equals a fresh engine's render of the changed song. (Each
// stage loads its section afresh here, so the seeded pitch model's random
// draws start over on every render: the changed first phrase draws what a
// fresh engine draws for it, and the memo answers the others with the draws
// of the first render, which a fresh engine makes again.)
TEST(rerender, OnlyTheChangedPhraseReachesTheModels) {
    const VocalTrackDefinition original = rising_song();
    const VocalTrackDefinition changed = with_first_note_changed(original);
    ASSERT_NE(changed, original);

    StageRig rig(song(original));
    RunCounter counter;
    const Render before = render(rig);
    const Runs every_phrase = {
        {"timing", kPhrases}, {"pitch", kPhrases}, {"melspec", kPhrases}, {"vocoder", kPhrases}};
    EXPECT_EQ(counter.runs, every_phrase);
    EXPECT_EQ(before.metrics, 4 * kPhrases);

    rig.commit(rig.track(), changed);
    counter.runs.clear();
    const Render after = render(rig);
    const Runs one_phrase = {{"timing", 1}, {"pitch", 1}, {"melspec", 1}, {"vocoder", 1}};
    EXPECT_EQ(counter.runs, one_phrase);
    EXPECT_EQ(after.metrics, 4);
    EXPECT_GE(rig.engine.section_tables().run_memo().stats().hits,
              static_cast<std::uint64_t>(4 * (kPhrases - 1)));
    EXPECT_NE(after.mel, before.mel);

    StageRig fresh(song(changed));
    counter.runs.clear();
    const Render reference = render(fresh);
    EXPECT_EQ(counter.runs, every_phrase);
    EXPECT_EQ(after.mel, reference.mel);
    EXPECT_EQ(after.stem, reference.stem);
    EXPECT_FALSE(reference.stem.empty());
}

// A phrase sung again with the same notes gives every model the same
// inputs: its runs are answered from the memo within the first render, and
// the repeat sounds as the phrase did (the seeded pitch model's draw
// included).
TEST(rerender, ARepeatedPhraseRunsTheModelsOnce) {
    StageRig rig(song(fx::repeated_two_notes_definition("voice-1", kPhrases)));
    RunCounter counter;
    const std::vector<float> samples = render(rig).stem;
    EXPECT_EQ(counter.runs, (Runs{{"timing", 1}, {"pitch", 1}, {"melspec", 1}, {"vocoder", 1}}));
    const std::size_t phrase = fx::kTwoNotesFrames * 480;
    ASSERT_EQ(samples.size(), kPhrases * phrase);
    for (std::size_t r = 1; r < kPhrases; ++r) {
        EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + phrase,
                               samples.begin() + static_cast<std::ptrdiff_t>(r * phrase)));
    }
}

}  // namespace
}  // namespace quorvantel::studio

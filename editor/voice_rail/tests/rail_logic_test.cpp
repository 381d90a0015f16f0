/*
 * Checks the rules behind the rail on a ScoreDocument alone, without drawing anything. Channel use
 * decides which voices get a card and where a new one goes. Cast edits change a voice, and
 * comparisons with its earlier state tell whether sound, reference audio or the active language is
 * affected. Channel copies carry notes, ids and the active channel along with the cast. Where an
 * operation refuses, a copy taken beforehand is compared with the result to show that nothing was
 * changed.
 */
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/voice_rail/cast_edits.hpp"
#include "velmora/voice_rail/channel_use.hpp"

namespace velmora::voice_rail {
namespace {

using score::MidiChannel;
using score::Note;
using score::NoteId;
using score::ScoreDocument;

Note note(std::uint64_t id, std::uint8_t channel, std::uint32_t start) {
    Note n;
    n.id = NoteId{id};
    n.channel = MidiChannel{channel};
    n.start_tick = start;
    n.end_tick = start + 480;
    n.midi = 60;
    return n;
}

std::vector<std::uint8_t> list(const ChannelList& c) {
    return {c.view().begin(), c.view().end()};
}

TEST(ChannelUse, TheRailShowsTakenChannels) {
    ScoreDocument doc;
    EXPECT_TRUE(channels_in_use(doc).empty());
    EXPECT_EQ(first_free_channel(doc), 0);
    // The default name uses the one-based number, so index 6 is called "Cast 7" and still counts
    // as unused.
    doc.casts[6].name = "Cast 7";
    EXPECT_TRUE(channels_in_use(doc).empty());

    doc.casts[0].name = " Cast 7";
    doc.casts[1].name = "Cast";
    doc.casts[2].name = "Lead";
    doc.casts[3].cast_id = "  ";
    doc.casts[4].model_path = "/m/ALTO";
    doc.notes.push_back(note(1, 9, 0));
    // Channels 0 to 2 count by name, 4 by its model path and 9 through a note alone. Channel 3
    // holds only spaces in its id, which count as nothing, so it is also the first free one.
    EXPECT_EQ(list(channels_in_use(doc)), (std::vector<std::uint8_t>{0, 1, 2, 4, 9}));
    EXPECT_FALSE(has_metadata(doc, 3));
    EXPECT_EQ(first_free_channel(doc), 3);

    for (auto& c : doc.casts) {
        c.name = "Lead";
    }
    EXPECT_EQ(channels_in_use(doc).count, 16u);
    EXPECT_EQ(first_free_channel(doc), std::nullopt);
}

TEST(CastEdits, ApplyModelRenamesAndPointsAtTheFolder) {
    models::ModelMetadata model;
    model.id = "ALTO";
    model.name = "Alto";
    score::VocalCast cast;
    cast.name = "My voice";
    cast.gain = 0.5f;
    cast.pan = -0.25f;
    cast.language_plugin_id = "lang.vi";
    cast.selected_f0_artifact = "f0-1";
    // A new model replaces the name, id and path and drops the selected artifact; mix settings and
    // language stay. The id is lowered for cast_id, ALTO to alto, while the folder keeps its case.
    // A model without a display name falls back to its plain name even when localized.
    apply_model(cast, model, "/data/models", true);  // localized, no display name
    EXPECT_EQ(cast.name, "Alto");
    EXPECT_EQ(cast.cast_id, "vudazide.alto");
    EXPECT_EQ(cast.model_path, "/data/models/ALTO");
    EXPECT_EQ(cast.selected_f0_artifact, std::nullopt);
    EXPECT_EQ(cast.gain, 0.5f);
    EXPECT_EQ(cast.pan, -0.25f);
    EXPECT_EQ(cast.language_plugin_id, "lang.vi");

    model.display_name = "Giọng Alto";
    apply_model(cast, model, "/data/models/", true);
    EXPECT_EQ(cast.name, "Giọng Alto");
    EXPECT_EQ(cast.model_path, "/data/models/ALTO");
    // An empty root leaves the bare id with no slash in front, and without localization the
    // display name is ignored.
    apply_model(cast, model, "", false);
    EXPECT_EQ(cast.name, "Alto");
    EXPECT_EQ(cast.model_path, "ALTO");

    // An id that is no plain folder name changes nothing.
    const score::VocalCast kept = cast;
    model.id = "../x";
    apply_model(cast, model, "/data/models", false);
    EXPECT_EQ(cast, kept);
}

TEST(CastEdits, SynthesisDifferences) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures; they can still use kNaN
        // because it is a constant.
        void (*edit)(score::VocalCast&);
        bool differs;
        bool on_both = false;  // the edit made to both casts
    };
    const Case cases[] = {
        {"tone weight +1e-8", [](score::VocalCast& c) { c.vietnamese_tone_weight += 1e-8f; },
         false},
        {"tone weight +1e-6", [](score::VocalCast& c) { c.vietnamese_tone_weight += 1e-6f; }, true},
        {"influence +1e-6", [](score::VocalCast& c) { c.pitch_influence_amount += 1e-6f; }, true},
        {"gain", [](score::VocalCast& c) { c.gain = 0.1f; }, false},
        {"pan, mute, solo", [](score::VocalCast& c) { c.pan = 1.0f, c.mute = true, c.solo = true; },
         false},
        {"name", [](score::VocalCast& c) { c.name = "x"; }, false},
        {"timing edits", [](score::VocalCast& c) { c.timing_edits.emplace_back(); }, false},
        {"cast id", [](score::VocalCast& c) { c.cast_id = "x"; }, true},
        {"artifact", [](score::VocalCast& c) { c.selected_f0_artifact = ""; }, true},
        {"tone shape NaN",
         [](score::VocalCast& c) {
             c.vietnamese_tone_shape.compression = std::numeric_limits<float>::quiet_NaN();
         },
         true},
        {"seed", [](score::VocalCast& c) { c.pitch_seed = 7; }, true},
        {"module", [](score::VocalCast& c) { c.language_plugin_id = "m"; }, true},
        {"layers flag", [](score::VocalCast& c) { c.plugin_layers_explicit = true; }, true},
        {"tone weight NaN", [](score::VocalCast& c) { c.vietnamese_tone_weight = kNaN; }, true},
        {"influence NaN", [](score::VocalCast& c) { c.pitch_influence_amount = kNaN; }, true},
        // Still NaN is unchanged.
        {"tone weight NaN both", [](score::VocalCast& c) { c.vietnamese_tone_weight = kNaN; },
         false, true},
        {"influence NaN both", [](score::VocalCast& c) { c.pitch_influence_amount = kNaN; }, false,
         true},
        {"tone shape NaN both",
         [](score::VocalCast& c) { c.vietnamese_tone_shape.easing[1] = kNaN; }, false, true},
        {"policy NaN both",
         [](score::VocalCast& c) { c.pitch_influence_policy.emplace().compression = kNaN; }, false,
         true},
    };
    for (const Case& c : cases) {
        score::VocalCast base;
        score::VocalCast other = base;
        c.edit(other);
        if (c.on_both) {
            // NaN is unequal to itself, so editing both sides shows that the comparison takes two
            // NaNs as the same value; otherwise such a cast would look changed at each check.
            c.edit(base);
        }
        EXPECT_EQ(synthesis_differs(base, other), c.differs) << c.name;
    }
}

TEST(CastEdits, ReferencesAndTheActiveLanguage) {
    ScoreDocument doc;
    doc.casts[2] = score::VocalCast::reference_audio("Ref");
    const std::vector<score::VocalCast> before = doc.casts;
    EXPECT_TRUE(replaced_reference_channels(before, doc).empty());
    // The earlier cast was reference audio and the new one names a model, so channel 2 is reported
    // as replaced.
    doc.casts[2].cast_id = "vudazide.alto";
    EXPECT_EQ(list(replaced_reference_channels(before, doc)), (std::vector<std::uint8_t>{2}));

    doc.active_channel = MidiChannel{3};
    // Channel 2 is not active, so its language does not count; the same edit on channel 3 does.
    doc.casts[2].language_plugin_id = "other";
    EXPECT_FALSE(active_language_changed(before, doc));
    doc.casts[3].language_plugin_id = "other";
    EXPECT_TRUE(active_language_changed(before, doc));
    // The earlier list ends at channel 2, so the active channel 3 has nothing to compare with and
    // the answer is no change.
    EXPECT_FALSE(active_language_changed(std::span(before).first(3), doc));
}

TEST(ChannelCopy, DuplicateAndDeleteReference) {
    {
        ScoreDocument doc;
        doc.casts[0].name = "  Lead ";
        doc.casts[0].cast_id = "vudazide.alto";
        doc.notes = {note(1, 0, 0), note(2, 0, 480), note(3, 1, 0)};
        doc.next_id = 4;
        ASSERT_TRUE(duplicate_channel(doc, 0, 5));
        EXPECT_EQ(doc.casts[5].name, "Lead copy");
        EXPECT_EQ(doc.casts[5].cast_id, "vudazide.alto");
        EXPECT_EQ(doc.active_channel, MidiChannel{5});
        ASSERT_EQ(doc.notes.size(), 5u);
        // Sorted by channel: the copies last, fresh ids in document order.
        EXPECT_EQ(doc.notes[3].id, NoteId{4});
        EXPECT_EQ(doc.notes[4].id, NoteId{5});
        EXPECT_EQ(doc.notes[4].channel, MidiChannel{5});
        EXPECT_EQ(doc.notes[4].start_tick, 480u);
        EXPECT_EQ(doc.next_id, 6u);
    }
    {
        ScoreDocument doc;
        for (std::uint8_t c = 0; c < 5; ++c) {
            doc.casts[c].name = "Voice";
        }
        // A blank name falls back to "Voice" and the one-based number, 3 for index 2; the model
        // path is what keeps the channel in use.
        doc.casts[2].name = "   ";
        doc.casts[2].model_path = "/m/x";
        EXPECT_EQ(first_free_channel(doc), 5);
        ASSERT_TRUE(duplicate_channel(doc, 2, 5));
        EXPECT_EQ(doc.casts[5].name, "Voice 3 copy");
        EXPECT_EQ(doc.active_channel, MidiChannel{5});
    }
    {
        // Too few ids left for three clones: nothing changes.
        ScoreDocument doc;
        doc.notes = {note(1, 0, 0), note(2, 0, 480), note(3, 0, 960)};
        // Two ids remain, max - 1 and max. The shortage must be found before the first change is
        // made, or a refusal would leave a half-copied channel.
        doc.next_id = std::numeric_limits<std::uint64_t>::max() - 1;
        const ScoreDocument kept = doc;
        EXPECT_FALSE(duplicate_channel(doc, 0, 1));
        EXPECT_EQ(doc, kept);
        // Exactly enough: two ids for two notes.
        doc.notes.pop_back();
        EXPECT_TRUE(duplicate_channel(doc, 0, 1));
        EXPECT_EQ(doc.notes.back().id.value, std::numeric_limits<std::uint64_t>::max());
    }
    {
        ScoreDocument doc;
        doc.casts[2] = score::VocalCast::reference_audio("Ref");
        doc.notes = {note(1, 0, 0), note(2, 2, 0), note(3, 1, 0), note(4, 2, 480)};
        doc.active_channel = MidiChannel{2};
        // Removes notes 2 and 4 with the voice and keeps the others in order. The deleted channel
        // was the active one, so channel 0 takes over.
        delete_reference_voice(doc, 2);
        ASSERT_EQ(doc.notes.size(), 2u);
        EXPECT_EQ(doc.notes[0].id, NoteId{1});
        EXPECT_EQ(doc.notes[1].id, NoteId{3});
        EXPECT_EQ(doc.casts[2], score::default_casts()[2]);
        EXPECT_EQ(doc.casts[2].name, "Cast 3");
        EXPECT_EQ(doc.active_channel, MidiChannel{0});
    }
}

}  // namespace
}  // namespace velmora::voice_rail

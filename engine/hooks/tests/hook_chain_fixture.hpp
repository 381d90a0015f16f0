#pragma once

// Settings and phrases shared by the chain's tests.

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "quorvantel/hooks/chain.hpp"
#include "quorvantel/hooks/pitch_expression.hpp"
#include "quorvantel/score/acoustic.hpp"
#include "quorvantel/score/label.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/store/track_definition.hpp"

namespace hook_chain_fixture {

namespace qh = quorvantel::hooks;
namespace vl = velmora::language;
namespace vs = velmora::store;

// A valid policy "demo" version "1" with a contour for tone 1.
inline vl::PitchInfluencePolicy demo_policy() {
    vl::PitchInfluencePolicy p;
    p.id = "demo";
    p.version = "1";
    p.label = "Demo";
    p.recommended_amount = 0.5f;
    p.compression = 0.5f;
    p.envelope = {80.0f, 120.0f, 80.0f, {0.0f, 0.0f, 0.58f, 1.0f}};
    p.contours = {{1, {{0.0f, 0.0f}, {0.5f, 0.6f}, {1.0f, 0.0f}}}};
    return p;
}

// The authored plan of the notes "n1" and "n2".
inline constexpr std::string_view kTwoNotes =
    R"({"notes":[{"note_id":"n1","start_cents":0,"end_cents":80},)"
    R"({"note_id":"n2","points":[[0,-50],[0.3,0],[1,0]]}]})";

inline qh::PitchExpressionPlan two_notes() {
    return *qh::PitchExpressionPlan::parse(kTwoNotes);
}

// A definition that asks for all three hooks.
inline vs::VocalTrackDefinition all_three() {
    vs::VocalTrackDefinition def;
    def.pitch_influence_enabled = true;
    def.pitch_influence_amount = 0.7f;
    def.pitch_influence_policy = demo_policy();
    def.vietnamese_tone_weight = 0.5f;
    def.pitch_expression = std::string(kTwoNotes);
    return def;
}

// A label context with a Vietnamese tone mark.
inline std::string tone_context(int tone, int position, int cents) {
    return fmt::format("xx^xx-a+b=c@VIE|{}|z/A:0-{}!1[2$3/E:C4]1!{}^0/F:xx", tone, position, cents);
}

// A structured phrase: labels with tone marks, anchor rows owned by their
// notes, per-frame note ids, and an F0 near the score pitch.
struct Phrase {
    std::vector<quorvantel::score::Label> labels;
    std::vector<float> score_f0;
    std::vector<std::int64_t> alignment;
    std::vector<quorvantel::score::AcousticRow> rows;
    std::vector<std::string> note_ids;
    std::vector<const std::string*> frame_notes;
    std::vector<float> f0;

    // A label of `frames` frames on note `note`, its F0 `cents` off `hz`.
    Phrase& add(std::string context, const std::string& note, std::size_t frames, float hz,
                float cents) {
        quorvantel::score::Label label;
        label.context = std::move(context);
        labels.push_back(std::move(label));
        score_f0.push_back(hz);
        quorvantel::score::AcousticRow row;
        row.source_phone_id = fmt::format("p{}", rows.size());
        row.owner_id = note;
        row.note_ids = {note};
        row.tone = 1;
        row.role = vl::PhoneRole::Anchor;
        rows.push_back(std::move(row));
        for (std::size_t i = 0; i < frames; ++i) {
            alignment.push_back(static_cast<std::int64_t>(labels.size()));
            note_ids.push_back(note);
            f0.push_back(hz * std::exp2(cents / 1200.0f));
        }
        return *this;
    }

    // The context over this phrase; call once the phrase is complete.
    qh::PostPitchContext context() {
        frame_notes.clear();
        for (const auto& id : note_ids) {
            frame_notes.push_back(&id);
        }
        qh::PostPitchContext c;
        c.labels = labels;
        c.score_f0 = score_f0;
        c.alignment = alignment;
        c.rows = std::span<const quorvantel::score::AcousticRow>(rows);
        c.frame_notes = std::span<const std::string* const>(frame_notes);
        return c;
    }
};

// Two notes of two labels each, every label marked for one tone group per
// note and 20 frames long.
inline Phrase sung_phrase() {
    Phrase p;
    p.add(tone_context(1, 1, 40), "n1", 20, 220.0f, 30.0f)
        .add(tone_context(1, 2, -40), "n1", 20, 220.0f, -20.0f)
        .add(tone_context(1, 1, -60), "n2", 20, 247.0f, 10.0f)
        .add(tone_context(1, 2, 60), "n2", 20, 247.0f, -35.0f);
    return p;
}

}  // namespace hook_chain_fixture

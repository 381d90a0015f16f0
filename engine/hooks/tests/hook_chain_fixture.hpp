#pragma once

// Settings and phrases shared by the chain's tests.

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "phrase.hpp"
#include "quorvantel/hooks/chain.hpp"
#include "quorvantel/hooks/pitch_expression.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/track/definition.hpp"

namespace hook_chain_fixture {

namespace qh = quorvantel::hooks;
namespace vl = velmora::language;
namespace vt = velmora::track;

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
inline vt::VocalTrackDefinition all_three() {
    vt::VocalTrackDefinition def;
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

// One label of a sung phrase: its context, note, frames, score pitch and the
// F0's distance from it in cents.
struct SungLabel {
    std::string context;
    std::string note;
    std::size_t frames = 1;
    float hz = 220.0f;
    float cents = 0.0f;
};

// A structured phrase (every row an anchor of tone 1 owned by its note) and
// its F0 frames.
struct Sung {
    hooks_test::Phrase phrase;
    std::vector<float> f0;

    qh::PostPitchContext context() const { return phrase.context(); }
};

inline Sung sing(const std::vector<SungLabel>& labels) {
    hooks_test::Phones phones;
    for (const auto& l : labels) {
        phones.push_back({l.frames, l.note, 1, vl::PhoneRole::Anchor, l.hz});
    }
    Sung sung{hooks_test::Phrase(phones), {}};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        sung.phrase.labels[i].context = labels[i].context;
        for (std::size_t f = 0; f < labels[i].frames; ++f) {
            sung.f0.push_back(labels[i].hz * std::exp2(labels[i].cents / 1200.0f));
        }
    }
    return sung;
}

// Two notes of two labels each, every label marked for one tone group per
// note and 20 frames long.
inline Sung sung_phrase() {
    return sing({{tone_context(1, 1, 40), "n1", 20, 220.0f, 30.0f},
                 {tone_context(1, 2, -40), "n1", 20, 220.0f, -20.0f},
                 {tone_context(1, 1, -60), "n2", 20, 247.0f, 10.0f},
                 {tone_context(1, 2, 60), "n2", 20, 247.0f, -35.0f}});
}

// Settings asking for all three hooks: influence 0.7, tone weight 0.5 and
// the plan.
inline qh::PostPitchSettings all_hooks(const vl::PitchInfluencePolicy& policy,
                                       const qh::PitchExpressionPlan& plan) {
    qh::PostPitchSettings s;
    s.influence_policy = &policy;
    s.influence_amount = 0.7f;
    s.tone_weight = 0.5f;
    s.expression_plan = &plan;
    return s;
}

}  // namespace hook_chain_fixture

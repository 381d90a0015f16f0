/*
 * Converts between a note's pitch expression and the flat set of values that the pitch block
 * edits, and formats the hook times. pitch_block_values reads a note, and write_pitch_block puts
 * edited values back through stored_pitch_expression, which replaces unusable numbers on the way.
 */
#include "velmora/inspector/pitch_block.hpp"

#include <cmath>

#include <fmt/format.h>

namespace velmora::inspector {

namespace {

float finite_or(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

}  // namespace

// The curve is sampled at its two ends only. Without vibrato the settings hold their defaults, so
// switching it on starts from those.
PitchBlockValues pitch_block_values(const score::Note& note) {
    const score::PitchExpression& e = note.pitch_expression;
    return PitchBlockValues{
        .start_cents = e.cents_at(0.0f),
        .end_cents = e.cents_at(1.0f),
        .vibrato_on = e.vibrato.has_value(),
        .vibrato = e.vibrato.value_or(score::VibratoSettings{}),
    };
}

// The result holds exactly two points, at 0 and 1. Writing it replaces the note's whole curve,
// including points in between.
score::PitchExpression stored_pitch_expression(const PitchBlockValues& values) {
    // Only NaN becomes 0 here; infinities go on to PitchPoint::make.
    const auto offset = [](float cents) { return std::isnan(cents) ? 0.0f : cents; };
    score::PitchExpression out;
    out.points = {score::PitchPoint::make(0.0f, offset(values.start_cents)),
                  score::PitchPoint::make(1.0f, offset(values.end_cents))};
    if (values.vibrato_on) {
        // A default-made value supplies the fallback for each setting that is NaN or infinite.
        const score::VibratoSettings d;
        const score::VibratoSettings& v = values.vibrato;
        out.vibrato = score::VibratoSettings{
            .depth_cents = finite_or(v.depth_cents, d.depth_cents),
            .rate_hz = finite_or(v.rate_hz, d.rate_hz),
            .delay = finite_or(v.delay, d.delay),
            .fade_in = finite_or(v.fade_in, d.fade_in),
        };
    }
    return out;
}

bool write_pitch_block(score::ScoreDocument& document, score::NoteId id,
                       const PitchBlockValues& values) {
    score::Note* note = document.note(id);
    if (note == nullptr) {
        return false;
    }
    note->pitch_expression = stored_pitch_expression(values);
    return true;
}

std::string hook_time_text(double ms) {
    return fmt::format("{:.1f}ms", ms);
}

std::string hook_time_hover_text(double ms) {
    return fmt::format("Pitch expression hook: {:.2f}ms", ms);
}

}  // namespace velmora::inspector

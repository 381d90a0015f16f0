/*
 * Turns the pitch points and vibrato of a document's notes into one compact JSON text. Notes are
 * first gathered as items, with fractions of a note converted to seconds through the tempo map,
 * and the items are then written in one pass. Notes with neither points nor audible vibrato are
 * left out, and if none remain there is no text at all.
 */
#include "pitch_expression_payload.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora/json/write.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::project {

namespace pitch_expression_json {

// The order of the calls is the order of the members in the text, so moving a line changes the
// output bytes even though the JSON means the same.
std::string to_compact_json(const Payload& payload) {
    std::string out;
    json::CompactWriter w(out);
    w.begin_object().key("notes").begin_array();
    for (const Item& item : payload.notes) {
        w.begin_object();
        w.key("note_id").string(item.note_id);
        w.key("points").begin_array();
        for (const score::PitchPoint& point : item.points) {
            w.begin_object();
            w.key("position").number(point.position);
            w.key("cents").number(point.cents);
            w.end_object();
        }
        w.end_array();
        w.key("start_cents").number(item.start_cents);
        w.key("end_cents").number(item.end_cents);
        w.key("vibrato_depth_cents").number(item.vibrato_depth_cents);
        w.key("vibrato_rate_hz").number(item.vibrato_rate_hz);
        w.key("vibrato_delay").number(item.vibrato_delay);
        w.key("vibrato_fade_in").number(item.vibrato_fade_in);
        w.key("vibrato_phase_start").number(item.vibrato_phase_start);
        w.key("vibrato_phase_end").number(item.vibrato_phase_end);
        w.key("note_duration_seconds").number(item.note_duration_seconds);
        w.end_object();
    }
    w.end_array().end_object();
    return out;
}

}  // namespace pitch_expression_json

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr float kDefaultVibratoRateHz = 5.5f;
constexpr float kMinVibratoRateHz = 0.1f;
constexpr float kDefaultFadeIn = 0.15f;

}  // namespace

std::optional<std::string> pitch_expression_payload(const score::ScoreDocument& channel_doc) {
    pitch_expression_json::Payload payload;
    const score::tempo_map::TempoConverter tempo(channel_doc.ppq, channel_doc.tempo_map);
    for (const score::Note& note : channel_doc.notes) {
        const score::PitchExpression& expression = note.pitch_expression;
        const std::optional<score::VibratoSettings>& vibrato = expression.vibrato;
        // The absolute value lets a negative depth count as vibrato; a depth of 0 does not, even
        // when settings are present.
        const bool has_vibrato = vibrato && std::abs(vibrato->depth_cents) > kEpsilon;
        if (expression.points.empty() && !has_vibrato) {
            continue;
        }
        // The subtraction is done in double and narrowed afterwards, so a short note late in a
        // song keeps its precision. A note whose end lies before its start gets 0 rather than a
        // negative length.
        const float duration = static_cast<float>(std::max(
            0.0, tempo.tick_to_seconds(note.end_tick) - tempo.tick_to_seconds(note.start_tick)));
        pitch_expression_json::Item item;
        item.note_id = score::planning_text(note.id);
        item.points = expression.points;
        item.start_cents = expression.cents_at(0.0f);
        item.end_cents = expression.cents_at(1.0f);
        // This asks whether settings exist, not has_vibrato: a note kept for its points keeps its
        // authored rate, delay and fade-in even at depth 0. The two phase members are not set in
        // either branch and go out with their defaults, 0 and 1.
        if (vibrato) {
            item.vibrato_depth_cents = vibrato->depth_cents;
            item.vibrato_rate_hz = std::max(vibrato->rate_hz, kMinVibratoRateHz);
            item.vibrato_delay = duration * std::clamp(vibrato->delay, 0.0f, 1.0f);
            // For a note of 2 seconds, a fade_in of 0.25 gives 0.5 seconds, and a fade_in of 0 is
            // raised to 0.001 and gives 0.002, so the fade stays above zero for a note that has a
            // length.
            item.vibrato_fade_in = duration * std::clamp(vibrato->fade_in, 0.001f, 1.0f);
        } else {
            item.vibrato_depth_cents = 0.0f;
            item.vibrato_rate_hz = kDefaultVibratoRateHz;
            item.vibrato_delay = 0.0f;
            item.vibrato_fade_in = kDefaultFadeIn * duration;
        }
        item.note_duration_seconds = duration;
        payload.notes.push_back(std::move(item));
    }
    if (payload.notes.empty()) {
        return std::nullopt;
    }
    return pitch_expression_json::to_compact_json(payload);
}

}  // namespace velmora::project

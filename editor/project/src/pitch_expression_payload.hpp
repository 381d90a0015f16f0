#pragma once

// The pitch expression of a voice's notes as the engine's pitch hooks read it
// from a render definition: compact JSON {"notes":[item, …]}, one item per
// note with pitch points or vibrato, every number a 32-bit float written in
// its shortest digits.

#include <optional>
#include <string>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/score/pitch.hpp"

namespace velmora::project {

namespace pitch_expression_json {

// One note; members in written order.
struct Item {
    std::string note_id;                    // "n{id}"
    std::vector<score::PitchPoint> points;  // {"position", "cents"} each, as authored
    float start_cents = 0.0f;               // the offset at position 0
    float end_cents = 0.0f;                 // the offset at position 1
    float vibrato_depth_cents = 0.0f;
    float vibrato_rate_hz = 5.5f;  // at least 0.1
    float vibrato_delay = 0.0f;    // seconds
    float vibrato_fade_in = 0.0f;  // seconds
    float vibrato_phase_start = 0.0f;
    float vibrato_phase_end = 1.0f;
    float note_duration_seconds = 0.0f;  // at least 0
};

struct Payload {
    std::vector<Item> notes;
};

std::string to_compact_json(const Payload& payload);

}  // namespace pitch_expression_json

// The payload of the notes of `channel_doc` (which holds only the voice's
// notes), in document order; none when no note has a pitch point or vibrato
// deeper than the single-precision epsilon. Without vibrato a note gets depth
// 0, rate 5.5, delay 0 and a fade-in of 0.15 of its duration; with it, the
// delay clamped to 0..1 and the fade-in to 0.001..1, both times the duration.
std::optional<std::string> pitch_expression_payload(const score::ScoreDocument& channel_doc);

}  // namespace velmora::project

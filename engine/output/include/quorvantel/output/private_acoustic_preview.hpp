#pragma once

// The private acoustic strip of a voice: its phones as the acoustic model
// sees them, with the engine's timing of a timing label text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/score/score.hpp"
#include "velmora/language/authored.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/score.hpp"

namespace quorvantel::output {

// One phone of the strip.
struct PrivateAcousticPreviewRow {
    std::optional<std::int64_t> midi;  // the label's key when its note is a MIDI note
    std::string phoneme;               // the model's phone symbol
    std::string source_phone_id;
    std::int64_t start_100ns = 0;
    std::int64_t end_100ns = 0;

    bool operator==(const PrivateAcousticPreviewRow&) const = default;
};

// One row per acoustic label of the score, in order: the key of a MIDI
// note, the phone table's symbol, the acoustic row's source phone id and the
// label's times. A score whose acoustic labels and source ids differ in
// number (a plain score has no ids) fails with InvalidTiming "private
// acoustic preview has {} labels but {} source ids".
[[nodiscard]] std::expected<std::vector<PrivateAcousticPreviewRow>, error::Error>
private_acoustic_rows(const score::Score& score);

// The structured score of the three records with the boundaries of the
// timing text (parsed under the name "input"), and
// its rows as private_acoustic_rows gives them. Every step's error is
// returned as it is.
[[nodiscard]] std::expected<std::vector<PrivateAcousticPreviewRow>, error::Error>
private_acoustic_preview(const velmora::language::EngineScore& engine_score,
                         const velmora::language::PhonePlan& phone_plan,
                         const velmora::language::AuthoredTrack& authored_track,
                         std::string_view timing_text);

}  // namespace quorvantel::output

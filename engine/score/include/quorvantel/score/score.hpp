#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/score/acoustic.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/label.hpp"

namespace quorvantel::score {

// The records a structured score was built from, with the acoustic rows cut
// from them (one per acoustic label, at the same index).
struct StructuredScore {
    velmora::language::EngineScore engine_score;
    velmora::language::PhonePlan phone_plan;
    velmora::language::AuthoredTrack authored_track;
    std::vector<AcousticRow> acoustic_rows;

    bool operator==(const StructuredScore&) const = default;
};

// The engine's label score. Built once per render input and never changed in
// place: later stages build a new score through with_labels. Every score
// holds at least one label.
struct Score {
    std::vector<Label> labels;                      // the timing labels
    std::vector<InferencePhrase> phrases;           // the phrases of `labels`
    std::vector<Label> acoustic_labels;             // what pitch and mel inference read
    std::vector<InferencePhrase> acoustic_phrases;  // the phrases of `acoustic_labels`
    std::optional<StructuredScore> structured;      // absent for a plain score

    // Full-context label text, one label per line ("start end context"). The
    // source name only names locations ("{source}:{line}") in errors.
    static std::expected<Score, error::Error> parse_lab_from(std::string_view text,
                                                             std::string_view source);

    // Reads a whole `.lab` file as UTF-8 and parses it under the path's name.
    static std::expected<Score, error::Error> from_lab_file(const std::filesystem::path& path);

    // A plain score with one label per row of a valid engine score: the
    // row's times and phoneme, the note of its E group and its context
    // groups written as label text. Errors name the protocol, or
    // "{protocol}:row:{n}" for the n-th row (from 1).
    static std::expected<Score, error::Error> from_engine_score(
        const velmora::language::EngineScore& engine_score);

    // The labels of from_engine_score, with acoustic labels and rows cut
    // along the authored notes. The engine score must be valid against the
    // plan, and the authored track must be the same track's; the score keeps
    // copies of all three.
    static std::expected<Score, error::Error> from_structured(
        const velmora::language::EngineScore& engine_score,
        const velmora::language::PhonePlan& phone_plan,
        const velmora::language::AuthoredTrack& authored_track);

    // A plain score: the acoustic side is a copy of the labels and phrases.
    static Score from_plain_labels(std::vector<Label> labels);

    // A new score with `labels` in place of the timing labels; a structured
    // score also rebuilds its acoustic labels and rows from them.
    std::expected<Score, error::Error> with_labels(std::vector<Label> labels) const;

    // Distinct authored notes (engine row note ids) among the labels [begin,
    // end); 0 for a plain score. The range is clamped to the labels.
    std::size_t note_count(std::size_t begin, std::size_t end) const;
    std::size_t note_count(const InferencePhrase& phrase) const {
        return note_count(phrase.start, phrase.end);
    }

    // Distinct authored note ids of the acoustic rows [begin, end); 0 for a
    // plain score. The range is clamped to the rows.
    std::size_t acoustic_note_count(std::size_t begin, std::size_t end) const;
    std::size_t acoustic_note_count(const InferencePhrase& phrase) const {
        return acoustic_note_count(phrase.start, phrase.end);
    }

    // For each 10 ms frame of the acoustic labels, the first authored note id
    // of its acoustic row (borrowed from this score), or null when the row
    // has none. Nothing for a plain score.
    std::expected<std::optional<std::vector<const std::string*>>, error::Error>
    authored_frame_notes() const;

    // The total number of 10 ms frames of the timing labels.
    std::expected<std::uint64_t, error::Error> frame_count() const;

    // Takes over the boundaries of cached timed labels, which must match the
    // labels one to one (phone and context) and join end to start.
    std::expected<Score, error::Error> with_timed_boundaries(std::span<const Label> cached) const;

    // Moves each joint between labels by the timing model's correction (one
    // value in seconds per label; the first is not used), keeping every
    // label at least 10 ms long before rounding to whole milliseconds.
    std::expected<Score, error::Error> apply_timing_corrections(
        std::span<const float> corrections) const;

    bool operator==(const Score&) const = default;
};

// Timed label text as the engine writes it back (cached timing). The same
// reading as Score::parse_lab_from, except that a label without an E note
// gets an unspecified note instead of failing: notes written with a sharp or
// a negative octave cannot be found in label text, and timed labels only
// lend their boundaries to a score that already has its notes.
std::expected<Score, error::Error> parse_timed_labels(std::string_view text,
                                                      std::string_view source);

}  // namespace quorvantel::score

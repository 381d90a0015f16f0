#pragma once

// The per-phrase inputs the pitch and mel models share, built from the
// phrase's labels. Each array is owned and exactly sized; the tensors of a
// run are views over them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "quorvantel/score/acoustic.hpp"
#include "quorvantel/score/label.hpp"
#include "quorvantel/score/score.hpp"

namespace quorvantel::synthesis {

// The phoneme and frame counts of a validated input set.
struct AcousticDimensions {
    std::int64_t phonemes = 0;
    std::int64_t frames = 0;

    bool operator==(const AcousticDimensions&) const = default;
};

// The six inputs the pitch and mel models share, in feeding order (the pitch
// and melspec contracts name the tensors). P entries per label, except the
// frame alignment with one entry per frame. The untimed labels give the
// conditioning (the timing model's inputs in another order); the timed labels
// give the timed durations and the alignment.
struct AcousticInputs {
    std::vector<std::int64_t> phone_ids;        // untimed: phone index + 1
    std::vector<float> timed_durations_s;       // timed: duration in seconds
    std::vector<float> note_hz;                 // untimed: note frequency in Hz
    std::vector<float> durations_s;             // untimed: duration in seconds
    std::vector<std::int64_t> onset_ordinals;   // untimed: onset ordinal
    std::vector<std::int64_t> frame_alignment;  // per frame: 1-based timed label number

    // The counts (P, F) when every array has its length and every value is
    // in range; otherwise the first failed check.
    std::expected<AcousticDimensions, error::Error> validate() const;

    bool operator==(const AcousticInputs&) const = default;
};

// The inputs of one phrase from its untimed and timed labels (slices of equal
// length) over exactly `frames` frames.
std::expected<AcousticInputs, error::Error> acoustic_inputs(std::span<const score::Label> untimed,
                                                            std::span<const score::Label> timed,
                                                            std::uint64_t frames,
                                                            onnx::SingerRange range);

// The timed score's acoustic rows of labels [start, end), when it has rows.
std::optional<std::span<const score::AcousticRow>> acoustic_rows(const score::Score& timed,
                                                                 std::size_t start,
                                                                 std::size_t end);

// The debug event a pitch loop writes for a sung phrase just before p.bin
// runs: counts only for a score read from labels, and for a structured score
// its MIDI sequence and one line per row ("#{i} {phone} midi={key}
// notes={ids} timed=[{start},{end}] source={id}"). The lines are formatted
// even when debug events are filtered out.
void debug_pre_pitch_acoustic_input(std::size_t phrase_index, std::uint64_t frames,
                                    std::span<const score::Label> untimed,
                                    std::span<const score::Label> timed,
                                    std::optional<std::span<const score::AcousticRow>> rows);

}  // namespace quorvantel::synthesis

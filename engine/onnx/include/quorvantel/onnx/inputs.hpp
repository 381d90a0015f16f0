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

namespace quorvantel::onnx {

// The phoneme and frame counts of a validated input set.
struct AcousticDimensions {
    std::int64_t phonemes = 0;
    std::int64_t frames = 0;

    bool operator==(const AcousticDimensions&) const = default;
};

// The six inputs the pitch and mel models share, in feeding order. P entries
// per label, except the frame alignment with one entry per frame. The untimed
// labels give the conditioning (the timing model's inputs under other
// names); the timed labels give the durations and the alignment.
struct AcousticInputs {
    std::vector<std::int64_t> electron;  // untimed: phone index + 1
    std::vector<float> muon;             // timed: duration in seconds
    std::vector<float> tau;              // untimed: note frequency in Hz
    std::vector<float> selectron;        // untimed: duration in seconds
    std::vector<std::int64_t> smuon;     // untimed: onset ordinal
    std::vector<std::int64_t> stau;      // per frame: 1-based timed label number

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
                                                            SingerRange range);

// The vocoder's input over `frames` frames, frame-major: each frame's 100 mel
// values, then its F0 in Hz. Built at its final capacity of frames x 101;
// frames beyond the shorter of the two arrays are left out.
std::expected<std::vector<float>, error::Error> vocoder_input(std::uint64_t frames,
                                                              std::span<const float> mel,
                                                              std::span<const float> f0);

// The debug event a pitch loop writes for a sung phrase just before p.bin
// runs: counts only for a score read from labels, and for a structured score
// its MIDI sequence and one line per row ("#{i} {phone} midi={key}
// notes={ids} timed=[{start},{end}] source={id}"). The lines are formatted
// even when debug events are filtered out.
void debug_pre_pitch_acoustic_input(std::size_t phrase_index, std::uint64_t frames,
                                    std::span<const score::Label> untimed,
                                    std::span<const score::Label> timed,
                                    std::optional<std::span<const score::AcousticRow>> rows);

}  // namespace quorvantel::onnx

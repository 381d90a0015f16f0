#pragma once

// The output unit: the engine's output files (this header: label text, raw float tracks, WAV), and
// what the editor runs of the engine in its own process: the private acoustic strip
// (`private_acoustic_preview`) and the first-run check (`run_first_inference`, a whole render
// stored in an in-memory project, for which the unit links `libs/project_store` privately).
//
// The engine's output files: the timing label text of a score, headerless
// little-endian 32-bit float files (F0, mel) and 16-bit mono 48 kHz WAV
// files. Every file is created or truncated and written in place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/score/label.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/render.hpp"

namespace quorvantel::output {

using Bytes = std::vector<std::uint8_t>;

// The artefact kinds named in write errors.
inline constexpr std::string_view kOutputDirectoryKind = "output directory";
inline constexpr std::string_view kTimingLabelKind = "timing label";
inline constexpr std::string_view kF0Kind = "F0";
inline constexpr std::string_view kMelKind = "mel-spectrogram";
inline constexpr std::string_view kWavKind = "WAV";

// One line "start end context\n" per label, in label order (times as signed
// decimal 100 ns counts, the context exactly as the label holds it); no
// header. No labels give no bytes.
std::expected<Bytes, error::Error> timing_lab_bytes(std::span<const score::Label> labels);

// timing_lab_bytes of the score's labels as text; InvalidTiming when the
// bytes are not UTF-8.
std::expected<std::string, error::Error> score_to_lab(const score::Score& score);

// Four bytes per value, the little-endian bit pattern (NaN and infinities
// kept).
std::expected<Bytes, error::Error> encode_f32_le(std::span<const float> values);

// A whole mono 48 kHz 16-bit PCM WAV file: the 44-byte header, then every
// sample with a -0.1 dB gain, held within a -0.01 dBFS ceiling and rounded
// to the nearest step (ties to even). A NaN or infinite sample fails the call.
std::expected<Bytes, error::Error> wav_bytes(std::span<const float> samples);

// Writes the bytes to `path`, replacing any existing file. A failure is
// OutputWrite with `kind` (a text fixed in the program).
std::expected<void, error::Error> write_bytes(std::string_view kind,
                                              const std::filesystem::path& path, Bytes bytes);

// Writes what a builder made with write_bytes, or passes the builder's
// failure on without touching the file.
std::expected<void, error::Error> write_built(std::string_view kind,
                                              const std::filesystem::path& path,
                                              std::expected<Bytes, error::Error> bytes);

// The four files of a render in `folder` (created with its missing
// ancestors): STEM.lab, STEM.f0, STEM.melspec and STEM.wav, each built and
// written before the next. The first failure ends the call; the files
// written before it stay.
std::expected<void, error::Error> write_render(const std::filesystem::path& folder,
                                               std::string_view stem,
                                               const synthesis::Render& render);

std::expected<void, error::Error> write_score_lab(const std::filesystem::path& path,
                                                  const score::Score& score);
std::expected<void, error::Error> write_f0(const std::filesystem::path& path,
                                           std::span<const float> values);
std::expected<void, error::Error> write_wav(const std::filesystem::path& path,
                                            std::span<const float> samples);

}  // namespace quorvantel::output

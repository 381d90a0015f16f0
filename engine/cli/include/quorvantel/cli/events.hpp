#pragma once

// The info events of the command handlers, target "quorvantel": one when a
// command's inputs are parsed and one when its outputs are written. Paths are
// recorded as their display text, counts as unsigned integers, flags as
// booleans, debug forms as texts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "quorvantel/cli/args.hpp"
#include "quorvantel/cli/steps.hpp"

namespace quorvantel::cli {

// "score parsed": `label`, `labels`, `skip_timing`.
void log_score_parsed(const std::filesystem::path& label, std::uint64_t labels, bool skip_timing);

// "render artifacts written": `output_dir`, `stem`, `frames`, `samples`.
void log_render_artifacts_written(const std::filesystem::path& output_dir, std::string_view stem,
                                  std::uint64_t frames, std::uint64_t samples);

// "timing score parsed": `label`, `labels`.
void log_timing_score_parsed(const std::filesystem::path& label, std::uint64_t labels);

// "timing label written": `output`, `labels`.
void log_timing_label_written(const std::filesystem::path& output, std::uint64_t labels);

// "pitch inputs parsed": `score_labels`, `timed_labels`, `seed` ("Some(7)" or
// "None").
void log_pitch_inputs_parsed(std::uint64_t score_labels, std::uint64_t timed_labels,
                             std::optional<std::uint32_t> seed);

// "pitch track written": `output`, `frames`.
void log_pitch_track_written(const std::filesystem::path& output, std::uint64_t frames);

// "pitch study inputs parsed": `score_labels`, `timed_labels`, `trials`,
// `jobs`.
void log_pitch_study_inputs_parsed(std::uint64_t score_labels, std::uint64_t timed_labels,
                                   std::uint64_t trials, std::uint64_t jobs);

// "pitch study artifacts written": `output_dir`, `observations`.
void log_pitch_study_artifacts_written(const std::filesystem::path& output_dir,
                                       std::uint64_t observations);

// "vocoder artifacts loaded": `melspec`, `f0`, `start_frame`, `end_frame`,
// `frames` and `provider`, the command line's provider name ("Cpu",
// "OpenvinoCpu", ...).
void log_vocoder_artifacts_loaded(const std::filesystem::path& melspec,
                                  const std::filesystem::path& f0, const VocoderFrameRange& range,
                                  Provider provider);

// "vocoder WAV written": `output`, `frames`, `samples`.
void log_vocoder_wav_written(const std::filesystem::path& output, std::uint64_t frames,
                             std::uint64_t samples);

// "NPU static compilation requested": `model`, `stage` ("timing", ...),
// `phonemes`, `frames`, `inputs` (the plan's inputs in their debug form).
void log_npu_compile_requested(const std::filesystem::path& model, NpuStageArg stage,
                               std::uint64_t phonemes, std::uint64_t frames,
                               std::string_view inputs);

}  // namespace quorvantel::cli

/*
 * Writes structured log records for the milestones a command reaches, such as inputs parsed or
 * artifacts written. A public function gathers its arguments into named fields and hands them with
 * a fixed message to info, which sets the level and target they share. Paths first pass through
 * shown, and enumerations through their own text functions, so those fields hold text while counts
 * stay numbers. Nothing is returned or kept between calls.
 */
#include "quorvantel/cli/events.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <string>

#include "quorvantel/cli/log_setup.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::cli {

namespace base = velmora::base;

namespace {

// Records carry kLogTarget, which default_log_filter in log_setup.cpp lets through at Info; under
// a target not listed there, that default would hold them to Error.
void info(std::string_view message, std::initializer_list<base::LogField> fields) {
    base::log_event(base::LogLevel::Info, kLogTarget, message, fields);
}

// Gives the path as an owned string. The field lists are built inside the calling expression, so
// these temporaries live until log_event has returned.
std::string shown(const std::filesystem::path& path) {
    return base::path_text(path);
}

}  // namespace

void log_score_parsed(const std::filesystem::path& label, std::uint64_t labels, bool skip_timing) {
    info("score parsed",
         {{"label", shown(label)}, {"labels", labels}, {"skip_timing", skip_timing}});
}

void log_render_artifacts_written(const std::filesystem::path& output_dir, std::string_view stem,
                                  std::uint64_t frames, std::uint64_t samples) {
    info("render artifacts written", {{"output_dir", shown(output_dir)},
                                      {"stem", stem},
                                      {"frames", frames},
                                      {"samples", samples}});
}

void log_timing_score_parsed(const std::filesystem::path& label, std::uint64_t labels) {
    info("timing score parsed", {{"label", shown(label)}, {"labels", labels}});
}

void log_timing_label_written(const std::filesystem::path& output, std::uint64_t labels) {
    info("timing label written", {{"output", shown(output)}, {"labels", labels}});
}

void log_pitch_inputs_parsed(std::uint64_t score_labels, std::uint64_t timed_labels,
                             std::optional<std::uint32_t> seed) {
    // The seed field is text in both cases: a seed of 7 is logged as Some(7) and an absent one as
    // None, so a missing seed can't be mistaken for seed 0.
    info("pitch inputs parsed",
         {{"score_labels", score_labels},
          {"timed_labels", timed_labels},
          {"seed", seed ? fmt::format("Some({})", *seed) : std::string("None")}});
}

void log_pitch_track_written(const std::filesystem::path& output, std::uint64_t frames) {
    info("pitch track written", {{"output", shown(output)}, {"frames", frames}});
}

void log_pitch_study_inputs_parsed(std::uint64_t score_labels, std::uint64_t timed_labels,
                                   std::uint64_t trials, std::uint64_t jobs) {
    info("pitch study inputs parsed", {{"score_labels", score_labels},
                                       {"timed_labels", timed_labels},
                                       {"trials", trials},
                                       {"jobs", jobs}});
}

void log_pitch_study_artifacts_written(const std::filesystem::path& output_dir,
                                       std::uint64_t observations) {
    info("pitch study artifacts written",
         {{"output_dir", shown(output_dir)}, {"observations", observations}});
}

void log_vocoder_artifacts_loaded(const std::filesystem::path& melspec,
                                  const std::filesystem::path& f0, const VocoderFrameRange& range,
                                  Provider provider) {
    // The range is logged as its two bounds and also as the count from frames(), so a reader of
    // the log needn't work out the length.
    info("vocoder artifacts loaded", {{"melspec", shown(melspec)},
                                      {"f0", shown(f0)},
                                      {"start_frame", range.start},
                                      {"end_frame", range.end},
                                      {"frames", range.frames()},
                                      {"provider", debug_name(provider)}});
}

void log_vocoder_wav_written(const std::filesystem::path& output, std::uint64_t frames,
                             std::uint64_t samples) {
    info("vocoder WAV written",
         {{"output", shown(output)}, {"frames", frames}, {"samples", samples}});
}

void log_npu_compile_requested(const std::filesystem::path& model, NpuStageArg stage,
                               std::uint64_t phonemes, std::uint64_t frames,
                               std::string_view inputs) {
    // Records only what was asked for, the model, stage and sizes, and says nothing of the
    // outcome.
    info("NPU static compilation requested", {{"model", shown(model)},
                                              {"stage", text(stage)},
                                              {"phonemes", phonemes},
                                              {"frames", frames},
                                              {"inputs", inputs}});
}

}  // namespace quorvantel::cli

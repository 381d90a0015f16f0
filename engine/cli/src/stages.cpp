// The single-stage commands: `timing`, `pitch` and `vocode` each load one
// network, run it on files written by another run and write one file in
// place. A failure ends the command at once; files written before it stay.

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quorvantel/cli/events.hpp"
#include "quorvantel/cli/model_loading.hpp"
#include "quorvantel/cli/program.hpp"
#include "quorvantel/cli/steps.hpp"
#include "quorvantel/output/output.hpp"
#include "quorvantel/paths/model_dir.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/pitch_model.hpp"
#include "quorvantel/synthesis/timing_model.hpp"
#include "quorvantel/synthesis/tracks.hpp"
#include "quorvantel/synthesis/vocoder.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::cli {

namespace base = velmora::base;
namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) {
    return base::path_text(path);
}

// The label file's score, or the failure under "{step} {path}".
base::Result<score::Score> parse_score(std::string_view step, const fs::path& path) {
    // A parsed score passes through and only a failure gains the text, for instance "parse timed
    // label a.lab".
    return base::with_context(score::Score::from_lab_file(path),
                              fmt::format("{} {}", step, shown(path)));
}

// The command's one line on standard output, written at once.
void print_result(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Without the flush the line could sit in the stdio buffer until the process ends.
    std::fflush(stdout);
}

}  // namespace

// The label is parsed before the network is loaded, so a bad label fails without the cost of
// loading t.bin. The output is written only after inference has succeeded.
Outcome run_timing(const TimingArgs& args) {
    auto score = parse_score("parse score label", args.label);
    if (!score) {
        return std::unexpected(std::move(score.error()));
    }
    log_timing_score_parsed(args.label, score->labels.size());

    const fs::path folder = paths::resolve_model_dir(args.model.model_dir);
    // load_options turns the shared model arguments into load settings, and timing adds nothing to
    // them.
    auto model = synthesis::TimingModel::load(folder, load_options(args.model));
    if (!model) {
        return std::unexpected(
            base::with_context(fmt::format("load t.bin from {}", shown(folder)), model.error()));
    }

    auto timed = model->infer(*score);
    if (!timed) {
        // Passed on without a step in front, unlike the load and write failures around it, so the
        // user sees the engine's own text.
        return std::unexpected(engine_failure(timed.error()));
    }
    if (auto written = output::write_score_lab(args.output, *timed); !written) {
        return std::unexpected(base::with_context(
            fmt::format("write timed label {}", shown(args.output)), written.error()));
    }
    log_timing_label_written(args.output, timed->labels.size());
    print_result(
        fmt::format("wrote {} timed labels to {}\n", timed->labels.size(), shown(args.output)));
    return {};
}

// Both labels are parsed under different step names, so a failure tells which of the two files was
// bad. As in run_timing, the network is loaded only after that.
Outcome run_pitch(const PitchArgs& args) {
    auto score = parse_score("parse score label", args.score_lab);
    if (!score) {
        return std::unexpected(std::move(score.error()));
    }
    auto timed = parse_score("parse timed label", args.timed_lab);
    if (!timed) {
        return std::unexpected(std::move(timed.error()));
    }
    log_pitch_inputs_parsed(score->labels.size(), timed->labels.size(), args.seed);

    onnx::LoadOptions options = load_options(args.model);
    // infer takes no seed: it reaches the model through the load options, so it has to be set
    // before load_with.
    options.pitch_seed = args.seed;
    const fs::path folder = paths::resolve_model_dir(args.model.model_dir);
    // The options are moved in and must not be read afterwards.
    auto model = synthesis::PitchModel::load_with(folder, std::move(options));
    if (!model) {
        return std::unexpected(
            base::with_context(fmt::format("load p.bin from {}", shown(folder)), model.error()));
    }

    // The score file's labels give the phonetic context, the timed score the
    // frames; every phrase is predicted.
    auto track = model->infer(*score, *timed);
    if (!track) {
        return std::unexpected(base::with_context("run p.bin", track.error()));
    }
    // One value is written for each predicted frame, and the same track size is what the event and
    // the printed line report.
    if (auto written = output::write_f0(args.output, *track); !written) {
        return std::unexpected(
            base::with_context(fmt::format("write F0 {}", shown(args.output)), written.error()));
    }
    log_pitch_track_written(args.output, track->size());
    print_result(fmt::format("wrote {} F0 frames to {}\n", track->size(), shown(args.output)));
    return {};
}

// Both input files and the frame range are checked before v.bin is loaded, so a mismatched pair of
// files or a bad range fails early.
Outcome run_vocode(const VocodeArgs& args) {
    auto mel = read_f32_le(args.melspec, output::kMelKind);
    if (!mel) {
        return std::unexpected(std::move(mel.error()));
    }
    auto f0 = read_f32_le(args.f0, output::kF0Kind);
    if (!f0) {
        return std::unexpected(std::move(f0.error()));
    }
    // The F0 file sets the number of frames, and the mel size is checked against it. When no frame
    // count was given, the range runs from the start frame to the last F0 frame.
    auto range = vocoder_frame_range(f0->size(), mel->size(), args.start_frame, args.frames);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    log_vocoder_artifacts_loaded(args.melspec, args.f0, *range, args.model.provider);

    const fs::path folder = paths::resolve_model_dir(args.model.model_dir);
    auto model = synthesis::VocoderModel::load(folder, load_options(args.model));
    if (!model) {
        return std::unexpected(
            base::with_context(fmt::format("load v.bin from {}", shown(folder)), model.error()));
    }

    // The range lies inside the F0 frames and the mel file holds 100 values
    // for each of them, so these products cannot overflow.
    const std::span<const float> mel_values = std::span<const float>(*mel).subspan(
        range->start * synthesis::kMelBins, range->frames() * synthesis::kMelBins);
    // F0 has one value per frame, so the range indexes it unscaled: frames 50..150 take 100 F0
    // values from index 50, and 10000 mel values from index 5000.
    const std::span<const float> f0_values =
        std::span<const float>(*f0).subspan(range->start, range->frames());
    // Both spans only view the data held by mel and f0, so neither may be moved or resized before
    // this call has returned.
    auto samples = synthesis::VocoderModel::infer(model->session, mel_values, f0_values);
    if (!samples) {
        return std::unexpected(
            base::with_context("run v.bin from artifact inputs", samples.error()));
    }
    if (auto written = output::write_wav(args.output, *samples); !written) {
        return std::unexpected(
            base::with_context(fmt::format("write WAV {}", shown(args.output)), written.error()));
    }
    // The frame count is that of the chosen range, which can be smaller than what the input files
    // hold.
    log_vocoder_wav_written(args.output, range->frames(), samples->size());
    print_result(fmt::format("wrote {} frames and {} samples to {}\n", range->frames(),
                             samples->size(), shown(args.output)));
    return {};
}

}  // namespace quorvantel::cli

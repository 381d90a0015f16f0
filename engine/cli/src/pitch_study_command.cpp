// The `pitch-study` command: the pitch study of a score label and a timed
// label run on the voice's p.bin and written into one output folder.

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "quorvantel/cli/events.hpp"
#include "quorvantel/cli/model_loading.hpp"
#include "quorvantel/cli/program.hpp"
#include "quorvantel/paths/model_dir.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/study/pitch_study.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::cli {

namespace base = velmora::base;
namespace fs = std::filesystem;

// Bad sample bounds are refused before either label is parsed or the model folder resolved. Each
// later step returns at its first failure, so the write is reached only once the study has run.
Outcome run_pitch_study(PitchStudyArgs args) {
    // The two flags differ when just one bound is given. Past this check both are set or both are
    // absent, which lets the next check read the end after testing only the start.
    if (args.sample_start.has_value() != args.sample_end.has_value()) {
        return std::unexpected(
            base::Failure("--sample-start and --sample-end must be supplied together"));
    }
    // Equal bounds pass: 5 and 5 goes on, while 6 and 5 is refused.
    if (args.sample_start && *args.sample_start > *args.sample_end) {
        return std::unexpected(base::Failure(fmt::format(
            "--sample-start {} is after --sample-end {}", *args.sample_start, *args.sample_end)));
    }
    // with_context wraps the whole result, so a failure already names the label path and is moved
    // on below as it is.
    auto score =
        base::with_context(score::Score::from_lab_file(args.label),
                           fmt::format("parse score label {}", base::path_text(args.label)));
    if (!score) {
        return std::unexpected(std::move(score.error()));
    }
    auto timed =
        base::with_context(score::Score::from_lab_file(args.timed_lab),
                           fmt::format("parse timed label {}", base::path_text(args.timed_lab)));
    if (!timed) {
        return std::unexpected(std::move(timed.error()));
    }
    log_pitch_study_inputs_parsed(score->labels.size(), timed->labels.size(), args.trials,
                                  args.jobs);

    const fs::path folder = paths::resolve_model_dir(args.model.model_dir);
    // Both scores are moved into the study and must not be read after this call; their label
    // counts were logged before it. The run gets the start bound only, and the end bound is first
    // used by the write.
    auto study = study::PitchStudy::run(folder, load_options(args.model), std::move(*score),
                                        std::move(*timed),
                                        {.sample_start = args.sample_start,
                                         .trials = args.trials,
                                         .jobs = args.jobs,
                                         .seed_base = args.seed_base});
    if (!study) {
        return std::unexpected(base::with_context("run pitch-only timing study", study.error()));
    }
    if (auto written = study->write(args.output_dir, args.sample_start, args.sample_end);
        !written) {
        return std::unexpected(base::with_context(
            fmt::format("write pitch study under {}", base::path_text(args.output_dir)),
            written.error()));
    }
    log_pitch_study_artifacts_written(args.output_dir, study->observations.size());
    const std::string line =
        fmt::format("wrote {} pitch observations to {}\n", study->observations.size(),
                    base::path_text(args.output_dir));
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed here so that the line is out before the command returns.
    std::fflush(stdout);
    return {};
}

}  // namespace quorvantel::cli

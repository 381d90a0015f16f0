/*
 * Takes the program from its raw arguments to its exit code. run_program parses the arguments,
 * installs the log and passes the parsed record through a guard to dispatch, which picks the
 * handler by the record's type, or the render when no command was given. Handlers report errors by
 * returning a failed Outcome, and run_program logs and prints that failure in one place. The log
 * is installed before any handler runs, because the handlers send their events to it.
 */
#include "quorvantel/cli/program.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "quorvantel/cli/console.hpp"
#include "quorvantel/cli/events.hpp"
#include "quorvantel/cli/grammar.hpp"
#include "quorvantel/cli/log_setup.hpp"
#include "quorvantel/cli/steps.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/output/output.hpp"
#include "quorvantel/paths/model_dir.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/studio/server.hpp"
#include "quorvantel/synthesis/vudazide.hpp"
#include "velmora/base/fd_write.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::cli {

namespace base = velmora::base;

namespace {

// Writes the whole text; a stream that cannot take it is left as it is, since
// there is nowhere left to report that.
void write_all(int fd, std::string_view text) {
    static_cast<void>(base::write_all(fd, text));
}

// Writes to the descriptor directly and not through the log, so the report still comes out when
// installing the log is what failed.
void report_failure(const base::Failure& failure) {
    write_all(STDERR_FILENO, "Error: " + failure.report() + "\n");
}

// The handler, with anything it throws turned into its failure: no fault of
// a handler ends the process without the report.
Outcome guarded_dispatch(Args args) {
    try {
        return dispatch(std::move(args));
    } catch (const std::exception& thrown) {
        return std::unexpected(base::Failure(fmt::format("unexpected failure: {}", thrown.what())));
    } catch (...) {
        // Reached for thrown values not derived from std::exception, which carry no text to pass
        // on.
        return std::unexpected(base::Failure("unexpected failure"));
    }
}

}  // namespace

// Adds no context of its own, so a caller such as run_timing shows the engine's error without a
// step in front of it.
base::Failure engine_failure(const error::Error& error) {
    return base::to_failure(error);
}

Outcome run_render(RenderArgs args) {
    // The label is optional in the record because subcommands do not use it, so its absence is
    // caught here, before the reference below reads it.
    if (!args.label) {
        return std::unexpected(base::Failure("a label is required unless a subcommand is used"));
    }
    const std::filesystem::path& label = *args.label;
    auto score = score::Score::from_lab_file(label);
    if (!score) {
        return std::unexpected(
            base::with_context(fmt::format("parse label {}", label.string()), score.error()));
    }
    log_score_parsed(label, score->labels.size(), args.skip_timing);

    // The same skip_timing flag shapes these options and is passed to render below. The two must
    // agree, since with the flag set the timing model is not asked for at load.
    const onnx::LoadOptions options = render_load_options(args);
    const std::filesystem::path model_dir = paths::resolve_model_dir(args.model.model_dir);
    auto models = onnx::ModelSet::load(model_dir, options);
    if (!models) {
        return std::unexpected(base::with_context(
            fmt::format("load singer bundle {}", model_dir.string()), models.error()));
    }
    // The command line gives no expression text, so there is no plan to parse.
    const synthesis::Vudazide pipeline{std::move(*models),
                                       hooks::PostPitchRun{render_post_pitch(args), std::nullopt}};

    // The flag passed here has to be the one the load options were built from.
    auto render = pipeline.render(*score, args.skip_timing);
    if (!render) {
        return std::unexpected(base::with_context("render label through VUDAZIDE", render.error()));
    }

    // Worked out once, so that the files and the log event carry the same stem.
    const std::string stem = render_stem(args);
    if (auto written = output::write_render(args.output_dir, stem, *render); !written) {
        return std::unexpected(base::with_context(
            fmt::format("write outputs under {}", args.output_dir.string()), written.error()));
    }
    log_render_artifacts_written(args.output_dir, stem, render->f0.size(), render->waveform.size());
    write_all(STDOUT_FILENO,
              fmt::format("wrote {} frames and {} samples to {}\n", render->f0.size(),
                          render->waveform.size(), args.output_dir.string()));
    return {};
}

Outcome run_studio(const StudioArgs& args) {
    // A mistyped path must not leave new folders and an empty project behind.
    const std::filesystem::path folder = base::folder_of(args.project);
    // The error_code form returns false instead of throwing, so a folder that cannot be queried is
    // refused just like one that does not exist.
    if (std::error_code ec; !std::filesystem::is_directory(folder, ec)) {
        return std::unexpected(
            base::Failure(fmt::format("project folder {} does not exist", folder.string()))
                .context(fmt::format("run studio project {}", args.project.string())));
    }
    // From here on the engine talks only through its standard streams.
    if (console::has_console_window()) {
        console::free_console();
    }
    if (auto served = studio::run_stdio(args.project); !served) {
        return std::unexpected(base::with_context(
            fmt::format("run studio project {}", args.project.string()), served.error()));
    }
    return {};
}

Outcome dispatch(Args args) {
    // The render is no variant member of its own: an empty command stands for it.
    if (!args.command) {
        return run_render(std::move(args.render));
    }
    // The variant is moved in, so each record reaches its handler as an rvalue, and a handler that
    // takes its record by value need not copy from an lvalue.
    return std::visit(
        [](auto&& record) -> Outcome {
            using R = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<R, StudioArgs>) {
                return run_studio(std::forward<decltype(record)>(record));
            } else if constexpr (std::is_same_v<R, TimingArgs>) {
                return run_timing(std::forward<decltype(record)>(record));
            } else if constexpr (std::is_same_v<R, PitchArgs>) {
                return run_pitch(std::forward<decltype(record)>(record));
            } else if constexpr (std::is_same_v<R, PitchStudyArgs>) {
                return run_pitch_study(std::forward<decltype(record)>(record));
            } else if constexpr (std::is_same_v<R, VocodeArgs>) {
                return run_vocode(std::forward<decltype(record)>(record));
            } else {
                // The last type is not named in a test, so a record type newly added to the
                // variant lands here and fails to compile unless it converts to NpuCompileArgs.
                return run_npu_compile(std::forward<decltype(record)>(record));
            }
        },
        std::move(*args.command));
}

// Returns the parser's own code when parsing ends the run, 1 when the log cannot be installed or
// the command fails, and 0 otherwise.
int run_program(std::span<const std::string> argv) {
    // Done before parsing, since the parser may end the run with text that has to be printed at
    // once.
    if (!console::has_console_window()) {
        console::attach_parent_console();
    }

    CommandLine command_line = parse_command_line(argv);
    // The log is not installed yet on this path, so a run that ends here prints its text and sends
    // no log event.
    if (auto* exit = std::get_if<CommandLineExit>(&command_line)) {
        write_all(STDOUT_FILENO, exit->out);
        write_all(STDERR_FILENO, exit->err);
        return exit->code;
    }
    Args args = std::get<Args>(std::move(command_line));

    // The log format is itself an argument, so this cannot come before parsing.
    if (auto installed = install_log(args.log_format, base::stderr_log_writer()); !installed) {
        report_failure(installed.error());
        return 1;
    }
    log_startup(args.log_format);

    // Noted before args is moved into the handler, as the answer is needed again after the handler
    // has returned.
    const bool studio = args.command && std::holds_alternative<StudioArgs>(*args.command);
    Outcome outcome = guarded_dispatch(std::move(args));
    if (!outcome) {
        log_command_failure(outcome.error());
        report_failure(outcome.error());
    }
    const int code = outcome ? 0 : 1;
    if (studio) {
        // Studio mode's standard-input reader is detached and may still be
        // blocked in a read: end here, before any static destructor runs.
        std::fflush(stdout);
        // _exit does not flush the stdio buffers, so anything still held in stdout or stderr would
        // be lost without these two calls.
        std::fflush(stderr);
        ::_exit(code);
    }
    return code;
}

}  // namespace quorvantel::cli

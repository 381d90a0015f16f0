#pragma once

#include <span>
#include <string>

#include "quorvantel/cli/args.hpp"
#include "quorvantel/error/error.hpp"
#include "velmora/base/error.hpp"

namespace quorvantel::cli {

// What a command handler ends in: success or a failure chain, outermost
// first. Handlers never exit the process and never write the final report.
using Outcome = velmora::base::Result<void>;

// An engine error as a failure chain: its display text, then each cause
// down to the operating-system error.
velmora::base::Failure engine_failure(const error::Error& error);

// The default label render.
Outcome run_render(RenderArgs args);

// The subcommands' handlers.
Outcome run_studio(const StudioArgs& args);
Outcome run_timing(const TimingArgs& args);
Outcome run_pitch(const PitchArgs& args);
Outcome run_pitch_study(PitchStudyArgs args);
Outcome run_vocode(const VocodeArgs& args);
Outcome run_npu_compile(const NpuCompileArgs& args);

// Runs the subcommand's handler, or the default render without one.
Outcome dispatch(Args args);

// The program from start to exit (`argv` with the program name first):
// console, command line, log, the "CLI startup" event, one handler. Returns
// the exit status: 0 on success, help or version; 1 when the handler or the
// log set-up failed ("Error: " and the report on standard error); 2 when the
// command line was refused.
int run_program(std::span<const std::string> argv);

}  // namespace quorvantel::cli

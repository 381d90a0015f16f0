// The `npu-compile` command: checks and plans a static NPU input geometry,
// then refuses, as this build has no native NPU compiler. It never opens the
// model file.

#include "quorvantel/cli/events.hpp"
#include "quorvantel/cli/program.hpp"
#include "quorvantel/npu/plan.hpp"

namespace quorvantel::cli {

namespace base = velmora::base;

namespace {

npu::NpuStage npu_stage(NpuStageArg stage) {
    switch (stage) {
        case NpuStageArg::Timing:
            return npu::NpuStage::Timing;
        case NpuStageArg::Pitch:
            return npu::NpuStage::Pitch;
        case NpuStageArg::Melspec:
            return npu::NpuStage::Melspec;
        case NpuStageArg::Vocoder:
            return npu::NpuStage::Vocoder;
    }
    return npu::NpuStage::Timing;
}

}  // namespace

Outcome run_npu_compile(const NpuCompileArgs& args) {
    auto geometry = npu::NpuPhraseGeometry::create(args.phonemes, args.frames);
    if (!geometry) {
        return std::unexpected(
            base::with_context("validate NPU phrase geometry", geometry.error()));
    }
    auto plan =
        npu::NpuStaticPlan::create(npu_stage(args.stage), geometry->phonemes, geometry->frames);
    if (!plan) {
        return std::unexpected(base::with_context("build NPU static input plan", plan.error()));
    }
    log_npu_compile_requested(args.model, args.stage, plan->phonemes, plan->frames,
                              npu::debug_text(plan->inputs));
    return std::unexpected(
        base::Failure("this binary was built without native NPU support; rebuild quorvantel "
                      "with native NPU support enabled"));
}

}  // namespace quorvantel::cli

/*
 * Checks the in-process entry points from outside: a first run against a render made by hand, a
 * folder that holds no voice, and a plain score given to the acoustic strip. The first two are
 * handed the runtime library path from the environment, while the third loads no model.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/output/first_run.hpp"
#include "quorvantel/output/private_acoustic_preview.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/vudazide.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace quorvantel::output {
namespace {

namespace fs = std::filesystem;

const fs::path kVoice = fs::path(VELMORA_TESTVOICE_DIR) / "basic";

// The null check matters because a path cannot be built from a null pointer; an unset variable
// gives an empty path, which is passed on as it is.
fs::path runtime_library() {
    const char* value = std::getenv("QUORVANTEL_ORT_LIB");
    return value == nullptr ? fs::path() : fs::path(value);
}

TEST(InProcessEngineFirstRun, CountsTheRendersFramesAndSamples) {
    const auto counts = run_first_inference(kVoice, runtime_library());
    ASSERT_TRUE(counts) << counts.error().report();

    // The same render, made here, gives the lengths the check reports.
    onnx::LoadOptions options(1, onnx::ComputeProvider::Cpu);
    options.ort_lib = runtime_library();
    auto models = onnx::ModelSet::load(kVoice, options);
    ASSERT_TRUE(models) << models.error().display();
    // The options, the default hooks and the false flag repeat what run_first_inference uses. If
    // one side changes alone, the lengths may differ although both renders work.
    const synthesis::Vudazide pipeline{std::move(*models), hooks::PostPitchRun{}};
    const auto score = score::Score::parse_lab_from(kFirstRunScore, "input");
    ASSERT_TRUE(score);
    const auto render = pipeline.render(*score, false);
    ASSERT_TRUE(render) << render.error().display();

    // Two empty renders would also agree with each other, so a frame count above zero is required
    // first.
    EXPECT_GT(counts->f0_frames, 0u);
    EXPECT_EQ(counts->f0_frames, render->f0.size());
    EXPECT_EQ(counts->samples, render->waveform.size());
}

TEST(InProcessEngineFirstRun, AFolderThatIsNoVoiceNamesTheFolder) {
    velmora::test_support::ScratchFolder dir;
    const auto counts = run_first_inference(dir.path(), runtime_library());
    ASSERT_FALSE(counts);
    const auto& messages = counts.error().messages();
    // One message for the added context and at least one for the cause beneath it; the outermost
    // context is at the front.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front(), "load singer bundle `" + dir.path().string() + "`");
}

TEST(InProcessEngineAcousticStrip, LabelsWithoutSourceIdsAreCounted) {
    score::Label label;
    // Two copies of this label are enough, since the count check fails before the contents of a
    // label are read.
    label.end = 100'000;
    const score::Score plain = score::Score::from_plain_labels({label, label});
    const auto rows = private_acoustic_rows(plain);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().display(),
              "invalid timing: private acoustic preview has 2 labels but 0 source ids");
}

}  // namespace
}  // namespace quorvantel::output

// The pitch model's F0 selection, as the editor's in-process preview runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "inference_fixture.hpp"
#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/synthesis/f0_selection.hpp"
#include "quorvantel/synthesis/pitch_model.hpp"

namespace quorvantel::synthesis {
namespace {

using namespace onnx;  // NOLINT(google-build-using-namespace)
namespace test = onnx::test;

// The lengths add up to 3,900,000 ticks, which at 100,000 ticks a frame makes the 39 frames used
// below.
const std::vector<test::Phone> kPhrases = {
    {"k", 400'000, "C4"}, {"a", 1'000'000, "C4"}, {"br", 300'000, "xx"}, {"s", 300'000, "E4"},
    {"o", 900'000, "E4"}, {"pau", 500'000, "xx"}, {"i", 500'000, "G4"}};

TEST(InProcessEngine, SelectF0RunsTheChainWithTheModelsRange) {
    const score::Score score = test::plain_score(kPhrases);
    // Selection reads only the range, never the session.
    const PitchModel model(Session{}, SingerRange{50, 70});
    hooks::PostPitchConfig config;
    // Holds one entry per phone, seven in all. Only the fifth, the o on E4, asks for a change:
    // 1200 cents, one octave, from start to end.
    config.pitch_expression = R"([{},{},{},{},{"start_cents":1200,"end_cents":1200},{},{}])";
    auto run = hooks::PostPitchRun::from_config(config);
    ASSERT_TRUE(run) << run.error().display();

    const std::vector<float> raw(39, 200.0f);
    test::captured_log().clear();
    const auto selected = model.select_f0(*run, score, score, raw);
    ASSERT_TRUE(selected) << selected.error().display();
    // The same selection called directly, with the limits 50 and 70 written out; equal results
    // show that the model hands on its own range.
    const auto direct = select_f0_with_hooks(score, score, raw, 50, 70,
                                             run->config.settings(&*run->expression_plan));
    ASSERT_TRUE(direct);
    EXPECT_EQ(*selected, *direct);
    // Without this, the two results could agree simply because neither applied the expression.
    EXPECT_NE(*selected, raw);
    EXPECT_EQ(raw, std::vector<float>(39, 200.0f));

    // A default-constructed run applies no hooks, so the predicted track must come back unchanged.
    const auto unhooked = model.select_f0(hooks::PostPitchRun{}, score, score, raw);
    ASSERT_TRUE(unhooked) << unhooked.error().display();
    EXPECT_EQ(*unhooked, raw);

    // A predicted F0 of the wrong length is the selection's error.
    const std::vector<float> short_f0(38, 200.0f);
    EXPECT_EQ(model.select_f0(*run, score, score, short_f0).error().display(),
              "invalid timing: predicted F0 has 38 frames; expected 39");
    test::captured_log().clear();
}

}  // namespace
}  // namespace quorvantel::synthesis

/*
 * Pins down the plan's refusals, its input order and its exact texts. Geometry cases check which
 * failure wins when several apply, and the stage tests check that each shape uses the right count.
 * The text tests compare whole strings, so any change in wording, quoting or spacing shows up
 * here.
 */
#include "quorvantel/npu/plan.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvantel::npu {
namespace {

// The smallest refused count, 2^63. The addition is done after the cast to an unsigned type,
// because adding 1 to the signed maximum would overflow.
constexpr std::size_t kBeyond =
    static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) + 1;

TEST(NpuPlan, Geometry) {
    struct Case {
        std::size_t phonemes;
        std::size_t frames;
        std::optional<NpuError> failure;
    };
    // The first row breaks both rules for zero and must name the phonemes. In the third, zero
    // phonemes win over frames that are too large; in the fourth both are too large and phonemes
    // are again reported first.
    const std::vector<Case> cases = {
        {0, 0, InvalidGeometry{"phonemes", 0}},
        {3, 0, InvalidGeometry{"frames", 0}},
        {0, kBeyond, InvalidGeometry{"phonemes", 0}},
        {kBeyond, kBeyond, ShapeOverflow{"phonemes", kBeyond}},
        {3, kBeyond, ShapeOverflow{"frames", kBeyond}},
        {40, 500, std::nullopt},
    };
    for (const Case& c : cases) {
        auto geometry = NpuPhraseGeometry::create(c.phonemes, c.frames);
        if (c.failure) {
            ASSERT_FALSE(geometry.has_value());
            // Equality covers the kind of error as well as its fields, so a right value under the
            // wrong kind still fails.
            EXPECT_EQ(geometry.error(), *c.failure);
        } else {
            ASSERT_TRUE(geometry.has_value());
            EXPECT_EQ(*geometry, (NpuPhraseGeometry{c.phonemes, c.frames}));
        }
    }
}

TEST(NpuPlan, InputsPerStage) {
    // The two counts differ, and the expected shape holds only the 500, so a mix-up with the 40
    // phonemes would be caught.
    auto vocoder = NpuStaticPlan::create(NpuStage::Vocoder, 40, 500);
    ASSERT_TRUE(vocoder.has_value());
    EXPECT_EQ(vocoder->inputs, (std::vector<NpuInputShape>{{"input", {1, 500, 101}}}));
    auto melspec = NpuStaticPlan::create(NpuStage::Melspec, 4, 9);
    ASSERT_TRUE(melspec.has_value());
    std::vector<std::string> names;
    for (const auto& input : melspec->inputs) {
        names.emplace_back(input.name);
    }
    // Comparing the full list checks the order too, which the two index lookups below depend on.
    EXPECT_EQ(names, (std::vector<std::string>{"electron", "muon", "tau", "selectron", "smuon",
                                               "stau", "photon"}));
    // Index 5 follows the 9 frames and index 4 the 4 phonemes; swapped counts would fail both
    // checks.
    EXPECT_EQ(melspec->inputs[5].dimensions, (std::vector<std::int64_t>{1, 9}));
    EXPECT_EQ(melspec->inputs[4].dimensions, (std::vector<std::int64_t>{1, 4}));
    EXPECT_EQ(NpuStaticPlan::create(NpuStage::Timing, 4, 9)->inputs.size(), 4u);
    EXPECT_EQ(NpuStaticPlan::create(NpuStage::Pitch, 4, 9)->inputs.size(), 6u);
    // Zero counts are the geometry's business.
    EXPECT_TRUE(NpuStaticPlan::create(NpuStage::Pitch, 0, 0).has_value());
    // One phoneme is in range, so the error must come from the frames, exactly one past the limit.
    EXPECT_EQ(NpuStaticPlan::create(NpuStage::Pitch, 1, kBeyond).error(),
              NpuError(ShapeOverflow{"frames", kBeyond}));
}

TEST(NpuPlan, InputsDebugText) {
    // debug_text takes a view of the plan's inputs. The temporary plan lives until the end of the
    // full expression, so the view stays valid during the call.
    EXPECT_EQ(debug_text(NpuStaticPlan::create(NpuStage::Vocoder, 2, 7)->inputs),
              "[NpuInputShape { name: \"input\", dimensions: [1, 7, 101] }]");
    EXPECT_EQ(debug_text(NpuStaticPlan::create(NpuStage::Timing, 3, 7)->inputs),
              "[NpuInputShape { name: \"electron\", dimensions: [1, 3] }, "
              "NpuInputShape { name: \"muon\", dimensions: [1, 3] }, "
              "NpuInputShape { name: \"tau\", dimensions: [1, 3] }, "
              "NpuInputShape { name: \"selectron\", dimensions: [1, 3] }]");
    // An empty view must give just the brackets, without a separator.
    EXPECT_EQ(debug_text({}), "[]");
}

TEST(NpuPlan, ErrorTexts) {
    struct Case {
        // Each row passes a plain error struct, which NpuError's constructor wraps implicitly.
        NpuError error;
        std::string display;
        std::string debug;
    };
    // One row for each kind of error. The same path is bare in the display text and quoted in the
    // debug text, while the device name is quoted in both.
    const std::vector<Case> cases = {
        {InvalidGeometry{"phonemes", 0}, "NPU phonemes must be non-zero, got 0",
         "InvalidGeometry { dimension: \"phonemes\", value: 0 }"},
        {ShapeOverflow{"frames", 9}, "NPU frames 9 exceeds OpenVINO shape limits",
         "ShapeOverflow { dimension: \"frames\", value: 9 }"},
        {DynamicGraph{"pitch", "v/p.bin"},
         "NPU pitch graph v/p.bin remains dynamic after fixing phrase geometry",
         "DynamicGraph { stage: \"pitch\", path: \"v/p.bin\" }"},
        {Native{"melspec", "v/s.bin", "boom"}, "NPU melspec graph v/s.bin: boom",
         "Native { stage: \"melspec\", path: \"v/s.bin\", message: \"boom\" }"},
        {WrongExecutionDevice{"vocoder", "v/v.bin", "GPU.0"},
         "NPU vocoder graph v/v.bin compiled for \"GPU.0\", not NPU",
         "WrongExecutionDevice { stage: \"vocoder\", path: \"v/v.bin\", execution_devices: "
         "\"GPU.0\" }"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

}  // namespace
}  // namespace quorvantel::npu

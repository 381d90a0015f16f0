// Loading one network alone: the timing and pitch loaders' steps, their
// order and what they take from the options.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/synthesis/pitch_model.hpp"
#include "quorvantel/synthesis/timing_model.hpp"
#include "support.hpp"

namespace quorvantel::synthesis {
namespace {

using onnx::ComputeProvider;
using onnx::LoadOptions;
using onnx::SingerRange;
namespace test = onnx::test;

namespace fs = std::filesystem;

const fs::path kVoices = VELMORA_TESTVOICE_DIR;

LoadOptions real_options() {
    LoadOptions options(1, ComputeProvider::Cpu);
    options.ort_lib = test::real_runtime_path();
    return options;
}

// A voice folder of the basic voice's files with `pitch` as its p.bin.
void copy_voice(const fs::path& to, const fs::path& pitch) {
    for (const char* file : {"info.toml", "t.bin", "s.bin", "v.bin"}) {
        fs::copy_file(kVoices / "basic" / file, to / file);
    }
    fs::copy_file(pitch, to / "p.bin");
}

TEST(SingleModel, TimingModelLoadsTheFolderOwnTimingFile) {
    ASSERT_TRUE(test::initialize_real_runtime());
    auto timing = TimingModel::load(kVoices / "basic", real_options());
    ASSERT_TRUE(timing.has_value()) << timing.error().display();
    EXPECT_EQ(timing->singer_range, (SingerRange{48, 84}));

    // The folder without t.bin fails at its session.
    auto missing = TimingModel::load(kVoices / "no_timing", real_options());
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is<error::ModelLoad>()) << missing.error().debug();

    // The singer range is read first: a folder without info.toml fails there.
    test::ScratchFolder empty;
    auto unranged = TimingModel::load(empty.path(), real_options());
    ASSERT_FALSE(unranged.has_value());
    EXPECT_TRUE(unranged.error().is<error::SingerMetadata>()) << unranged.error().debug();
    test::take_events();
}

TEST(SingleModel, PitchModelKeepsItsSessionAndRange) {
    ASSERT_TRUE(test::initialize_real_runtime());
    LoadOptions options = real_options();
    options.pitch_seed = 7;
    auto pitch = PitchModel::load_with(kVoices / "basic", std::move(options));
    ASSERT_TRUE(pitch.has_value()) << pitch.error().display();
    EXPECT_EQ(pitch->singer_range, (SingerRange{48, 84}));
    test::take_events();
}

TEST(SingleModel, PitchModelFailuresInLoadingOrder) {
    ASSERT_TRUE(test::initialize_real_runtime());
    // A seed needs a random node.
    test::ScratchFolder no_random;
    copy_voice(no_random.path(), kVoices / "variants" / "pitch_no_random.bin");
    LoadOptions seeded = real_options();
    seeded.pitch_seed = 7;
    auto unseedable = PitchModel::load_with(no_random.path(), seeded);
    ASSERT_FALSE(unseedable.has_value());
    EXPECT_EQ(unseedable.error().display(),
              "pitch model contract violation: cannot seed p.bin: no random ONNX node was found");
    // Without a seed the same file loads.
    EXPECT_TRUE(PitchModel::load_with(no_random.path(), real_options()).has_value());

    // The contract is checked.
    test::ScratchFolder seventh;
    copy_voice(seventh.path(), kVoices / "variants" / "pitch_seventh_input.bin");
    auto contract = PitchModel::load_with(seventh.path(), real_options());
    ASSERT_FALSE(contract.has_value());
    EXPECT_TRUE(contract.error().is<error::ModelContract>()) << contract.error().debug();
    test::take_events();
}

}  // namespace
}  // namespace quorvantel::synthesis

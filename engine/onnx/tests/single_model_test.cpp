// Loading the vocoder alone: the session and contract steps without a singer
// range.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quorvantel/onnx/model_set.hpp"
#include "support.hpp"

namespace quorvantel::onnx {
namespace {

namespace fs = std::filesystem;

const fs::path kVoices = VELMORA_TESTVOICE_DIR;

LoadOptions real_options() {
    LoadOptions options(1, ComputeProvider::Cpu);
    // real_runtime_path reads an environment variable and records a test failure if it is unset.
    options.ort_lib = test::real_runtime_path();
    return options;
}

TEST(SingleModel, VocoderSessionNeedsNoSingerRange) {
    ASSERT_TRUE(test::initialize_real_runtime());
    // A folder of v.bin alone: no info.toml is read.
    test::ScratchFolder lone;
    // The scratch folder holds just this one file, so a loader that needed anything else would
    // fail here.
    fs::copy_file(kVoices / "basic" / "v.bin", lone / "v.bin");
    auto session = load_vocoder_session(lone.path(), real_options());
    ASSERT_TRUE(session.has_value()) << session.error().display();

    test::ScratchFolder two_d;
    // The session test loads this same model without error, so the refusal below comes from the
    // contract check that load_vocoder_session adds.
    fs::copy_file(kVoices / "variants" / "vocoder_output_2d.bin", two_d / "v.bin");
    auto contract = load_vocoder_session(two_d.path(), real_options());
    ASSERT_FALSE(contract.has_value());
    EXPECT_TRUE(contract.error().is<error::ModelContract>()) << contract.error().debug();

    test::ScratchFolder empty;
    auto missing = load_vocoder_session(empty.path(), real_options());
    ASSERT_FALSE(missing.has_value());
    // A missing file is a load error, not a contract error.
    EXPECT_TRUE(missing.error().is<error::ModelLoad>()) << missing.error().debug();
    // Empties the log capture so that the events of these loads are not left behind.
    test::take_events();
}

}  // namespace
}  // namespace quorvantel::onnx

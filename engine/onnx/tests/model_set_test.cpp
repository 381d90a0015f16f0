/*
 * Drives ModelSet::load and load_runtime from the outside: a voice with and without its timing
 * model, then failures recognised by the path their error carries. The failure tests build scratch
 * folders, unset an environment variable and pretend the executable lives elsewhere. Both of those
 * settings are process-wide, so they are put back before the next step or test relies on them.
 */
#include "quorvantel/onnx/model_set.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::onnx {
namespace {

namespace fs = std::filesystem;

const fs::path kVoices = VELMORA_TESTVOICE_DIR;

TEST(ModelContract, ModelSetLoadsTheBasicVoice) {
    ASSERT_TRUE(test::initialize_real_runtime());
    for (bool timing : {true, false}) {
        SCOPED_TRACE(timing);
        LoadOptions options(1, ComputeProvider::Cpu);
        options.load_timing_model = timing;
        options.pitch_seed = 7;
        // Names the library explicitly, so the load does not depend on a search of folders.
        options.ort_lib = test::real_runtime_path();
        // Without the timing model the folder needs no t.bin.
        const fs::path folder = kVoices / (timing ? "basic" : "no_timing");
        auto set = ModelSet::load(folder, options);
        ASSERT_TRUE(set.has_value()) << set.error().display();
        EXPECT_EQ(set->timing.has_value(), timing);
        EXPECT_TRUE(set->pitch && set->melspec && set->vocoder);
        std::vector<std::string> messages;
        // Taking the events clears them, so each round sees its own. Only the first and last
        // messages are fixed; what is logged between them may change.
        for (const auto& event : test::take_events()) {
            messages.push_back(event.message());
        }
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front(), "load singer model bundle");
        EXPECT_EQ(messages.back(), "singer model bundle ready");
    }
}

TEST(ModelContract, ModelSetRuntimeFailuresNameTheirPath) {
    test::ScratchFolder dir;
    // A valid range is needed for the load to get as far as the runtime, because the singer's
    // information is read first.
    test::write_file(dir / "info.toml", "bottom_key = 40\ntop_key = 80\n");
    LoadOptions options(1, ComputeProvider::Cpu);
    options.ort_lib = dir / "missing.so";
    auto set = ModelSet::load(dir.path(), options);
    ASSERT_FALSE(set.has_value());
    const auto* load = set.error().get_if<error::NativeRuntimeLoad>();
    ASSERT_NE(load, nullptr) << set.error().debug();
    EXPECT_EQ(load->path, dir / "missing.so");

    // Without an explicit library or the variable, an empty folder beside the
    // executable names the voice folder.
    const std::string saved =
        std::getenv("QUORVANTEL_ORT_LIB") ? std::getenv("QUORVANTEL_ORT_LIB") : "";
    unsetenv("QUORVANTEL_ORT_LIB");
    {
        // The folder exists but holds no library. The executable itself is not created, as only
        // its location matters.
        fs::create_directories(dir / "bin");
        velmora::base::ScopedExecutablePath exe(dir / "bin" / "quorvantel");
        LoadOptions plain(1, ComputeProvider::Cpu);
        auto none = ModelSet::load(dir.path(), plain);
        ASSERT_FALSE(none.has_value());
        const auto* named = none.error().get_if<error::NativeRuntimeLoad>();
        ASSERT_NE(named, nullptr) << none.error().debug();
        EXPECT_EQ(named->path, dir.path());
    }
    setenv("QUORVANTEL_ORT_LIB", saved.c_str(), 1);

    // The options still name the missing library, yet the error is about the singer: the
    // information file is read before the runtime is touched.
    auto bad_range = ModelSet::load(dir / "nowhere", options);
    ASSERT_FALSE(bad_range.has_value());
    EXPECT_TRUE(bad_range.error().is<error::SingerMetadata>());
}

// The runtime step of every loader: the provider of any of the four models
// picks the folder beside the executable, even for a loader of one model.
TEST(ModelContract, RuntimeStepSearchesWhereTheRuntimeProviderSays) {
    test::ScratchFolder dir;
    const std::string saved =
        std::getenv("QUORVANTEL_ORT_LIB") ? std::getenv("QUORVANTEL_ORT_LIB") : "";
    unsetenv("QUORVANTEL_ORT_LIB");
    {
        // Only the OpenVINO folder holds a (broken) runtime library.
        test::write_file(dir / "bin" / "openvino" / "libonnxruntime.so.1.31.1", "not a library");
        // The library's content is not loadable, and that is enough: the error names the file that
        // was tried, which shows where the search went.
        velmora::base::ScopedExecutablePath exe(dir / "bin" / "quorvantel");

        LoadOptions plain(1, ComputeProvider::Cpu);
        // All providers are Cpu here, so the library under `openvino` is not picked up and the
        // error falls back to the voice folder, which need not exist.
        auto none = load_runtime(dir / "voice", plain);
        ASSERT_FALSE(none.has_value());
        const auto* named = none.error().get_if<error::NativeRuntimeLoad>();
        ASSERT_NE(named, nullptr) << none.error().debug();
        EXPECT_EQ(named->path, dir / "voice");
        EXPECT_NE(named->message.find("ONNX Runtime not found"), std::string::npos)
            << named->message;

        LoadOptions openvino(1, ComputeProvider::Cpu);
        // A single override on the pitch stage turns the runtime provider into OpenVinoGpu and so
        // moves the search to the `openvino` folder.
        openvino.pitch_provider = ComputeProvider::OpenVinoGpu;
        auto broken = load_runtime(dir / "voice", openvino);
        ASSERT_FALSE(broken.has_value());
        const auto* resolved = broken.error().get_if<error::NativeRuntimeLoad>();
        ASSERT_NE(resolved, nullptr) << broken.error().debug();
        // The reported path has its links resolved, so the expected one is made canonical too; the
        // two could differ if the scratch folder is reached through a link.
        EXPECT_EQ(resolved->path,
                  fs::canonical(dir / "bin" / "openvino" / "libonnxruntime.so.1.31.1"))
            << resolved->message;
    }
    setenv("QUORVANTEL_ORT_LIB", saved.c_str(), 1);
    // Discards what these failed loads logged, so that a later test starts with no old events.
    test::take_events();
}

}  // namespace
}  // namespace quorvantel::onnx

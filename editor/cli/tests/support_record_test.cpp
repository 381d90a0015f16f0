/*
 * Builds the support record from settings and folders under a scratch home and checks its members.
 * The fixture holds the home and the settings; a test first changes the settings or writes model
 * and runtime files, then calls record(), which reads the state as it is at that moment. One test
 * pins the order of the keys and the default values, and the parameterized cases check only the
 * members their arrangement affects.
 */
#include "velmora/cli/support_record.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "velmora/json/write.hpp"
#include "velmora/runtime/install.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;
using json::Value;

// The user's home is a scratch folder: the data folder, the models and the
// runtimes lie under it.
class SupportRecord : public ::testing::Test {
  public:
    // Both folders are stored as full paths under the scratch home, which is why the record is
    // expected to show them as $HOME/data/models and $HOME/data/runtimes.
    SupportRecord() {
        settings_.models_directory = (home_ / "data/models").string();
        settings_.runtime_directory = (home_ / "data/runtimes").string();
    }

    // Uses settings_ at the time of the call, so changes must come before it. HOME is the only
    // variable that reads as set, and the lambda holds its own copy of the string.
    json::OrderedObject record() const {
        const std::string home = home_.path().string();
        return build_support_record(SupportInputs{
            settings_, paths::AppPaths::portable(home_ / "bin", home_ / "data"),
            [home](std::string_view name) -> std::optional<std::string> {
                return name == "HOME" ? std::optional<std::string>(home) : std::nullopt;
            }});
    }

    // Creates the model's folder without any metadata file and returns its path, so a case adds
    // just the files it is about.
    fs::path model(std::string_view name) const {
        fs::path folder = home_ / "data/models" / name;
        fs::create_directories(folder);
        return folder;
    }

    test_support::ScratchFolder home_;
    settings::AppSettings settings_;
};

TEST_F(SupportRecord, DefaultsWithNothingInstalled) {
    const json::OrderedObject r = record();
    std::vector<std::string> keys;
    for (const auto& [key, value] : r) {
        keys.push_back(key);
    }
    // ElementsAre checks order and number too, so a member that is added, dropped or moved fails
    // here. The map of values below is sorted by key and cannot show that.
    EXPECT_THAT(keys,
                ::testing::ElementsAre(
                    "app_version", "required_engine_version", "os", "arch", "renderer",
                    "present_mode", "maximum_frame_latency", "cpu_workers", "inference_providers",
                    "portable_mode", "executable_dir", "models_directory", "runtime_directory",
                    "active_runtime", "audio_host", "audio_device", "runtime_version",
                    "runtime_library", "model_id", "model_version", "model_path", "project_schema",
                    "diagnostic_collection", "telemetry", "updater"));
    const std::map<std::string, Value> expected = {
        {"app_version", "0.1.0-beta.1"},
        {"required_engine_version", "0.1.0-beta.1"},
        {"os", "linux"},
        {"arch", "x86_64"},
        {"renderer", "GPU renderer"},
        {"present_mode", "Auto VSync"},
        {"maximum_frame_latency", 2},
        {"cpu_workers", 1},
        {"inference_providers", json::Array{"cpu", "cpu", "cpu", "cpu"}},
        {"portable_mode", true},
        {"executable_dir", "$HOME/bin"},
        {"models_directory", "$HOME/data/models"},
        {"runtime_directory", "$HOME/data/runtimes"},
        {"active_runtime", "onnxruntime"},
        {"audio_host", "default"},
        {"audio_device", ""},
        {"runtime_version", nullptr},
        {"runtime_library", nullptr},
        {"model_id", nullptr},
        {"model_version", nullptr},
        {"model_path", nullptr},
        {"project_schema", 3},
        {"diagnostic_collection", true},
        {"telemetry", false},
        {"updater", false},
    };
    for (const auto& [key, value] : expected) {
        // Must be an ASSERT: it ends the test before the next line would dereference a null
        // pointer for a missing key.
        ASSERT_NE(r.find(key), nullptr) << key;
        // Comparing the compact JSON text distinguishes types, such as null from an empty string,
        // and makes a failure readable.
        EXPECT_EQ(json::to_compact(*r.find(key)), json::to_compact(value)) << key;
    }
}

// The stream is a temporary that is closed at the end of its statement, so the text is on disk
// before a record is built.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The built-in catalogue's CPU runtime, installed as the installer leaves it.
void install_onnxruntime(const settings::AppSettings& s) {
    const auto hosts = runtime::catalog::host_runtimes();
    const auto entry =
        std::ranges::find_if(hosts, [](const auto* e) { return e->id == "onnxruntime"; });
    // A failed ASSERT returns from this helper only, which is also why the helper returns void.
    ASSERT_NE(entry, hosts.end());
    const fs::path folder = fs::path(s.runtime_directory) / "onnxruntime";
    const fs::path library = folder / "libonnxruntime.so";
    write(library, "not really a library");
    // The entry is an iterator to a pointer, hence the double dereference. The library beside the
    // metadata is only a text file, so the record has to come about without loading it.
    write(folder / runtime::install::kMetadataFile,
          runtime::install::format_metadata(**entry, library));
}

// The expected map names only the members a case is about; the others are not checked.
struct Case {
    std::string name;
    std::function<void(SupportRecord&, settings::AppSettings&)> arrange;
    std::map<std::string, Value> expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class SupportRecordCases : public SupportRecord, public ::testing::WithParamInterface<Case> {};

TEST_P(SupportRecordCases, Members) {
    // The arrangement must run before record(), which reads the settings and the files it
    // prepares.
    GetParam().arrange(*this, settings_);
    const json::OrderedObject r = record();
    for (const auto& [key, value] : GetParam().expected) {
        ASSERT_NE(r.find(key), nullptr) << key;
        EXPECT_EQ(json::to_compact(*r.find(key)), json::to_compact(value)) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SupportRecordCases,
    ::testing::Values(
        Case{"LatencyAsStoredAndTheOverriddenRenderer",
             [](SupportRecord&, settings::AppSettings& s) {
                 // The value is expected back as 7, so the record reports the stored latency
                 // without limiting it.
                 s.max_frame_latency = 7;
                 s.renderer = settings::RendererPref::OpenGl;
                 s.present_mode = settings::PresentModePref::FifoRelaxed;
                 s.pitch_provider = settings::InferenceProvider::OpenVinoNpu;
             },
             {{"maximum_frame_latency", 7},
              {"renderer", "GL3 (OpenGL)"},
              {"present_mode", "FIFO relaxed"},
              {"inference_providers", json::Array{"cpu", "openvino_npu", "cpu", "cpu"}}}},
        Case{"AFolderWithoutMetadataIsNamedByItsFolder",
             [](SupportRecord& t, settings::AppSettings& s) {
                 // The space and the tab around the path are expected to be trimmed. With no
                 // metadata file the id is the folder's name in upper case, so my-voice gives
                 // MY-VOICE.
                 s.default_model_path = " " + t.model("my-voice").string() + "\t";
             },
             {{"model_id", "MY-VOICE"},
              {"model_version", nullptr},
              {"model_path", "$HOME/data/models/my-voice"}}},
        Case{"TheManagedFileAloneDecidesOnceItParses",
             [](SupportRecord& t, settings::AppSettings& s) {
                 const fs::path folder = t.model("my-voice");
                 // This file parses but has no version. The version stays null instead of being
                 // filled with 2.0 from info.toml, because the two files are not merged.
                 write(folder / "velmora-model.toml", "id = \"vi-hana\"\n");
                 write(folder / "info.toml", "version = \"2.0\"\n");
                 s.default_model_path = folder.string();
             },
             {{"model_id", "vi-hana"}, {"model_version", nullptr}}},
        Case{"AManagedVersionWithTheFolderName",
             [](SupportRecord& t, settings::AppSettings& s) {
                 const fs::path folder = t.model("my-voice");
                 write(folder / "velmora-model.toml", "version = \"1.2.0\"\n");
                 s.default_model_path = folder.string();
             },
             {{"model_id", "MY-VOICE"}, {"model_version", "1.2.0"}}},
        Case{"ABrokenManagedFileFallsBackToInfo",
             [](SupportRecord& t, settings::AppSettings& s) {
                 const fs::path folder = t.model("my-voice");
                 // The doubled equals sign makes this invalid TOML, so both id and version are
                 // expected from info.toml.
                 write(folder / "velmora-model.toml", "id = = broken\n");
                 write(folder / "info.toml", "id = \"vi-info\"\nversion = \"3\"\n");
                 s.default_model_path = folder.string();
             },
             {{"model_id", "vi-info"}, {"model_version", "3"}}},
        Case{"AFifoIsPassedOverWithoutBlocking",
             [](SupportRecord& t, settings::AppSettings& s) {
                 const fs::path folder = t.model("my-voice");
                 // Opening a FIFO for reading normally blocks until a writer appears, and there is
                 // none here, so a plain open would hang the test instead of failing it.
                 ASSERT_EQ(::mkfifo((folder / "velmora-model.toml").c_str(), 0644), 0);
                 write(folder / "info.toml", "id = \"vi-info\"\nversion = \"3\"\n");
                 s.default_model_path = folder.string();
             },
             {{"model_id", "vi-info"}, {"model_version", "3"}}},
        Case{"ABlankFolderNameGivesNoId",
             [](SupportRecord& t, settings::AppSettings& s) {
                 // The trailing separator keeps the trim off the name.
                 s.default_model_path = t.model(" ").string() + "/";
             },
             {{"model_id", nullptr}, {"model_path", "$HOME/data/models/ /"}}},
        Case{"TheActiveInstalledRuntime",
             [](SupportRecord&, settings::AppSettings& s) { install_onnxruntime(s); },
             {{"runtime_version", "1.24.1"},
              {"runtime_library", "$HOME/data/runtimes/onnxruntime/libonnxruntime.so"}}},
        Case{"AnInstalledRuntimeThatIsNotActive",
             [](SupportRecord&, settings::AppSettings& s) {
                 install_onnxruntime(s);
                 // The files of the installed runtime are in place, yet both members are null
                 // because the active id names another runtime.
                 s.active_runtime = "onnxruntime-cuda";
             },
             {{"runtime_version", nullptr}, {"runtime_library", nullptr}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::cli

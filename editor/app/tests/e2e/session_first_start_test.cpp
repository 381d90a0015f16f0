// A singer's first start of the editor program: an empty data folder whose
// catalogues name a loopback server; the setup wizard opens, installs the
// runtime and the test voice from that server, runs the first inference and
// closes, and the editor shows the demo song ready to sing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "session_fixture.hpp"
#include "velmora/app/demo_song.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/download/testing/loopback_server.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/runtime/host.hpp"
#include "velmora/runtime/install.hpp"

namespace velmora::app::session {
namespace {

namespace testing = download::testing;

class SessionFirstStart : public SessionFixture {
  protected:
    // The archive at /NAME of the server; its size and digest.
    std::pair<std::size_t, std::string> publish(const fs::path& archive) {
        const std::string bytes = ui_testing::read_text(archive);
        EXPECT_FALSE(bytes.empty()) << archive;
        server.serve("/" + archive.filename().string(), testing::Resource{.body = bytes});
        return {bytes.size(), base::sha256_hex(bytes)};
    }

    // The catalogues of the empty data folder: the basic test voice and the
    // host's CPU runtime, both on the server.
    void write_catalogues() {
        const fs::path archives = fs::path(VELMORA_RUN_ARCHIVE_DIR) / "basic";
        const auto [voice_size, voice_sha] = publish(archives / "testvoice_basic.zip");
        const auto [ort_size, ort_sha] = publish(archives / "onnxruntime.tgz");
        fs::create_directories(portable() / "models");
        fs::create_directories(portable() / "runtimes");
        std::ofstream(portable() / "models" / "catalog.toml")
            << "format = 1\n\n"
               "[[licenses]]\nid = \"test\"\nname = \"Test voice terms\"\nurl = \""
            << server.url("/terms") << "\"\n\n"
            << "[[models]]\nid = \"testvoice_basic\"\nname = \"Test Voice\"\n"
               "version = \"1.0.0\"\narchive_url = \""
            << server.url("/testvoice_basic.zip") << "\"\nexpected_size = " << voice_size
            << "\nsha256 = \"" << voice_sha << "\"\ndefault = true\nlicenses = [\"test\"]\n";
        std::ofstream(portable() / "runtimes" / "catalog.toml")
            << "format = 1\n\n[[runtimes]]\nid = \"onnxruntime\"\ncomponent = \"cpu\"\nos = \""
            << runtime::HOST_OS << "\"\narch = \"" << runtime::HOST_ARCH
            << "\"\nversion = \"1.24.1\"\narchive = \"tar_gz\"\nurl = \""
            << server.url("/onnxruntime.tgz") << "\"\nexpected_size = " << ort_size
            << "\nsha256 = \"" << ort_sha << "\"\n";
    }

    // Whether `holds` turned true within the bake limit, asked every 50 ms.
    static bool until(const std::function<bool()>& holds) {
        const auto deadline = std::chrono::steady_clock::now() + kBakeLimit;
        while (!holds()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    testing::LoopbackServer server;
};

TEST_F(SessionFirstStart, TheWizardInstallsTheRuntimeAndAVoiceAndTheDemoShows) {
    // Nothing installed: the folder velmora_run_folder made is emptied.
    fs::remove_all(portable());
    write_catalogues();

    start();
    auto wizard = program->wait_probe(
        "setup.window", [](const ui_testing::ProbeRecord&) { return true; }, 10s);
    ASSERT_TRUE(wizard.has_value()) << wizard.error();

    // The wizard ignores a click while any job runs (previews among them,
    // which the status line does not count), so each step's clicks go again
    // until what they do shows: a check box toggles back on the next round.
    const auto rounds = [&](const std::vector<std::string_view>& buttons,
                            const std::function<bool()>& took) {
        for (int round = 0; round < 6; ++round) {
            for (const std::string_view button : buttons) {
                click(button);
            }
            const auto deadline = std::chrono::steady_clock::now() + 4s;
            while (std::chrono::steady_clock::now() < deadline) {
                if (took()) {
                    return true;
                }
                std::this_thread::sleep_for(50ms);
            }
        }
        return false;
    };
    const auto shows = [&](std::string_view name) {
        return [this, name] { return program->probe(name).has_value(); };
    };
    // Welcome, the licence accepted, the runtime downloaded and installed.
    ASSERT_TRUE(rounds({"setup.forward"}, shows("setup.eula_check")));
    ASSERT_TRUE(rounds({"setup.eula_check", "setup.forward"}, shows("setup.download_runtime")));
    ASSERT_TRUE(rounds({"setup.download_runtime"}, [&] {
        return fs::exists(portable() / "runtimes" / ".onnxruntime.install") ||
               !runtime::install::installed_runtimes(portable() / "runtimes").empty();
    }));
    ASSERT_TRUE(until([&] {
        return !runtime::install::installed_runtimes(portable() / "runtimes").empty();
    })) << "no runtime was installed";
    ASSERT_TRUE(rounds({"setup.forward"}, shows("setup.terms_check")));
    // The default voice (ticked), its terms accepted, downloaded.
    const fs::path voice = portable() / "models" / "testvoice_basic";
    ASSERT_TRUE(rounds({"setup.terms_check", "setup.download_voices"}, [&] {
        return fs::exists(portable() / "models" / ".testvoice_basic.install") ||
               fs::exists(portable() / "models" / ".testvoice_basic.archive.part") ||
               fs::exists(portable() / "models" / ".testvoice_basic.archive") || fs::exists(voice);
    }));
    ASSERT_TRUE(until([&] { return models::inspect_model_path(voice).is_complete("1.0.0"); }))
        << "the voice was not installed";
    // On to the last step, whose button runs the first inference, which
    // closes the wizard.
    ASSERT_TRUE(rounds({"setup.forward"}, [&] { return !program->probe("setup.window"); }));
    expect_status("Setup complete", 10s);

    // Ready: the installed runtime and a complete catalogue voice.
    const auto installed = runtime::install::installed_runtimes(portable() / "runtimes");
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed.front().id, "onnxruntime");
    EXPECT_TRUE(
        models::inspect_model_path(portable() / "models" / "testvoice_basic").is_complete("1.0.0"));
    // Both archives came from the loopback server.
    std::set<std::string> paths;
    for (const testing::LoggedRequest& request : server.requests()) {
        paths.insert(request.path);
    }
    EXPECT_TRUE(paths.contains("/onnxruntime.tgz"));
    EXPECT_TRUE(paths.contains("/testvoice_basic.zip"));

    // The demo song, named in the window's title (marked unsaved: the
    // installed voice was given to its cast).
    const std::string title = "Velmora \u2014 " + demo_document(embedded_demo_midi()).document.name;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!program->title().starts_with(title) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(program->title().starts_with(title)) << program->title();
}

}  // namespace
}  // namespace velmora::app::session

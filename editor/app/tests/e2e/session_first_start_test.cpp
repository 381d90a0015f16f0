// A singer's first start of the editor program: an empty data folder whose
// catalogues name a loopback server; the setup wizard opens, installs the
// runtime and the test voice from that server, runs the first inference and
// closes, and the editor shows the demo song ready to sing; started again,
// it opens no wizard. The screen of each step is kept for review.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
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

    // The screen as it is now, kept as first_start/<n>_<step>.png beside
    // the test's working folder, which outlives the scratch one.
    void keep_screen(std::string_view step) {
        const fs::path kept = fs::current_path() / "first_start";
        std::error_code ignored;
        fs::create_directories(kept, ignored);
        const fs::path png = kept / (std::to_string(++screens_) + "_" + std::string(step) + ".png");
        // Taken again until two pictures 150 ms apart agree (for up to
        // 5 s): a window just started may not have reached the screen yet,
        // and a step just shown may still be sizing its parts.
        const auto drawn = [](const image::RgbaImage& p) {
            for (std::size_t i = 4; i < p.pixels.size(); ++i) {
                if (p.pixels[i] != p.pixels[i % 4]) {
                    return true;
                }
            }
            return false;
        };
        auto picture = program->screenshot(png);
        for (int i = 0; i < 33 && picture; ++i) {
            std::this_thread::sleep_for(150ms);
            auto again = program->screenshot(png);
            const bool settled = again && again->pixels == picture->pixels && drawn(*again);
            picture = std::move(again);
            if (settled) {
                break;
            }
        }
        EXPECT_TRUE(picture.has_value()) << png << ": " << (picture ? "" : picture.error());
    }

    testing::LoopbackServer server;

  private:
    int screens_ = 0;
};

TEST_F(SessionFirstStart, TheWizardInstallsTheRuntimeAndAVoiceAndTheDemoShows) {
    // Nothing installed: the folder velmora_run_folder made is emptied.
    fs::remove_all(portable());
    write_catalogues();

    start();
    auto wizard = program->wait_probe(
        "setup.window", [](const ui_testing::ProbeRecord&) { return true; }, 10s);
    ASSERT_TRUE(wizard.has_value()) << wizard.error();
    keep_screen("welcome");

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
    keep_screen("eula");
    ASSERT_TRUE(rounds({"setup.eula_check", "setup.forward"}, shows("setup.download_runtime")));
    keep_screen("onnx");
    ASSERT_TRUE(rounds({"setup.download_runtime"}, [&] {
        return fs::exists(portable() / "runtimes" / ".onnxruntime.install") ||
               !runtime::install::installed_runtimes(portable() / "runtimes").empty();
    }));
    ASSERT_TRUE(until([&] {
        return !runtime::install::installed_runtimes(portable() / "runtimes").empty();
    })) << "no runtime was installed";
    ASSERT_TRUE(rounds({"setup.forward"}, shows("setup.terms_check")));
    keep_screen("voices");
    // The default voice (ticked), its terms accepted, downloaded.
    const fs::path voice = portable() / "models" / "testvoice_basic";
    ASSERT_TRUE(rounds({"setup.terms_check", "setup.download_voices"}, [&] {
        return fs::exists(portable() / "models" / ".testvoice_basic.install") ||
               fs::exists(portable() / "models" / ".testvoice_basic.archive.part") ||
               fs::exists(portable() / "models" / ".testvoice_basic.archive") || fs::exists(voice);
    }));
    ASSERT_TRUE(until([&] { return models::inspect_model_path(voice).is_complete("1.0.0"); }))
        << "the voice was not installed";
    // On to the last step (the finished download may have led there),
    // whose button runs the first inference, which closes the wizard.
    if (program->probe("setup.download_voices")) {
        ASSERT_TRUE(rounds({"setup.forward"}, [&] {
            return program->probe("setup.window") && !program->probe("setup.download_voices");
        }));
    }
    keep_screen("ready");
    ASSERT_TRUE(rounds({"setup.forward"}, [&] { return !program->probe("setup.window"); }));
    auto status = program->wait_text("status.line", "Setup complete", 30s);
    ASSERT_TRUE(status.has_value()) << status.error();
    keep_screen("done");
    const std::regex passed(
        R"(Setup complete · first inference passed \((\d+) frames, (\d+) samples\))");
    std::smatch counts;
    const std::string line = status->text.value_or("");
    ASSERT_TRUE(std::regex_match(line, counts, passed)) << line;
    EXPECT_GT(std::stoull(counts[1]), 0U);
    EXPECT_GT(std::stoull(counts[2]), 0U);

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

    // Quit, the demo's changes thrown away; the next start opens no wizard.
    program->key(chord_keys(settings::KeyAction::Quit));
    ASSERT_NO_FATAL_FAILURE(click("guard.discard"));
    ASSERT_EQ(program->exit_within(kQuitLimit), 0) << errors();
    start();
    // Settled: the start-up's previews are done, many frames drawn.
    ASSERT_NO_FATAL_FAILURE(wait_idle());
    keep_screen("restart");
    EXPECT_FALSE(program->probe("setup.window").has_value());
}

}  // namespace
}  // namespace velmora::app::session

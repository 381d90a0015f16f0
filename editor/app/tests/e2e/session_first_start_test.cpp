// A singer's first start of the editor program: an empty data folder whose
// catalogues name a loopback server; the setup wizard opens, installs the
// runtime and the test voice from that server, runs the first inference and
// closes, and the editor shows the demo song; the test language module
// copied into the plugins folder and reloaded from the Plugins dialog, the
// demo bakes and sings each note at its key; started again, the program
// opens no wizard. The screen of each step is kept for review.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "session_fixture.hpp"
#include "stem_pitch.hpp"
#include "velmora/app/app_services.hpp"
#include "velmora/app/demo_song.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/download/testing/loopback_server.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/project/project_file.hpp"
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

    // The screen once the step's `content` (probe names) is drawn, kept as
    // first_start/<n>_<step>.png beside the test's working folder, which
    // outlives the scratch one.
    void keep_screen(std::string_view step, const std::vector<std::string_view>& content = {}) {
        std::vector<ui_testing::ProbeRecord> items;
        for (const std::string_view name : content) {
            auto item = program->wait_probe(
                name, [](const ui_testing::ProbeRecord& r) { return r.w > 0 && r.h > 0; }, 10s);
            ASSERT_TRUE(item.has_value()) << step << ": " << item.error();
            items.push_back(*item);
        }
        const fs::path kept = fs::current_path() / "first_start";
        std::error_code ignored;
        fs::create_directories(kept, ignored);
        const fs::path png = kept / (std::to_string(++screens_) + "_" + std::string(step) + ".png");
        // Whether `area` of the picture holds more than one colour.
        const auto drawn = [](const image::RgbaImage& p, const foundation::Rect& area) {
            const int x0 = std::max(0, int(area.min.x));
            const int y0 = std::max(0, int(area.min.y));
            const int x1 = std::min(int(p.width), int(area.max.x));
            const int y1 = std::min(int(p.height), int(area.max.y));
            const foundation::Rgba first = ui_testing::pixel_at(p, x0, y0);
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    if (ui_testing::pixel_at(p, x, y) != first) {
                        return true;
                    }
                }
            }
            return false;
        };
        const auto all_drawn = [&](const image::RgbaImage& p) {
            if (!drawn(p, foundation::Rect{{0, 0}, {float(p.width), float(p.height)}})) {
                return false;
            }
            return std::ranges::all_of(
                items, [&](const ui_testing::ProbeRecord& item) { return drawn(p, item.rect()); });
        };
        // Taken again until two pictures 150 ms apart agree with the
        // content drawn (for up to 5 s): a window just started may not have
        // reached the screen yet, and a step just shown may still be sizing
        // its parts.
        auto picture = program->screenshot(png);
        bool settled = false;
        for (int i = 0; i < 33 && picture && !settled; ++i) {
            std::this_thread::sleep_for(150ms);
            auto again = program->screenshot(png);
            settled = again && again->pixels == picture->pixels && all_drawn(*again);
            picture = std::move(again);
        }
        ASSERT_TRUE(picture.has_value()) << png << ": " << picture.error();
        EXPECT_TRUE(settled) << png << ": the step's content was not drawn";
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
    keep_screen("eula", {"setup.eula_check"});
    ASSERT_TRUE(rounds({"setup.eula_check", "setup.forward"}, shows("setup.download_runtime")));
    keep_screen("onnx", {"setup.download_runtime"});
    ASSERT_TRUE(rounds({"setup.download_runtime"}, [&] {
        return fs::exists(portable() / "runtimes" / ".onnxruntime.install") ||
               !runtime::install::installed_runtimes(portable() / "runtimes").empty();
    }));
    ASSERT_TRUE(until([&] {
        return !runtime::install::installed_runtimes(portable() / "runtimes").empty();
    })) << "no runtime was installed";
    ASSERT_TRUE(rounds({"setup.forward"}, shows("setup.terms_check")));
    keep_screen("voices", {"setup.voice.testvoice_basic"});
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
    ASSERT_NO_FATAL_FAILURE(expect_title(
        main_window::window_title(demo_document(embedded_demo_midi()).document.name, true), 10s));

    // A language module added as a singer adds one: its package folder
    // copied into the plugins folder, then Reload in the Plugins dialog.
    const fs::path package(VELMORA_TESTLANG_PACKAGE);
    const fs::path plugins = paths::AppPaths::discover().plugins_dir();
    fs::create_directories(plugins);
    fs::copy(package, plugins / package.filename(), fs::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(menu("view", "plugins"));
    ASSERT_NO_FATAL_FAILURE(click("plugins.reload"));
    ASSERT_NO_FATAL_FAILURE(expect_status("Reloaded plugins", 30s));
    keep_screen("plugins", {"plugins.row.lang.vi.test.title"});

    // The demo baked and its voice exported: each note sung at its key,
    // nearer it than either neighbour's (a quarter tone is 2.9%). Over the
    // demo's longer phrases the test voice draws its highest and lowest
    // notes up to 2.7% towards the middle of its range.
    program->key(chord_keys(settings::KeyAction::Bake));
    ASSERT_NO_FATAL_FAILURE(expect_status("audition stem(s) ready", kBakeLimit));
    auto baked = project::open(workspace());
    ASSERT_TRUE(baked.has_value()) << baked.error().display();
    store::DecodedWav stem;
    ASSERT_NO_FATAL_FAILURE(export_active_stem(stem));
    const std::vector<SungNote> sung = sung_notes(baked->document);
    EXPECT_EQ(sung.size(), demo_document(embedded_demo_midi()).document.notes.size());
    expect_sung_pitches(stem, sung, 0.029);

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

// The editor program itself with its probe file (VELMORA_TEST_PROBE_OUT):
// the render status strip in the program's own capture and its log link in
// the saved language; the strip's fills in the application gallery's
// scenes. Run under scripts/with-xvfb.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "velmora/foundation/rgba.hpp"
#include "velmora/main_window/render_strip_model.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/pixels.hpp"
#include "velmora/ui_testing/probe_file.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
namespace mw = main_window;
using foundation::Rgba;
using ui_testing::near;

class ChromeE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::setenv(paths::portable_variable.data(), portable().c_str(), 1), 0);
        ASSERT_EQ(::setenv("VELMORA_TEST_PROBE_OUT", probes().c_str(), 1), 0);
        (void)ui_testing::command_output("xdotool mousemove 1919 1079 2>/dev/null");
    }
    void TearDown() override {
        ::unsetenv(paths::portable_variable.data());
        ::unsetenv("VELMORA_TEST_PROBE_OUT");
    }

    [[nodiscard]] fs::path portable() const { return folder / "portable"; }
    [[nodiscard]] fs::path probes() const { return folder / "probes.jsonl"; }

    static void stop(pid_t pid) {
        ::kill(pid, SIGTERM);
        (void)ui_testing::wait_exit(pid);
    }

    test_support::ScratchFolder folder;
};

TEST_F(ChromeE2e, TheStripInTheProgramsOwnCapture) {
    const fs::path png = folder / "a.png";
    const pid_t pid = ui_testing::start_program(
        VELMORA_PROGRAM, {"--debug-capture-screen=" + png.string()}, folder / "err.txt");
    ASSERT_EQ(ui_testing::wait_exit(pid), 0) << ui_testing::read_text(folder / "err.txt");
    const auto picture = ui_testing::read_png(png);
    ASSERT_TRUE(picture.has_value()) << picture.error();
    const auto records = ui_testing::read_probe_file(probes());
    ASSERT_TRUE(records.has_value()) << records.error();
    const ui_testing::ProbeRecord* strip = ui_testing::find_probe(*records, "render_status.strip");
    ASSERT_NE(strip, nullptr);
    const ui_testing::ProbeRecord* logs =
        ui_testing::find_probe(*records, "render_status.logs_label");
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(logs->text, "Logs");
    // "Logs" ends 8 points from the strip's right edge.
    EXPECT_NEAR(strip->x + strip->w - (logs->x + logs->w), mw::kStripTextInset, 1.0f);

    const int top = static_cast<int>(strip->y);
    const int mid = static_cast<int>(strip->y + 0.5f * strip->h);
    EXPECT_EQ(ui_testing::pixel_at(*picture, static_cast<int>(strip->x + 0.5f * strip->w), top),
              (Rgba{226, 232, 240}));
    // A fresh folder has no language module, so the first plan preview fails
    // and the strip shows that finished run over its whole width.
    ASSERT_TRUE(strip->text.has_value());
    EXPECT_NE(strip->text->find("failed"), std::string::npos) << *strip->text;
    EXPECT_NE(ui_testing::pixel_at(*picture, static_cast<int>(logs->x - 40.0f), mid),
              mw::kStripBackground);
}

// The strip's fills are premultiplied in the theme: drawn unmultiplied they
// blend over the background to these colours, where passing them straight
// would darken them.
TEST_F(ChromeE2e, TheStripFillsBlendToTheirColours) {
    struct Case {
        const char* scene;
        Rgba fill;
        float fraction;
    };
    for (const Case& c : {Case{"app.render_strip.active_25", Rgba{178, 206, 248}, 0.25f},
                          Case{"app.render_strip.finished", Rgba{159, 212, 199}, 1.0f}}) {
        SCOPED_TRACE(c.scene);
        const fs::path png = folder / (std::string(c.scene) + ".png");
        const ui_testing::SceneRun run = ui_testing::run_scene(
            VELMORA_APP_GALLERY, c.scene, folder.path(),
            {"--debug-capture-screen=" + png.string(),
             "--probe-out=" + (folder / (std::string(c.scene) + ".jsonl")).string()});
        ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
        ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
        ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
        const ui_testing::ProbeRecord* strip =
            ui_testing::find_probe(*run.probes, "render_status.strip");
        ASSERT_NE(strip, nullptr);
        // Below the texts, above the outline.
        const int y = static_cast<int>(strip->y + strip->h) - 3;
        const auto at = [&](float f) {
            return ui_testing::pixel_at(*run.picture, static_cast<int>(strip->x + f * strip->w), y);
        };
        EXPECT_TRUE(near(at(0.5f * c.fraction), c.fill, 3));
        if (c.fraction < 1.0f) {
            EXPECT_EQ(at(0.6f), mw::kStripBackground);
        }
        EXPECT_EQ(ui_testing::pixel_at(*run.picture, static_cast<int>(strip->x + 0.6f * strip->w),
                                       static_cast<int>(strip->y)),
                  mw::kStripOutline);
    }
}

TEST_F(ChromeE2e, TheLogLinkFollowsTheSavedLanguage) {
    const paths::AppPaths app_paths = paths::AppPaths::discover();
    fs::create_directories(app_paths.settings_path().parent_path());
    std::ofstream(app_paths.settings_path()) << "(\n  language: vietnamese,\n)\n";
    const pid_t pid = ui_testing::start_program(VELMORA_PROGRAM, {}, folder / "err.txt");
    const auto label = ui_testing::wait_for_probe(probes(), "render_status.logs_label", "Nhật ký");
    EXPECT_TRUE(label.has_value()) << label.error();
    stop(pid);
}

}  // namespace
}  // namespace velmora::app

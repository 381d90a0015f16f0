// The editor program itself with its probe file (VELMORA_TEST_PROBE_OUT):
// the render status strip in the program's own capture and its log link in
// the saved language; the strip's fills, the status row's marks and the
// save's warning in a small window in the application gallery's scenes. Run
// under scripts/with-xvfb.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/theme.hpp"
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

// The theme's premultiplied fills, drawn unmultiplied over the strip.
constexpr Rgba kActiveFill{178, 206, 248};
constexpr Rgba kFinishedFill{159, 212, 199};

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

    // A scene of the application's gallery, captured with its probes.
    // A scene of the application's gallery, captured with its probes, at the
    // window's own size or at `size` ("640x480").
    [[nodiscard]] ui_testing::SceneRun run_app_scene(const std::string& scene,
                                                     const std::string& size = {}) const {
        std::vector<std::string> args{
            "--debug-capture-screen=" + (folder / (scene + ".png")).string(),
            "--probe-out=" + (folder / (scene + ".jsonl")).string()};
        if (!size.empty()) {
            args.push_back("--window-size=" + size);
        }
        return ui_testing::run_scene(VELMORA_APP_GALLERY, scene, folder.path(), args);
    }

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
    // The first plan preview is a run the strip shows, finished whether it
    // planned or not (here it fails: a fresh folder has no language module),
    // so the strip past the label holds the finished fill, not the empty
    // strip's background.
    ASSERT_TRUE(strip->text.has_value());
    EXPECT_NE(strip->text->find("failed"), std::string::npos) << *strip->text;
    EXPECT_TRUE(near(ui_testing::pixel_at(*picture, static_cast<int>(logs->x - 40.0f), mid),
                     kFinishedFill, 3));
}

// The strip's fills are premultiplied in the theme: drawn unmultiplied they
// blend over the background to these colours, where passing them straight
// would darken them. The scenes hold the input time at 0, so the band stands
// at the left edge.
TEST_F(ChromeE2e, TheStripFillsBlendToTheirColours) {
    struct Case {
        const char* scene;
        Rgba fill;
        // The filled span, from and to, in pixels from the strip's left edge.
        std::function<std::pair<float, float>(float width)> span;
    };
    const Case cases[] = {
        {"main_window.render_strip.indeterminate", kActiveFill,
         [](float w) {
             const mw::StripBand band = mw::strip_band(w, 0.0);
             return std::pair{band.x, band.x + band.width};
         }},
        {"main_window.render_strip.active_25", kActiveFill,
         [](float w) {
             return std::pair{0.0f, 0.25f * w};
         }},
        {"main_window.render_strip.finished", kFinishedFill,
         [](float w) {
             return std::pair{0.0f, w};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        const ui_testing::SceneRun run = run_app_scene(c.scene);
        ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
        ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
        ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
        const ui_testing::ProbeRecord* strip =
            ui_testing::find_probe(*run.probes, "render_status.strip");
        ASSERT_NE(strip, nullptr);
        // Below the texts, above the outline.
        const int y = static_cast<int>(strip->y + strip->h) - 3;
        const auto at = [&](float dx) {
            return ui_testing::pixel_at(*run.picture, static_cast<int>(strip->x + dx), y);
        };
        const auto [from, to] = c.span(strip->w);
        EXPECT_TRUE(near(at(0.5f * (from + to)), c.fill, 3));
        if (to < 0.6f * strip->w) {
            EXPECT_EQ(at(0.6f * strip->w), mw::kStripBackground);
        }
        EXPECT_EQ(ui_testing::pixel_at(*run.picture, static_cast<int>(strip->x + 0.6f * strip->w),
                                       static_cast<int>(strip->y)),
                  mw::kStripOutline);
    }
}

// The unsaved mark and "SOUND STALE" in the warning colour, "DBG" in the
// developer marker's.
TEST_F(ChromeE2e, TheStatusRowsMarksTakeTheirColours) {
    const ui_testing::SceneRun run = run_app_scene("main_window.status.busy");
    ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
    ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
    ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
    const Rgba warning = foundation::Theme{}.warning;
    for (const auto& [name, colour] :
         {std::pair{"status.unsaved", warning}, std::pair{"status.stale", warning},
          std::pair{"status.dbg", Rgba{219, 39, 119}}}) {
        SCOPED_TRACE(name);
        const ui_testing::ProbeRecord* item = ui_testing::find_probe(*run.probes, name);
        ASSERT_NE(item, nullptr);
        EXPECT_GE(ui_testing::matching_pixels(*run.picture, item->rect(), colour, 12), 1);
    }
}

// At 640 × 480 the warning of a save that left a voice without a render
// source reads whole: its row wraps within the window, in the warning
// colour on each line, and the Logs window's line shows it whole, wrapped
// within the window, while the pointer rests on it.
TEST_F(ChromeE2e, TheSavesWarningReadsWholeInASmallWindow) {
    const foundation::Rect window{ImVec2(0.0f, 0.0f), ImVec2(640.0f, 480.0f)};
    const auto inside = [&window](const foundation::Rect& r) {
        return r.min.x >= window.min.x && r.min.y >= window.min.y && r.max.x <= window.max.x &&
               r.max.y <= window.max.y;
    };
    // The texts drawn whose lines, joined, are `text`.
    const auto drawn = [](const std::vector<foundation::DrawnText>& texts,
                          const std::string& text) {
        std::vector<foundation::DrawnText> out;
        for (const foundation::DrawnText& t : texts) {
            std::string joined = t.text;
            std::replace(joined.begin(), joined.end(), '\n', ' ');
            if (joined == text) {
                out.push_back(t);
            }
        }
        return out;
    };
    std::string warning;
    {
        SCOPED_TRACE("the row");
        const ui_testing::SceneRun run =
            run_app_scene("main_window.status.save_warning", "640x480");
        ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
        ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
        ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
        ASSERT_TRUE(run.texts.has_value()) << run.texts.error();
        const ui_testing::ProbeRecord* row =
            ui_testing::find_probe(*run.probes, "status.save_warning");
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->text.has_value());
        warning = *row->text;
        EXPECT_NE(warning.find("has no render source: no installed language module for vi"),
                  std::string::npos)
            << warning;
        EXPECT_TRUE(inside(row->rect())) << row->x + row->w;
        const std::vector<foundation::DrawnText> lines = drawn(*run.texts, warning);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(inside(lines[0].extent)) << lines[0].extent.max.x;
        // It wraps, and each of its lines holds text in the warning colour.
        const auto breaks = std::count(lines[0].text.begin(), lines[0].text.end(), '\n');
        EXPECT_GE(breaks, 1) << "it wraps";
        const float line = lines[0].extent.height() / static_cast<float>(breaks + 1);
        for (float top = lines[0].extent.min.y; top + 1.0f < lines[0].extent.max.y; top += line) {
            const foundation::Rect band{ImVec2(lines[0].extent.min.x, top),
                                        ImVec2(lines[0].extent.max.x, top + line)};
            EXPECT_GE(
                ui_testing::matching_pixels(*run.picture, band, foundation::Theme{}.warning, 12), 1)
                << "the line at " << top;
        }
    }
    {
        SCOPED_TRACE("the Logs line under the pointer");
        const ui_testing::SceneRun run =
            run_app_scene("main_window.render_log.save_warning", "640x480");
        ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
        ASSERT_TRUE(run.texts.has_value()) << run.texts.error();
        const std::vector<foundation::DrawnText> shown = drawn(*run.texts, warning);
        // In its row above the status row, and over the Logs window's line.
        ASSERT_EQ(shown.size(), 2u);
        for (const foundation::DrawnText& t : shown) {
            SCOPED_TRACE(t.window);
            EXPECT_TRUE(inside(t.extent)) << t.extent.max.x;
            EXPECT_TRUE(t.extent.min.x >= t.visible.min.x && t.extent.max.x <= t.visible.max.x)
                << "cut at its window's edge " << t.visible.max.x;
        }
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

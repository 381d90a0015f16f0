// The central panel in the whole window on $DISPLAY, run under
// scripts/with-xvfb: the three capture modes of the editor program and of the
// gallery's whole-window scene, with the phones planned by the real test
// language module. Pixels are read where the piano roll's own layout,
// mapping and arc functions put them.

#include <gtest/gtest.h>

#include "velmora/shell/title_bar_layout.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/image/png.hpp"
#include "velmora/main_window/main_window_layout.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/piano_roll/frame_style.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/note_body.hpp"
#include "velmora/piano_roll/phone_bar.hpp"
#include "velmora/piano_roll/slur_arc.hpp"
#include "velmora/piano_roll/view_input.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/testlang/test_language.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/pixels.hpp"
#include "velmora/ui_testing/probe_file.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
namespace mw = main_window;
namespace pr = piano_roll;
using foundation::EditorMode;
using foundation::Rgba;
using ui_testing::near;
using ui_testing::pixel_at;

// The picture's pixels inside a probed rectangle, its edges rounded to
// whole pixels and kept inside the picture.
image::RgbaImage crop(const image::RgbaImage& picture, const ui_testing::ProbeRecord& r) {
    const auto clamp = [](float v, std::uint32_t limit) {
        return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, static_cast<long>(limit)));
    };
    const std::uint32_t x0 = clamp(r.x, picture.width);
    const std::uint32_t y0 = clamp(r.y, picture.height);
    const std::uint32_t x1 = std::max(x0, clamp(r.x + r.w, picture.width));
    const std::uint32_t y1 = std::max(y0, clamp(r.y + r.h, picture.height));
    image::RgbaImage out{x1 - x0, y1 - y0, {}};
    out.pixels.reserve(std::size_t{out.width} * out.height * 4);
    const std::span<const std::uint8_t> pixels(picture.pixels);
    for (std::uint32_t y = y0; y < y1; ++y) {
        const auto row =
            pixels.subspan((std::size_t{y} * picture.width + x0) * 4, std::size_t{out.width} * 4);
        out.pixels.insert(out.pixels.end(), row.begin(), row.end());
    }
    return out;
}

// The capture cropped to the central panel against its golden picture: at
// most 0.5 % of the pixels may differ by more than 5 % (ImageMagick's
// `compare -metric AE -fuzz 5%`). With VELMORA_UPDATE_GOLDENS set (as
// tools/goldens/update.sh runs it) the crop becomes the golden instead.
void expect_golden(const image::RgbaImage& picture, const ui_testing::ProbeRecord& central,
                   const std::string& name, const fs::path& scratch) {
    const image::RgbaImage panel = crop(picture, central);
    ASSERT_GT(panel.width, 0u);
    ASSERT_GT(panel.height, 0u);
    const fs::path golden = fs::path(VELMORA_GOLDEN_DIR) / ("central_" + name + ".png");
    const bool update = std::getenv("VELMORA_UPDATE_GOLDENS") != nullptr;
    const fs::path target = update ? golden : scratch / ("central_" + name + ".png");
    const auto written = image::write_png_rgba(target, panel.width, panel.height, panel.pixels);
    ASSERT_TRUE(written.has_value()) << written.error();
    if (update) {
        return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing: run tools/goldens/update.sh";
    // AE goes to standard error; the exit status only says whether any differ.
    const std::string counted =
        ui_testing::command_output("compare -metric AE -fuzz 5% '" + golden.string() + "' '" +
                                   target.string() + "' null: 2>&1");
    char* end = nullptr;
    const double differing = std::strtod(counted.c_str(), &end);
    ASSERT_NE(end, counted.c_str()) << "compare: " << counted;
    const double allowed = 0.005 * panel.width * panel.height;
    if (differing > allowed) {
        // Kept beside the test's working folder, which outlives the scratch one.
        const fs::path kept = fs::current_path() / ("central_" + name + ".actual.png");
        std::error_code ignored;
        fs::copy_file(target, kept, fs::copy_options::overwrite_existing, ignored);
        ADD_FAILURE() << name << ": " << differing << " of " << panel.width << "x" << panel.height
                      << " pixels differ from " << golden << "; the capture is " << kept;
    }
}

struct Mode {
    const char* name;
    EditorMode mode;
};
constexpr Mode kModes[] = {
    {"plan", EditorMode::Plan}, {"timing", EditorMode::Timing}, {"pitch", EditorMode::Pitch}};

// A scratch portable folder with the test language module among its plugins.
class CentralCaptureE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::setenv(paths::portable_variable.data(), portable().c_str(), 1), 0);
        auto installed = testlang::install(paths::AppPaths::discover().plugins_dir());
        ASSERT_TRUE(installed) << installed.error().message();
        (void)ui_testing::command_output("xdotool mousemove 1919 1079 2>/dev/null");
    }
    void TearDown() override { ::unsetenv(paths::portable_variable.data()); }

    [[nodiscard]] fs::path portable() const { return folder / "portable"; }

    test_support::ScratchFolder folder;
};

TEST_F(CentralCaptureE2e, TheProgramCapturesEachModeAndSavesNoSettings) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        const fs::path png = folder / (std::string(m.name) + ".png");
        const fs::path err = folder / (std::string(m.name) + ".err");
        const pid_t pid = ui_testing::start_program(VELMORA_PROGRAM,
                                                    {"--debug-capture-screen=" + png.string(),
                                                     std::string("--debug-capture-mode=") + m.name},
                                                    err);
        ASSERT_EQ(ui_testing::wait_exit(pid), 0) << ui_testing::read_text(err);
        EXPECT_NE(ui_testing::read_text(err).find("velmora: debug screen capture written to " +
                                                  png.string()),
                  std::string::npos)
            << ui_testing::read_text(err);
        const auto picture = ui_testing::read_png(png);
        ASSERT_TRUE(picture.has_value()) << picture.error();
        EXPECT_EQ(picture->width, 1280u);
        EXPECT_EQ(picture->height, 800u);
        EXPECT_FALSE(fs::exists(portable() / "config" / "settings.ron"));
    }
}

TEST_F(CentralCaptureE2e, TheWholeWindowShowsTheFixtureInEachMode) {
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        const fs::path png = folder / (std::string(m.name) + "_scene.png");
        const ui_testing::SceneRun run = ui_testing::run_scene(
            VELMORA_APP_GALLERY, "app", folder.path(),
            {"--debug-capture-screen=" + png.string(),
             std::string("--debug-capture-mode=") + m.name,
             "--probe-out=" + (folder / (std::string(m.name) + ".jsonl")).string()});
        ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
        ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
        ASSERT_TRUE(run.probes.has_value()) << run.probes.error();
        const ui_testing::ProbeRecord* central =
            ui_testing::find_probe(*run.probes, "panel.central");
        ASSERT_NE(central, nullptr);
        expect_golden(*run.picture, *central, m.name, folder.path());
        const ui_testing::ProbeRecord* area =
            ui_testing::find_probe(*run.probes, "piano_roll.area");
        ASSERT_NE(area, nullptr);
        const pr::PianoRollLayout l = pr::layout(area->rect(), m.mode, false);
        // The roll centres itself once, in the first frame, whose panels had
        // no measured heights yet.
        const mw::MainWindowLayout first = mw::main_window_layout(
            foundation::Rect{ImVec2(0.0f, 0.0f), ImVec2(1280.0f, 800.0f)}, shell::kTitleBarHeight,
            mw::MeasuredHeights{0.0f, 0.0f}, mw::kInspectorDefaultWidth, mw::kMixerExpandedHeight);
        const foundation::Rect first_area{ImVec2(first.central.min.x + mw::kCentralMargins.x,
                                                 first.central.min.y + mw::kCentralMargins.y),
                                          ImVec2(first.central.max.x - mw::kCentralMargins.x,
                                                 first.central.max.y - mw::kCentralMargins.y)};
        pr::PianoRollState state;
        pr::centre_once(state, pr::layout(first_area, m.mode, false).grid.height());
        const pr::Mapping map = pr::Mapping::of(l.grid, state);
        const image::RgbaImage& picture = *run.picture;
        const auto at = [&](float x, float y) {
            return pixel_at(picture, static_cast<int>(x), static_cast<int>(y));
        };

        if (m.mode != EditorMode::Plan) {
            // An empty white-key row under the veil.
            EXPECT_TRUE(near(at(map.x(120.0), map.key_top(72) + 9.0f), Rgba{231, 231, 231}));
            continue;
        }
        for (const auto& [start, end, key] : {std::tuple{480.0, 960.0, 64}, {960.0, 1440.0, 67}}) {
            const auto body = pr::note_body(map.x(start), map.x(end),
                                            map.key_top(static_cast<std::uint8_t>(key)));
            EXPECT_TRUE(near(at(body.centre().x, body.centre().y), Rgba{244, 114, 182})) << key;
        }
        const auto arc = pr::slur_arc(map.x(0.0), map.key_top(60) + 17.0f, map.x(1440.0),
                                      map.key_top(67) + 17.0f, l.grid);
        ASSERT_TRUE(arc.has_value());
        const ImVec2 mid = arc->at(0.5f);
        bool slur = false;
        for (int dy = -2; dy <= 2 && !slur; ++dy) {
            for (int dx = -2; dx <= 2 && !slur; ++dx) {
                slur = near(at(mid.x + static_cast<float>(dx), mid.y + static_cast<float>(dy)),
                            Rgba{79, 70, 229}, 24);
            }
        }
        EXPECT_TRUE(slur) << "no arc pixel near (" << mid.x << ", " << mid.y << ")";
        // The PHONES lane holds the anchor cells the language module planned.
        const float y = l.grid.max.y + pr::kCellBandTop + 4.0f;
        bool anchor = false;
        for (float x = l.grid.min.x; x < l.grid.max.x && !anchor; x += 1.0f) {
            anchor = near(at(x, y), Rgba{201, 232, 223}, 12);
        }
        EXPECT_TRUE(anchor) << "no anchor cell on the PHONES lane at y " << y;
    }
}

// The user and system time a process has used, in seconds, from its
// /proc/<pid>/stat (fields 14 and 15, after the parenthesised name).
std::optional<double> cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    // Fields 3 to 13 come first, then utime and stime.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Whether some thread of the process is running or waiting for a processor
// (state R in /proc/<pid>/task/<tid>/stat).
bool any_thread_runnable(pid_t pid) {
    std::error_code ec;
    for (const auto& task :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::ifstream in(task.path() / "stat");
        std::string line;
        if (std::getline(in, line)) {
            const std::size_t close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R') {
                return true;
            }
        }
    }
    return false;
}

TEST_F(CentralCaptureE2e, AnIdleWindowUsesAlmostNoProcessor) {
    const fs::path err = folder / "idle.err";
    const pid_t pid = ui_testing::start_program(VELMORA_PROGRAM, {}, err);
    ASSERT_GT(pid, 0);
    // Start-up (fonts, the language plugins) takes seconds in the test build:
    // the measure begins once a whole second passes nearly idle with no
    // thread runnable at any of its samples. On a loaded machine a program
    // still at work can get almost no processor for a second: its threads
    // then wait runnable, where an idle one sleeps.
    std::optional<double> before = cpu_seconds(pid);
    for (int i = 0; i < 60 && before; ++i) {
        bool runnable = false;
        for (int sample = 0; sample < 10; ++sample) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            runnable = any_thread_runnable(pid) || runnable;
        }
        const std::optional<double> now = cpu_seconds(pid);
        const bool settled = now && *now - *before < 0.05 && !runnable;
        before = now;
        if (settled) {
            break;
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::optional<double> after = cpu_seconds(pid);
    ::kill(pid, SIGKILL);
    (void)ui_testing::wait_exit(pid);
    ASSERT_TRUE(before && after) << ui_testing::read_text(err);
    // Under 5 % of one processor over the 5 s.
    EXPECT_LT(*after - *before, 0.25) << ui_testing::read_text(err);
}

}  // namespace
}  // namespace velmora::app

// The title bar and the unsaved-changes guard in the gallery's real window
// under scripts/with-xvfb: the window's name, the bar's pixels, the close
// button with and without unsaved edits, and a move by the drag region.
// Pixels of a window at rest come from the program's own capture; states
// reached by clicks from `import -window`.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../app_fixture.hpp"
#include "../app_frame.hpp"
#include "backdrop_point.hpp"
#include "velmora/app/demo_song.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/shell/title_bar_layout.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"
#include "velmora/ui_testing/pixels.hpp"
#include "velmora/ui_testing/scene_run.hpp"

namespace velmora::app {
namespace {

using testing::AppFrame;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using foundation::Rgba;
using ui_testing::colour_distance;
using ui_testing::command_output;
using ui_testing::pixel_at;

constexpr float kWidth = 1280.0f;
// How long a quit may take: the test build checks for leaks on the way out,
// which symbolizes stacks and takes seconds on a busy machine.
constexpr auto kQuitLimit = 20s;

std::string text(Rgba c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// The bar's caption buttons in a 1280-wide window.
shell::TitleBarLayout bar_layout() {
    return shell::title_bar_layout(
        foundation::Rect{ImVec2(0.0f, 0.0f), ImVec2(kWidth, shell::kTitleBarHeight)}, 0.0f);
}

class GuardE2e : public testing::AppFixture {
  protected:
    void SetUp() override {
        testing::AppFixture::SetUp();
        (void)command_output("xdotool mousemove 1919 1079 2>/dev/null");
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            (void)ui_testing::wait_exit(pid_);
        }
        testing::AppFixture::TearDown();
    }

    // Starts the gallery's scene and finds its window.
    void start_scene(const std::string& scene) {
        pid_ =
            ui_testing::start_program(VELMORA_APP_GALLERY, {"--scene=" + scene}, data / "err.txt");
        ASSERT_GT(pid_, 0);
        window_ = command_output("xdotool search --sync --classname velmora 2>/dev/null");
        window_ = window_.substr(0, window_.find('\n'));
        ASSERT_FALSE(window_.empty());
        // The first frame names the window after the project.
        for (int i = 0;
             i < 300 &&
             !xdotool("getwindowname " + window_).starts_with("Velmora \u2014 " + demo_name());
             ++i) {
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(300ms);
    }

    std::string xdotool(const std::string& args) const {
        return command_output("xdotool " + args + " 2>/dev/null");
    }
    // A click at window coordinates (x, y), then time for the frames it causes.
    void click(float x, float y) const {
        (void)xdotool("mousemove --window " + window_ + " " + std::to_string(int(x)) + " " +
                      std::to_string(int(y)) + " sleep 0.15 click 1");
        std::this_thread::sleep_for(400ms);
    }

    // The live window's picture.
    std::expected<image::RgbaImage, std::string> take() const {
        const fs::path png = data / "grab.png";
        (void)command_output("import -window " + window_ + " " + png.string() + " 2>/dev/null");
        return ui_testing::read_png(png);
    }
    // The pixel at (x, y) once it is within `tolerance` of `wanted`, else the
    // last one seen in 5 s: a click's frames may take a while to show.
    Rgba pixel_until(int x, int y, Rgba wanted, int tolerance) const {
        Rgba seen{};
        for (const auto until = std::chrono::steady_clock::now() + 5s;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
            const auto picture = take();
            seen = picture ? pixel_at(*picture, x, y) : Rgba{};
            if (picture && colour_distance(seen, wanted) <= tolerance) {
                break;
            }
        }
        return seen;
    }

    // Whether the program ended within `limit`, with its status.
    std::optional<int> exit_within(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    // Where the modal's discard button lies, and a point outside the modal
    // that nothing draws on (mixer_background), from a headless run of the
    // same modal at the window's size and fonts.
    struct ModalPlaces {
        foundation::Rect discard;
        ImVec2 backdrop;
    };
    ModalPlaces headless_places() {
        const auto app = start();
        ui_testing::HeadlessUi ui;
        AppFrame window(*app);
        ui_testing::HeadlessWindowLoop loop(ui, platform, window);
        app->edit.unsaved = true;
        app->pending_action = app_state::ShellAction::Quit;
        ui.frame();
        ui.frame();
        const auto rect = [&](const char* name) {
            const foundation::ProbedItem* item = ui.probe(name);
            EXPECT_NE(item, nullptr) << name;
            return item != nullptr ? item->rect : foundation::Rect{};
        };
        const ModalPlaces places{
            rect("guard.discard"),
            testing::mixer_background(
                ui.display_size(), {rect("panel.status").height(), rect("panel.lyrics").height()},
                rect("panel.inspector").width())};
        app->pending_action.reset();
        return places;
    }

    static std::string demo_name() { return demo_document(embedded_demo_midi()).document.name; }

    pid_t pid_ = -1;
    std::string window_;
};

// The darkest pixel of the bar's title, around the middle of the bar.
Rgba darkest_title_pixel(const image::RgbaImage& picture) {
    Rgba darkest{255, 255, 255, 255};
    for (int y = 6; y < 28; ++y) {
        for (int x = 440; x < 840; ++x) {
            const Rgba p = pixel_at(picture, x, y);
            if (p.r + p.g + p.b < darkest.r + darkest.g + darkest.b) {
                darkest = p;
            }
        }
    }
    return darkest;
}

TEST_F(GuardE2e, GuardBarPixelsFromTheCapture) {
    for (const auto& [scene, ink] : {std::pair{"app", shell::kGlyphColour},
                                     std::pair{"app.unsaved", shell::kDirtyTitleColour}}) {
        SCOPED_TRACE(scene);
        const fs::path png = data / (std::string(scene) + ".png");
        const ui_testing::SceneRun run = ui_testing::run_scene(
            VELMORA_APP_GALLERY, scene, data.path(), {"--debug-capture-screen=" + png.string()});
        ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
        ASSERT_TRUE(run.picture.has_value()) << run.picture.error();
        // The bar's frame: its bottom, top, left and right edges.
        for (const auto& [x, y] : {std::pair{640, 33}, std::pair{640, 0}, std::pair{0, 17},
                                   std::pair{static_cast<int>(kWidth) - 1, 17}}) {
            EXPECT_EQ(colour_distance(pixel_at(*run.picture, x, y), shell::kBarHairline), 0)
                << x << "," << y << ": " << text(pixel_at(*run.picture, x, y));
        }
        // Inside the frame, the bar is white.
        EXPECT_EQ(colour_distance(pixel_at(*run.picture, 1, 17), shell::kBarFill), 0)
            << text(pixel_at(*run.picture, 1, 17));
        // The darkest pixel is the ink over white at the glyphs' highest
        // coverage, which a stem at 12.5 points does not bring to one.
        const Rgba title = darkest_title_pixel(*run.picture);
        const float coverage = float(255 - title.b) / float(255 - ink.b);
        const auto blend = [&](std::uint8_t c) {
            return static_cast<std::uint8_t>(std::lround(255.0f - coverage * float(255 - c)));
        };
        EXPECT_GE(coverage, 0.85f) << text(title) << " for " << text(ink);
        EXPECT_LE(colour_distance(title, Rgba{blend(ink.r), blend(ink.g), blend(ink.b), 255}), 4)
            << text(title) << " for " << text(ink);
    }
}

TEST_F(GuardE2e, GuardCleanCloseHoverAndName) {
    start_scene("app");
    EXPECT_EQ(xdotool("getwindowname " + window_), "Velmora \u2014 " + demo_name() + "\n");
    const foundation::Rect close = bar_layout().close;
    (void)xdotool("mousemove --window " + window_ + " " + std::to_string(int(close.centre().x)) +
                  " " + std::to_string(int(close.centre().y)));
    const auto hovered = take();
    ASSERT_TRUE(hovered.has_value()) << hovered.error();
    ASSERT_EQ(hovered->width, 1280u);
    const Rgba fill =
        pixel_until(int(close.min.x + 3.0f), int(close.centre().y), shell::kCloseHoverFill, 0);
    EXPECT_EQ(colour_distance(fill, shell::kCloseHoverFill), 0) << text(fill);
    click(kWidth - 25.0f, 17.0f);
    EXPECT_EQ(exit_within(kQuitLimit), std::optional<int>(0));
}

TEST_F(GuardE2e, GuardHoldsTheCloseAndDiscardQuits) {
    const ModalPlaces places = headless_places();
    const foundation::Rect discard = places.discard;
    ASSERT_GT(discard.width(), 0.0f);
    start_scene("app.unsaved");
    EXPECT_EQ(xdotool("getwindowname " + window_), "Velmora \u2014 " + demo_name() + " \u2022\n");
    // Outside the modal, on nothing drawn; read once the first frames have
    // reached the screen.
    const int ox = static_cast<int>(places.backdrop.x);
    const int oy = static_cast<int>(places.backdrop.y);
    const auto settled = ui_testing::settled_at([&] { return take(); }, ox, oy);
    ASSERT_TRUE(settled.has_value()) << settled.error();
    const Rgba before = pixel_at(*settled, ox, oy);

    click(kWidth - 25.0f, 17.0f);
    EXPECT_FALSE(exit_within(500ms)) << "the guarded close must keep the window";
    const auto dim = [](std::uint8_t c) { return static_cast<std::uint8_t>(c * 155 / 255); };
    const Rgba dimmed{dim(before.r), dim(before.g), dim(before.b), 255};
    const Rgba shown = pixel_until(ox, oy, dimmed, 2);
    EXPECT_LE(colour_distance(shown, dimmed), 2) << text(before) << " dimmed to " << text(shown);

    (void)xdotool("key Escape");
    EXPECT_EQ(colour_distance(pixel_until(ox, oy, before, 0), before), 0);

    click(kWidth - 25.0f, 17.0f);
    EXPECT_FALSE(exit_within(300ms));
    click(discard.centre().x, discard.centre().y);
    EXPECT_EQ(exit_within(kQuitLimit), std::optional<int>(0));
}

TEST_F(GuardE2e, GuardDragRegionMovesTheWindow) {
    start_scene("app");
    const auto position = [&] {
        const std::string geometry = xdotool("getwindowgeometry " + window_);
        const auto at = geometry.find("Position: ");
        int x = 0;
        int y = 0;
        if (at != std::string::npos) {
            std::sscanf(geometry.c_str() + at, "Position: %d,%d", &x, &y);
        }
        return std::pair{x, y};
    };
    const auto [x0, y0] = position();
    const foundation::Rect drag = *bar_layout().drag;
    // Steps as small as a hand makes bring the pointer back over the grab
    // point after each move of the window.
    std::string small_steps;
    for (int i = 0; i < 10; ++i) {
        small_steps += " mousemove_relative -- 2 1 sleep 0.05";
    }
    (void)xdotool("mousemove --window " + window_ + " " + std::to_string(int(drag.max.x) - 40) +
                  " 17 sleep 0.2 mousedown 1 sleep 0.2 mousemove_relative -- 50 25 sleep 0.3 "
                  "mousemove_relative -- 50 25 sleep 0.3" +
                  small_steps + " mouseup 1");
    // A loaded machine may draw the frames that move the window well after
    // the button is up: wait for the whole travel, then for the window to
    // rest.
    const auto until = std::chrono::steady_clock::now() + 10s;
    auto at = position();
    while (std::chrono::steady_clock::now() < until &&
           (at.first - x0 < 120 || at.second - y0 < 60)) {
        std::this_thread::sleep_for(50ms);
        at = position();
    }
    std::this_thread::sleep_for(300ms);
    const auto [x1, y1] = position();
    EXPECT_EQ(x1 - x0, 120);
    EXPECT_EQ(y1 - y0, 60);
}

}  // namespace
}  // namespace velmora::app

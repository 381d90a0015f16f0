// Real windows on $DISPLAY: run under scripts/with-xvfb. Without a display
// these tests fail rather than skip.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "smoke/smoke_layout.hpp"
#include "velmora/image/png.hpp"
#include "velmora/platform_glfw/run_window.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::platform_glfw {
namespace {

using namespace std::chrono_literals;
using smoke::kSmokeLayout;
using test_support::ScratchFolder;
using ::testing::StartsWith;
using ui_testing::command_output;
using ui_testing::read_text;
using ui_testing::wait_exit;

// Starts the smoke window with `args`, its standard error into `err`.
pid_t start_smoke(const std::vector<std::string>& args, const std::filesystem::path& err) {
    return ui_testing::start_program(VELMORA_WINDOW_SMOKE, args, err);
}

TEST(WindowE2e, ADisplayIsThere) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "no DISPLAY: run the end-to-end tests under scripts/with-xvfb";
    EXPECT_NE(std::string(display), "");
}

// Covers the whole route from a drawn frame through the read-back and the PNG encoder to a file.
TEST(WindowE2e, CaptureWritesTheWindowAsPng) {
    ScratchFolder dir;
    const auto png = dir / "s.png";
    const pid_t pid = start_smoke({"--debug-capture-screen=" + png.string()}, dir / "err.txt");
    ASSERT_EQ(wait_exit(pid), 0) << read_text(dir / "err.txt");
    // The whole of standard error is compared, so an unexpected warning fails the test as well.
    EXPECT_EQ(read_text(dir / "err.txt"),
              "velmora: debug screen capture written to " + png.string() + "\n");

    const auto image = ui_testing::read_png(png);
    ASSERT_TRUE(image.has_value()) << image.error();
    // The size is asserted rather than expected because the pixel positions below depend on it.
    ASSERT_EQ(image->width, 1280u);
    ASSERT_EQ(image->height, 800u);
    auto at = [&](int x, int y) { return ui_testing::pixel_at(*image, x, y); };
    EXPECT_EQ(at(10, 10), (foundation::Rgba{255, 255, 255}));
    EXPECT_EQ(at(100, static_cast<int>(kSmokeLayout.hairline_y)), kSmokeLayout.hairline);
    // Four pixels in from the corner lands inside the button's fill, clear of its edge.
    EXPECT_EQ(at(static_cast<int>(kSmokeLayout.button_min.x) + 4,
                 static_cast<int>(kSmokeLayout.button_min.y) + 4),
              kSmokeLayout.button_fill);
    bool opaque = true;
    // Alpha is every fourth byte, starting at index 3. Folding all 1280 × 800 values into one flag
    // gives a single failure instead of up to a million.
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) {
        opaque = opaque && image->pixels[i] == 255;
    }
    EXPECT_TRUE(opaque);
}

// Reads the count behind the 8 characters of "frames: ", so "frames: 6" gives 6. Other text has
// already failed the expectation, and -1 merely lets the caller go on.
int frames_reported(const std::string& err) {
    EXPECT_THAT(err, StartsWith("frames: "));
    return err.starts_with("frames: ") ? std::atoi(err.c_str() + 8) : -1;
}

TEST(WindowE2e, AnIdleWindowDrawsOnlyAFewFrames) {
    ScratchFolder dir;
    const pid_t pid = start_smoke({"--close-after-ms=3000"}, dir / "long.txt");
    // Meanwhile the window is there, found by its class.
    // Slow machines take a while to start it; it stays 3 s once it is up.
    std::string ids;
    // Up to 400 tries of 50 ms each, so about 20 s before the test gives up on the window.
    for (int i = 0; i < 400 && ids.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        ids = command_output("xdotool search --classname velmora 2>/dev/null");
    }
    ASSERT_FALSE(ids.empty());
    // xdotool prints one id per line, so a single newline means a single window.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n'), 1) << ids;
    const std::string id = ids.substr(0, ids.find('\n'));
    EXPECT_THAT(command_output("xdotool getwindowname " + id), StartsWith("Velmora — "));
    EXPECT_THAT(command_output("xdotool getwindowgeometry " + id),
                ::testing::HasSubstr("Geometry: 1280x800"));
    ASSERT_EQ(wait_exit(pid), 0);
    // Drawing without pause at 60 Hz would make about 180 frames in 3 s; fewer than 10 shows that
    // the loop sleeps.
    EXPECT_LT(frames_reported(read_text(dir / "long.txt")), 10);

    // Half the time has to meet the same bound.
    const pid_t shorter = start_smoke({"--close-after-ms=1500"}, dir / "short.txt");
    ASSERT_EQ(wait_exit(shorter), 0);
    EXPECT_LT(frames_reported(read_text(dir / "short.txt")), 10);
}

// An app driven by a script of its own frames.
class ScriptedApp final : public platform::WindowApp {
  public:
    using Script = std::function<void(ScriptedApp&, const platform::FrameEvents&)>;
    ScriptedApp(platform::PlatformServices services, Script script)
        : services(services), script_(std::move(script)) {}
    void frame(const platform::FrameEvents& events) override {
        // Counted before the script runs, so a script sees 1 during its first frame.
        ++frames;
        close_requests += events.close_requested ? 1 : 0;
        script_(*this, events);
    }
    platform::PlatformServices services;
    // Atomic because a helper thread reads it while the window's thread draws.
    std::atomic<int> frames{0};
    int close_requests = 0;

  private:
    Script script_;
};

// Runs a real window whose application follows `script`, and copies its counters out after each
// frame, since the application is gone when run_window returns. `on_start`, if given, runs on a
// thread of its own beside the frames.
std::expected<void, std::string> run_scripted(ScriptedApp::Script script, int* frames,
                                              int* close_requests,
                                              std::function<void(ScriptedApp&)> on_start = {}) {
    return run_window(platform::derive_window_options(platform::WindowSettings{}, true),
                      [&](CreateContext& ctx)
                          -> std::expected<std::unique_ptr<platform::WindowApp>, std::string> {
                          struct Reporting final : platform::WindowApp {
                              std::unique_ptr<ScriptedApp> app;
                              int* frames;
                              int* close_requests;
                              std::function<void(ScriptedApp&)> on_start;
                              std::thread helper;
                              void frame(const platform::FrameEvents& e) override {
                                  // The helper starts with the first frame, when the loop is known
                                  // to run. It stays joinable until the destructor joins it, even
                                  // after its function has ended, so it starts once.
                                  if (on_start && !helper.joinable()) {
                                      helper = std::thread([this] { on_start(*app); });
                                  }
                                  app->frame(e);
                                  *frames = app->frames;
                                  *close_requests = app->close_requests;
                              }
                              // The helper uses `app`, so it is joined before the members go;
                              // destroying a joinable std::thread would also end the process.
                              // run_window resets the application while its services still exist,
                              // so the helper's last repaint request has a valid target.
                              ~Reporting() override {
                                  if (helper.joinable()) {
                                      helper.join();
                                  }
                              }
                          };
                          auto r = std::make_unique<Reporting>();
                          // The script is copied, while `on_start` is moved; run_window calls the
                          // creator once.
                          r->app = std::make_unique<ScriptedApp>(ctx.services(), script);
                          r->frames = frames;
                          r->close_requests = close_requests;
                          r->on_start = std::move(on_start);
                          return r;
                      });
}

// Frame 1 queues a close. Frame 2 is told of it, cancels it and queues another. Frame 3 is told of
// the second one and lets it stand, which makes two requests in three frames.
TEST(WindowE2e, ACancelledCloseKeepsTheWindowUntilTheNextClose) {
    int frames = 0;
    int closes = 0;
    const auto ran = run_scripted(
        [](ScriptedApp& app, const platform::FrameEvents& e) {
            if (app.frames == 1) {
                app.services.window.close();
            } else if (e.close_requested && app.close_requests == 1) {
                // The cancel answers the request this frame was given; the new close is run after
                // the frame and so reaches the next one.
                app.services.window.cancel_close();
                app.services.window.close();
            }
        },
        &frames, &closes);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(frames, 3);
}

TEST(WindowE2e, ARepaintFromAnotherThreadDrawsOneFrame) {
    int frames = 0;
    int closes = 0;
    std::atomic<bool> close_now{false};
    std::atomic<int> before{-1};
    std::atomic<int> after{-1};
    const auto ran = run_scripted(
        [&](ScriptedApp& app, const platform::FrameEvents&) {
            // Taking the flag makes the script close once, even if more frames follow.
            if (close_now.exchange(false)) {
                app.services.window.close();
            }
        },
        &frames, &closes,
        [&](ScriptedApp& app) {
            // Let start-up frames settle: no frame for a second.
            int seen = app.frames;
            // Waits on the counter instead of a fixed time, because window events at start-up can
            // cause a varying number of frames.
            for (int quiet = 0; quiet < 10; ++quiet) {
                std::this_thread::sleep_for(100ms);
                if (app.frames != seen) {
                    seen = app.frames;
                    quiet = 0;
                }
            }
            before = app.frames.load();
            app.services.repaint.request_repaint();
            // Long enough for the requested frame and for any surplus one to show: a count of 4
            // before must be 5 after.
            std::this_thread::sleep_for(500ms);
            after = app.frames.load();
            // Set before the request, so the frame it wakes already finds the flag.
            close_now = true;
            app.services.repaint.request_repaint();
        });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(after - before, 1);
}

// The window and renderer do start here; the creator's refusal must come back word for word.
TEST(WindowE2e, AFailingCreatorReturnsItsText) {
    const auto ran = run_window(
        platform::derive_window_options(platform::WindowSettings{}, true),
        [](CreateContext&) -> std::expected<std::unique_ptr<platform::WindowApp>, std::string> {
            return std::unexpected(std::string("no application today"));
        });
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(), "no application today");
}

}  // namespace
}  // namespace velmora::platform_glfw

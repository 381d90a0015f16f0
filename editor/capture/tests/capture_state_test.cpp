/*
 * Drives the capture with a fake platform and made-up screenshots, so the countdown, the writing,
 * the failures and the quit are checked without a real window. The earlier tests call the two
 * frame steps directly, then count the requests or read the report. The last one puts the capture
 * into a small application that guards unsaved changes and runs it in a fake window loop, to show
 * that the capture can end the run.
 */
#include "velmora/capture/capture_state.hpp"

#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/image/png.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/fake_platform.hpp"

namespace velmora::capture {
namespace {

using test_support::ScratchFolder;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ui_testing::FakePlatform;

// Makes events with a picture of 4 bytes a pixel, each byte 200: 3 by 2 gives 24 bytes. If either
// size is zero or negative the buffer stays empty, since a negative product would become a huge
// vector size.
platform::FrameEvents with_screenshot(int w, int h) {
    platform::FrameEvents e;
    e.screenshot = platform::Screenshot{
        w, h,
        std::vector<std::uint8_t>(static_cast<std::size_t>(w > 0 && h > 0 ? w * h * 4 : 0), 200)};
    return e;
}

TEST(CaptureState, CountsDownThirtyFramesThenRequestsOnce) {
    FakePlatform p;
    CaptureState c;
    c.arm("a.png");
    for (int frame = 1; frame <= 30; ++frame) {
        c.on_frame_end(p.window, p.repaint);
        EXPECT_EQ(p.window.screenshot_requests, 0) << frame;
    }
    EXPECT_EQ(p.repaint.now_requests, 30);
    c.on_frame_end(p.window, p.repaint);
    EXPECT_EQ(p.window.screenshot_requests, 1);
    c.on_frame_end(p.window, p.repaint);
    EXPECT_EQ(p.window.screenshot_requests, 1);
    // Still 30: neither the call that requested the screenshot nor the one after it asked for
    // another frame.
    EXPECT_EQ(p.repaint.now_requests, 30);
}

TEST(CaptureState, UnarmedDoesNothing) {
    FakePlatform p;
    CaptureState c;
    c.on_frame_end(p.window, p.repaint);
    EXPECT_EQ(p.window.screenshot_requests + p.repaint.now_requests, 0);
    std::ostringstream report;
    // A picture that arrives with no path armed is dropped, with no report and no quit.
    EXPECT_EQ(c.on_frame_start(with_screenshot(2, 2), report), CaptureStep::Continue);
    EXPECT_EQ(report.str(), "");
}

TEST(CaptureState, WritesTheFirstScreenshotOnce) {
    ScratchFolder dir;
    const auto path = dir / "s.png";
    CaptureState c;
    c.arm(path);
    std::ostringstream report;
    // Events without a screenshot leave the path armed, so the next call can still write.
    EXPECT_EQ(c.on_frame_start(platform::FrameEvents{}, report), CaptureStep::Continue);
    // No countdown has run here: an armed path is enough for a screenshot to be taken, whether or
    // not it was requested.
    EXPECT_EQ(c.on_frame_start(with_screenshot(3, 2), report), CaptureStep::QuitNow);
    EXPECT_EQ(report.str(), "velmora: debug screen capture written to " + path.string() + "\n");
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto image = image::decode_png_rgba(bytes);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);

    // With the first file gone, the last check can tell a second write from what the first one
    // left.
    std::filesystem::remove(path);
    std::ostringstream second;
    EXPECT_EQ(c.on_frame_start(with_screenshot(3, 2), second), CaptureStep::Continue);
    EXPECT_EQ(second.str(), "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(CaptureState, FailuresAreReportedAndStillQuit) {
    ScratchFolder dir;
    struct Case {
        const char* name;
        std::filesystem::path path;
        platform::FrameEvents events;
        const char* error;
    };
    // Each case fails at a different step: opening the file, encoding a 0 by 0 image, and casting
    // the width before anything is written.
    const Case cases[] = {
        {"missing folder", dir / "no" / "s.png", with_screenshot(2, 2),
         "No such file or directory"},
        {"empty image", dir / "e.png", with_screenshot(0, 0), "Invalid IHDR data"},
        {"negative width", dir / "n.png", with_screenshot(-1, 2), "screenshot width overflows"},
    };
    for (const Case& c : cases) {
        CaptureState capture;
        capture.arm(c.path);
        std::ostringstream report;
        // A failure must quit as well, or a run started only for the capture would never end.
        EXPECT_EQ(capture.on_frame_start(c.events, report), CaptureStep::QuitNow) << c.name;
        EXPECT_THAT(report.str(), StartsWith("velmora: debug screen capture failed: ")) << c.name;
        EXPECT_THAT(report.str(), HasSubstr(c.error)) << c.name;
        EXPECT_TRUE(report.str().ends_with("\n")) << c.name;
    }
}

// An application whose unsaved-changes guard cancels every close while its
// document is marked unsaved, as the editor's does; its first frame marks
// the document changed, as seeding pitch layers would.
class GuardedApp final : public platform::WindowApp {
  public:
    GuardedApp(FakePlatform& p, std::filesystem::path path) : p_(p) {
        capture_.arm(std::move(path));
    }

    void frame(const platform::FrameEvents& events) override {
        // Handled before the guard below, so the mark is already clear if a close request comes in
        // the same frame.
        if (capture_.on_frame_start(events, report) == CaptureStep::QuitNow) {
            quit();
        }
        // Marks the document in the first frame only; a mark set again after quit() would make the
        // guard cancel the capture's own close.
        if (frames_++ == 0) {
            unsaved = true;
        }
        if (events.close_requested && unsaved) {
            p_.window.cancel_close();
        }
        capture_.on_frame_end(p_.window, p_.repaint);
    }

    bool unsaved = false;
    std::ostringstream report;

  private:
    // The application's Quit: clears the unsaved mark, then closes.
    void quit() {
        // Has to come before the close, because the guard cancels a close request while the mark
        // is set.
        unsaved = false;
        p_.window.close();
    }

    FakePlatform& p_;
    CaptureState capture_;
    int frames_ = 0;
};

TEST(CaptureState, ACaptureEndsTheRunDespiteTheUnsavedGuard) {
    ScratchFolder dir;
    FakePlatform p;
    ui_testing::FakeWindowLoop loop(p);
    GuardedApp app(p, dir / "s.png");
    // A close from outside is held back while the document is unsaved.
    loop.request_close();
    const auto outcome = loop.run(app, 100);
    EXPECT_TRUE(outcome.closed);
    // The 30 countdown frames plus a few for the request, the picture and the close fit below 40;
    // a close held back by the guard would run past it.
    EXPECT_LT(outcome.frames, 40);
    EXPECT_THAT(app.report.str(), HasSubstr("written to"));
    EXPECT_TRUE(std::filesystem::exists(dir / "s.png"));
}

}  // namespace
}  // namespace velmora::capture

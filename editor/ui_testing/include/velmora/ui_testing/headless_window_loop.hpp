#pragma once

#include "velmora/platform/window_app.hpp"
#include "velmora/ui_testing/fake_platform.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::ui_testing {

// Runs a whole-window application inside `HeadlessUi` frames, with
// `FakeWindowLoop`'s rules: a close request (the app's `close()` or
// `request_close()`) reaches the next frame, and after that frame the window
// is closed unless the frame cancelled it; a screenshot requested in a frame
// arrives in the next one. Every frame the harness runs, its input helpers'
// included, is a frame of the application; once closed it draws nothing.
// The harness draws no host window of its own while the loop lives.
class HeadlessWindowLoop {
  public:
    HeadlessWindowLoop(HeadlessUi& ui, FakePlatform& platform, platform::WindowApp& app);
    ~HeadlessWindowLoop();
    HeadlessWindowLoop(const HeadlessWindowLoop&) = delete;
    HeadlessWindowLoop& operator=(const HeadlessWindowLoop&) = delete;

    // The system's close box, seen by the next frame.
    void request_close() { platform_.window.close_pending = true; }
    // Runs frames until `max_frames` ran or the window closed; the frames run.
    int run(int max_frames);

    [[nodiscard]] bool closed() const { return closed_; }
    [[nodiscard]] int frames() const { return frames_; }

    // The picture delivered for a screenshot request.
    platform::Screenshot screenshot{2, 1, {255, 255, 255, 255, 0, 0, 0, 255}};

  private:
    void app_frame();

    HeadlessUi& ui_;
    FakePlatform& platform_;
    platform::WindowApp& app_;
    bool screenshot_due_ = false;
    bool closed_ = false;
    int frames_ = 0;
};

}  // namespace velmora::ui_testing

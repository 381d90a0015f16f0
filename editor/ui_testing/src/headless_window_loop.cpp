/*
 * Runs a window app as the body of a HeadlessUi, so a frame drawn by one of the UI's input helpers
 * also steps the app. The body captures this object, so the destructor must remove it before the
 * object goes away.
 */
#include "velmora/ui_testing/headless_window_loop.hpp"

namespace velmora::ui_testing {

HeadlessWindowLoop::HeadlessWindowLoop(HeadlessUi& ui, FakePlatform& platform,
                                       platform::WindowApp& app)
    : ui_(ui), platform_(platform), app_(app) {
    ui_.set_host_window(false);
    ui_.set_body([this] { app_frame(); });
}

HeadlessWindowLoop::~HeadlessWindowLoop() {
    ui_.set_body({});
    ui_.set_host_window(true);
}

int HeadlessWindowLoop::run(int max_frames) {
    const int before = frames_;
    // The count advances only in app_frame, so the installed body must still be in place here or
    // the loop doesn't end.
    while (!closed_ && frames_ - before < max_frames) {
        ui_.frame();
    }
    return frames_ - before;
}

void HeadlessWindowLoop::app_frame() {
    // The UI may draw on after the close, but the app gets no more frames.
    if (closed_) {
        return;
    }
    FakeWindowShell& w = platform_.window;
    platform::FrameEvents events;
    events.close_requested = w.close_pending;
    w.close_pending = false;
    w.close_cancelled = false;
    if (screenshot_due_) {
        events.screenshot = screenshot;
        screenshot_due_ = false;
    }
    const int requests_before = w.screenshot_requests;
    app_.frame(events);
    ++frames_;
    screenshot_due_ = w.screenshot_requests > requests_before;
    if (events.close_requested && !w.close_cancelled) {
        closed_ = true;
    }
}

}  // namespace velmora::ui_testing

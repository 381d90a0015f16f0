#pragma once

// `HeadlessUi` here, an ImGui context with the editor's fonts and no window (its atlas
// rasterised once per build folder and loaded by `build_atlas_cached`, atlas_cache.hpp), and fakes
// of the platform services with a frame loop that closes as the window runner does
// (fake_platform.hpp) and the same loop over `HeadlessUi` frames for whole-window applications
// (`HeadlessWindowLoop`, headless_window_loop.hpp), for the GUI tests; the end-to-end tests'
// process helpers (e2e_process.hpp: `start_program` with its standard error in a file, `wait_exit`,
// `read_text`, `command_output`, and a capture's `read_png` and `pixel_at`); one run of a gallery
// program's scene read back (scene_run.hpp: `run_scene`, `SceneRun`) and the probe files it writes
// (probe_file.hpp: `ProbeRecord`, `read_probe_file`, `parse_probe_lines`, `find_probe`, and the
// waiting side for a running program: `wait_for_probe`, `window_of`, `click_probe`); made only
// in a build with tests.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <imgui.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"

namespace velmora::ui_testing {

// An ImGui context set up as the editor's, with the editor's fonts in a built
// atlas and no window: a 1280 × 800 display at 60 frames a second. Each frame
// runs the body last given to frame() inside a window covering the display,
// with a fresh probe and paint recorder, started as the window starts its
// frames (`new_frame`, new_frame.hpp). Input helpers run frames themselves,
// one button change per frame, as ImGui's trickle queue would; the queue_
// helpers leave several changes to one frame's queue.
class HeadlessUi {
  public:
    static constexpr float kDisplayWidth = 1280.0f;
    static constexpr float kDisplayHeight = 800.0f;
    static constexpr float kFrameSeconds = 1.0f / 60.0f;

    HeadlessUi();
    ~HeadlessUi();
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    // Sets the body and runs one frame of it.
    void frame(std::function<void()> body);
    // Sets the body for the next frames without running one.
    void set_body(std::function<void()> body) { body_ = std::move(body); }
    // Without the host window, the body draws top-level windows of its own,
    // as a whole application does.
    void set_host_window(bool host) { host_window_ = host; }
    // The display's size from the next frame on (1280 × 800 at first).
    void set_display_size(ImVec2 size);
    [[nodiscard]] ImVec2 display_size() const { return display_size_; }
    // Takes the probe and the paint recorder off the toolkit, as a program
    // runs: for benchmarks.
    void detach_instruments();
    // Runs one frame of the current body.
    void frame();
    // Runs frames for `seconds` of display time.
    void advance(float seconds);

    void move(ImVec2 pos);
    void press(ImGuiMouseButton button = ImGuiMouseButton_Left);
    void release(ImGuiMouseButton button = ImGuiMouseButton_Left);
    // Move, press and release at `pos`.
    void click(ImVec2 pos, ImGuiMouseButton button = ImGuiMouseButton_Left);
    // Press at `from`, move to `to`, release there.
    void drag(ImVec2 from, ImVec2 to, ImGuiMouseButton button = ImGuiMouseButton_Left);
    // Press at `from`, then `steps` frames moving along the line to `to`
    // (the last one there), then release there: a drag the view sees move.
    // The button is named: three arguments are the drag above.
    void drag(ImVec2 from, ImVec2 to, int steps, ImGuiMouseButton button);
    void key(ImGuiKey key);  // press and release
    // A key held over the frames between key_down and key_up; a modifier is
    // held as ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt or ImGuiMod_Super.
    void key_down(ImGuiKey key);
    void key_up(ImGuiKey key);
    void text(std::string_view utf8);
    // Input queued without running a frame, as events reach the toolkit
    // between two frames of the window: as many as a quick hand or a macro
    // tool sends within one frame. The next frames take them as the window's
    // frames do; frame_queued() runs them.
    void queue_key_down(ImGuiKey key);
    void queue_key_up(ImGuiKey key);
    void queue_text(std::string_view utf8);
    // Frames until the toolkit has taken every queued event (at most
    // `limit`), as the window loop runs them; the frames run.
    int frame_queued(int limit = 1000);
    // Wheel notches, as ImGui counts them: dy > 0 up, dx > 0 left.
    void wheel(float dy);
    void wheel(float dx, float dy);

    // The item probed under `name` in the last frame, if it was.
    [[nodiscard]] const foundation::ProbedItem* probe(std::string_view name) const;
    // Every item the last frame probed.
    [[nodiscard]] const foundation::UiProbe& probes() const { return probe_; }
    // What the last frame painted.
    [[nodiscard]] const foundation::PaintRecorder& recorder() const { return recorder_; }
    [[nodiscard]] foundation::ToolkitContext& toolkit() { return toolkit_; }
    [[nodiscard]] ImGuiContext* context() const { return context_; }
    [[nodiscard]] int frame_count() const { return frames_; }

  private:
    ImGuiContext* context_ = nullptr;
    foundation::ToolkitContext toolkit_;
    foundation::UiProbe probe_;
    foundation::PaintRecorder recorder_;
    std::function<void()> body_;
    int frames_ = 0;
    bool host_window_ = true;
    ImVec2 display_size_{kDisplayWidth, kDisplayHeight};
};

}  // namespace velmora::ui_testing

// A small window over the real runner, for the end-to-end tests: white, a
// hairline, a filled icon button and a line of Vietnamese text.
//   --debug-capture-screen=PATH  write a screenshot as PNG and quit
//   --close-after-ms=N           close after N ms and print "frames: N"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "smoke_layout.hpp"
#include "velmora/capture/capture_options.hpp"
#include "velmora/capture/capture_state.hpp"
#include "velmora/foundation/editor_fonts.hpp"
#include "velmora/foundation/icon_button.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/ph_icon.hpp"
#include "velmora/platform_glfw/run_window.hpp"

namespace {

namespace fd = velmora::foundation;
namespace pf = velmora::platform;
using velmora::platform_glfw::smoke::kSmokeLayout;
using velmora::platform_glfw::smoke::kSmokeText;

// Drives the capture and the timed close from inside the frame callback. Its window commands are
// queued, so a close asked for here takes effect only after the frame has been drawn.
class SmokeApp final : public pf::WindowApp {
  public:
    SmokeApp(pf::PlatformServices services, std::optional<std::filesystem::path> capture_path,
             std::optional<std::chrono::milliseconds> close_after, int& frames)
        : services_(services), frames_(frames) {
        if (capture_path) {
            capture_.arm(*capture_path);
        }
        if (close_after) {
            // The time counts from here, when the window and fonts already exist, and not from the
            // start of the process.
            close_at_ = services_.clock.steady_now() + *close_after;
        }
    }

    void frame(const pf::FrameEvents& events) override {
        ++frames_;
        // Must see the events first, because the picture of an earlier frame arrives with them.
        if (capture_.on_frame_start(events, std::cerr) == velmora::capture::CaptureStep::QuitNow) {
            services_.window.close();
        }
        if (close_at_) {
            const auto now = services_.clock.steady_now();
            if (now >= *close_at_) {
                services_.window.close();
                // Clears the deadline so that later frames do not ask again.
                close_at_.reset();
            } else {
                // Frames come only on demand, so without this request an idle window would sleep
                // past its deadline. With 300 ms left it asks for a frame in 300 ms, and a frame
                // that comes earlier asks again for the remainder.
                services_.repaint.request_repaint_after(*close_at_ - now);
            }
        }
        draw();
        capture_.on_frame_end(services_.window, services_.repaint);
    }

  private:
    void draw() {
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        // Begin reads the border size, so the style can be popped straight after it. Without the
        // zero, a border would be drawn around the window and disturb the pixels the tests read.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("smoke", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::PopStyleVar();
        fd::Painter painter(ImGui::GetWindowDrawList());
        // Covers the whole window first; what follows is painted over it in order.
        painter.fill_rect(fd::Rect{ImVec2(0, 0), size}, fd::Rgba{255, 255, 255});
        painter.line(ImVec2(0, kSmokeLayout.hairline_y), ImVec2(size.x, kSmokeLayout.hairline_y),
                     kSmokeLayout.hairline, 1.0f);
        ImGui::SetCursorScreenPos(kSmokeLayout.button_min);
        (void)fd::icon_btn_filled(fd::kIconPlay, kSmokeLayout.button_fill, fd::Rgba{255, 255, 255},
                                  kSmokeLayout.button_width, "Play");
        painter.text(kSmokeLayout.text_pos, fd::TextAnchor::LeftTop, kSmokeText,
                     fd::TextStyle{fd::FontFamily::Proportional, 16.0f}, fd::Rgba{30, 41, 59});
        ImGui::End();
    }

    pf::PlatformServices services_;
    // Refers to the counter in main, which is read after the window and this object are gone.
    int& frames_;
    velmora::capture::CaptureState capture_;
    // Empty when no timed close was asked for, or once it has been requested.
    std::optional<std::chrono::steady_clock::time_point> close_at_;
};

}  // namespace

// Returns 2 for a malformed close time, 1 when the window cannot be run and 0 otherwise.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const velmora::capture::CaptureOptions capture =
        velmora::capture::parse_capture_options(args, std::cerr);
    std::optional<std::chrono::milliseconds> close_after;
    constexpr std::string_view kCloseAfter = "--close-after-ms=";
    for (const std::string& a : args) {
        if (a.starts_with(kCloseAfter)) {
            long ms = 0;
            const char* begin = a.data() + kCloseAfter.size();
            const auto [end, ec] = std::from_chars(begin, a.data() + a.size(), ms);
            // The number must fill the rest of the argument: `12ms` stops at the m and is refused,
            // as are an empty, negative or overflowing value.
            if (ec != std::errc() || end != a.data() + a.size() || ms < 0) {
                std::fprintf(stderr, "velmora_window_smoke: bad %s\n", a.c_str());
                return 2;
            }
            // When the option is repeated, the last one wins.
            close_after = std::chrono::milliseconds(ms);
        }
    }

    pf::WindowSettings settings;
    settings.custom_frame = false;
    // A capture path selects OpenGL without vsync.
    const pf::WindowOptions options = pf::derive_window_options(settings, capture.path.has_value());
    int frames = 0;
    const auto ran = velmora::platform_glfw::run_window(
        options,
        [&](velmora::platform_glfw::CreateContext& ctx)
            -> std::expected<std::unique_ptr<pf::WindowApp>, std::string> {
            auto defs = fd::editor_font_definitions(fd::embedded_font_sources());
            if (!defs) {
                return std::unexpected(defs.error());
            }
            // Fonts come before the theme and the app, and a failure in them ends the run with the
            // error text as its result.
            if (auto ok = ctx.install_fonts(std::move(*defs)); !ok) {
                return std::unexpected(ok.error());
            }
            ctx.install_theme(fd::Theme{});
            return std::make_unique<SmokeApp>(ctx.services(), capture.path, close_after, frames);
        });
    if (!ran) {
        std::fprintf(stderr, "Error: %s\n", ran.error().c_str());
        return 1;
    }
    // Printed only for a timed run, where the count shows how many frames were drawn on demand.
    if (close_after) {
        std::fprintf(stderr, "frames: %d\n", frames);
    }
    return 0;
}

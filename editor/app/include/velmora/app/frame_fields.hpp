#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/app/frame_trace.hpp"
#include "velmora/capture/capture_state.hpp"
#include "velmora/foundation/ui_memory.hpp"
#include "velmora/main_window/main_window_layout.hpp"
#include "velmora/main_window/mixer_switch.hpp"
#include "velmora/playback/peak_meters.hpp"
#include "velmora/shell/dev_tools.hpp"
#include "velmora/shell/frame_stats.hpp"
#include "velmora/sinsy/apply_scope.hpp"
#include "velmora/voice_rail/portrait_textures.hpp"
#include "velmora/voice_rail/voice_mixer_view.hpp"

namespace velmora::app {

// What the per-frame update keeps between frames, and the main window's view
// switches. None of it is saved: every start shows the mixer expanded and the
// floating windows closed.
struct FrameFields {
    // The windows that are open.
    bool show_plugins = false;
    bool show_settings = false;
    bool show_runtime = false;
    bool show_about = false;
    bool show_licenses = false;
    // View switches.
    bool show_warnings = false;  // the plan warnings under the inspector
    bool voice_mixer_expanded = true;
    bool tasks_window_open = false;
    bool show_all_voices = false;  // the piano roll draws every voice's notes
    // Debug mode: the developer tools, the Debug window and the overlays;
    // with the toolkit-panel windows the developer tools open.
    bool show_dev_tools = false;
    shell::dev_tools::PanelFlags dev_panels;
    // The plan edits' apply scope with its same-phrase options: Same, with
    // only Duration on.
    sinsy::apply_scope::ApplyOptions plan_scope{sinsy::apply_scope::ApplyScope::Same, false, false,
                                                true};

    // The title last sent to the window; none before the first frame.
    std::optional<std::string> last_window_title;
    // The frames' build times, and the last one's.
    shell::FrameMsStats frame_ms;
    // Per-id memory of the views: measured heights, the inspector's width,
    // the mixer switch's progress.
    foundation::UiMemory memory;
    // An armed debug screen capture runs its steps in the frame.
    capture::CaptureState capture;
    // The first frame that saw it armed; a capture waits for the phones it
    // shows for at most kCapturePhonesWait from then.
    std::optional<std::chrono::steady_clock::time_point> capture_armed_at;
    static constexpr std::chrono::seconds kCapturePhonesWait{5};
    // The title bar's or the menu bar's height this frame, in points.
    float chrome_height = 0.0f;
    // This frame's arrangement of the panels and the voice mixer's switch.
    main_window::MainWindowLayout layout;
    main_window::MixerSwitch mixer;
    // This frame's action-bar width tier: 0 wide, 1 medium, 2 narrow.
    std::uint8_t toolbar_width_tier = 0;
    // The 16 voice meter readings the mixer draws, copied this frame.
    std::array<float, playback::PeakMeters::kVoices> voice_meters{};
    // The voice cards' portrait textures, made with the window's factory on
    // the first frame; the rail's answers to the application, made once.
    std::optional<voice_rail::PortraitTextures> portraits;
    std::optional<voice_rail::RailActions> rail_actions;
    // The rail reloaded the language engine in this frame's mixer.
    bool rail_reloaded = false;
    // Set by tests only.
    FrameTrace* trace = nullptr;

    // The memory's ids.
    static constexpr std::string_view kStatusHeight = "status.height";
    static constexpr std::string_view kLyricsHeight = "lyrics.height";
    static constexpr std::string_view kInspectorWidth = "inspector";
    static constexpr std::string_view kInspectorDragStart = "inspector.drag_start";
    static constexpr std::string_view kMixerProgress = "voice_mixer_expanded.open";
    static constexpr std::string_view kMenuBarHeight = "menu.height";
};

}  // namespace velmora::app

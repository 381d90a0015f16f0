#pragma once

// The gallery unit: the runner every GUI unit's gallery program is made of, for its end-to-end
// tests under the test display. `run_gallery` here with its scenes (`Scene`, `Scenes`,
// `SceneContext`) and its whole-application scenes (`AppScene`, `AppScenes`, `AppSceneContext`);
// its options (gallery_options.hpp: `GalleryOptions`, `parse_window_size`, `parse_gallery_options`)
// and the probe files it writes (probe_lines.hpp: `probe_lines`, `write_probe_lines`), which hold
// every text the program draws (src/drawn_text_hook.cpp). Made only in a build with tests.

#include <expected>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "velmora/capture/capture_options.hpp"
#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/tools.hpp"
#include "velmora/platform/platform_services.hpp"
#include "velmora/platform/texture_factory.hpp"
#include "velmora/platform/window_app.hpp"

namespace velmora::gallery {

// What a scene draws with: the host window's whole area (the viewport, in
// points), the capture mode given on the command line and the window's
// texture factory.
struct SceneContext {
    foundation::Rect area;
    std::optional<foundation::EditorMode> capture_mode;
    platform::TextureFactory* textures = nullptr;
};

// A scene draws one frame into the current window, which covers the
// viewport without padding or border, takes no wheel scrolling and does not
// move. Each unit names its scenes with a prefix of its own
// ("piano_roll.fixture").
using Scene = std::function<void(const SceneContext&)>;
using Scenes = std::map<std::string, Scene, std::less<>>;

// What a whole-application scene is made with once the window, its fonts and
// its theme exist: the window's services and the capture options of the
// command line, which the application carries out itself.
struct AppSceneContext {
    platform::PlatformServices services;
    capture::CaptureOptions capture;
};

// A scene that is a whole window application rather than a drawing: it
// draws its own windows every frame. Its error fails the run.
using AppScene = std::function<std::expected<std::unique_ptr<platform::WindowApp>, std::string>(
    const AppSceneContext&)>;
using AppScenes = std::map<std::string, AppScene, std::less<>>;

// Runs a gallery program: the window of the editor's window options with a
// capture (1280 × 800, or --window-size=WxH), its fonts and theme, and the
// scene named by --scene=NAME drawn every frame. --debug-capture-screen and
// --debug-capture-mode work as the editor's own; the window closes once the
// capture is written. --probe-out=PATH writes the items probed in the last
// frame as JSON lines (for an application scene with a capture, the frame
// pictured). Only the capture's lines are printed, on `report`.
// Returns the exit status: 0, 1 when the window or the probe file fails
// ("Error: " and the reason), 2 for an unknown or missing scene (the known
// ones are listed) or a malformed option.
[[nodiscard]] int run_gallery(std::span<const std::string> args, const Scenes& scenes,
                              std::ostream& report = std::cerr);
// The same over drawing scenes and whole-application scenes, one name space
// for both; an application scene runs the capture and closes the window
// itself.
[[nodiscard]] int run_gallery(std::span<const std::string> args, const Scenes& scenes,
                              const AppScenes& app_scenes, std::ostream& report = std::cerr);

}  // namespace velmora::gallery

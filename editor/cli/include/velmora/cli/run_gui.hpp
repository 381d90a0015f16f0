#pragma once

// The window of the editor: the settings' window fields turned into window
// options, and one run of the window runner with the editor's fonts and theme
// installed before the application is made.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "velmora/capture/capture_options.hpp"
#include "velmora/platform/platform_services.hpp"
#include "velmora/platform/window_app.hpp"
#include "velmora/platform/window_options.hpp"
#include "velmora/settings/app_settings.hpp"

namespace velmora::cli {

// What the program entry hands to the window, in this order: the settings
// after the command line's renderer override, the capture options, the
// document to open and, when the settings are defaults because the settings
// file could not be read, why (load_settings_reporting).
struct RunGuiRequest {
    settings::AppSettings settings;
    capture::CaptureOptions capture;
    std::optional<std::filesystem::path> document;
    std::optional<std::string> settings_problem;
};

// Makes the window's application once the window, its GL context and the
// editor's fonts and theme exist; an error fails the run.
using AppFactory = std::function<std::expected<std::unique_ptr<platform::WindowApp>, std::string>(
    RunGuiRequest request, platform::PlatformServices services)>;

// custom_frame, renderer, present_mode and max_frame_latency of the
// settings, each variant mapped by name.
[[nodiscard]] platform::WindowSettings window_settings(const settings::AppSettings& settings);

// Opens the window with platform::derive_window_options(window_settings(…),
// a capture path is given) and runs it until it closes. The creator installs
// the embedded editor fonts and the default theme, then calls `factory`.
// Errors are the window system's description, a font that cannot be
// installed, or the factory's error.
[[nodiscard]] std::expected<void, std::string> run_gui(RunGuiRequest request,
                                                       const AppFactory& factory);

}  // namespace velmora::cli

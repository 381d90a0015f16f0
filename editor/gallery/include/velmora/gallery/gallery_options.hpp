#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "velmora/capture/capture_options.hpp"

namespace velmora::gallery {

inline constexpr std::string_view kSceneOption = "--scene=";
inline constexpr std::string_view kWindowSizeOption = "--window-size=";
inline constexpr std::string_view kProbeOutOption = "--probe-out=";

// What a gallery program was asked for on its command line.
struct GalleryOptions {
    std::string scene;
    std::optional<ImVec2> window_size;  // points; the window's own 1280 × 800 without
    std::optional<std::filesystem::path> probe_out;
    capture::CaptureOptions capture;
};

// "WxH", each a decimal whole number from 1 to 16384.
[[nodiscard]] std::optional<ImVec2> parse_window_size(std::string_view text);

// Reads the options; the last of each kind counts, and anything else is
// ignored. A malformed window size is reported on `report` ("velmora
// gallery: bad --window-size=…; use WxH") and refused. The capture options
// follow the program's own rules, reported there too.
[[nodiscard]] std::optional<GalleryOptions> parse_gallery_options(std::span<const std::string> args,
                                                                  std::ostream& report);

}  // namespace velmora::gallery

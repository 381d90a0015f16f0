#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "velmora/foundation/tools.hpp"

namespace velmora::capture {

inline constexpr std::string_view kScreenOption = "--debug-capture-screen=";
inline constexpr std::string_view kModeOption = "--debug-capture-mode=";

// A debug screen capture asked for on the command line.
struct CaptureOptions {
    std::optional<std::filesystem::path> path;
    std::optional<foundation::EditorMode> mode;

    friend bool operator==(const CaptureOptions&, const CaptureOptions&) = default;
};

// Reads the capture options from the program's arguments; arguments that are
// not UTF-8 are skipped. The path is the first "--debug-capture-screen=" with
// text after the "="; the mode the first "--debug-capture-mode=", "plan",
// "timing" or "pitch" exactly. Any other mode is reported on `report` and
// leaves the mode unset.
[[nodiscard]] CaptureOptions parse_capture_options(std::span<const std::string> args,
                                                   std::ostream& report);

}  // namespace velmora::capture

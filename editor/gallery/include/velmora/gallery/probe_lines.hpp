#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "velmora/foundation/ui_probe.hpp"

namespace velmora::gallery {

// The probed items of one frame as JSON lines, one object per item in name
// order: {"name":…,"x":…,"y":…,"w":…,"h":…}, the rectangle in points.
[[nodiscard]] std::string probe_lines(const foundation::UiProbe& probe);

// Writes probe_lines to `path`, created or truncated; the reason when it
// cannot.
[[nodiscard]] std::expected<void, std::string> write_probe_lines(const foundation::UiProbe& probe,
                                                                 const std::filesystem::path& path);

}  // namespace velmora::gallery

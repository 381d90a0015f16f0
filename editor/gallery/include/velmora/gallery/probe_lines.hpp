#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "velmora/foundation/ui_probe.hpp"

namespace velmora::gallery {

// The probed items of one frame as JSON lines, one object per item in name
// order: {"name":…,"x":…,"y":…,"w":…,"h":…}, the rectangle in points, with
// "text":… after them when the item reported its visible text. Then the
// buttons that must stay in reach, in name order: {"reach":…,"x":…,"y":…,
// "w":…,"h":…,"room":[x,y,w,h]} (foundation::ReachableButton). Then the
// texts drawn, in drawing order: {"drawn":…,"x":…,"y":…,"w":…,"h":…,"window":…,
// "visible":[x,y,w,h],"cell":[x,y,w,h]}, the text's extent, its
// window's visible rectangle and its cell, with "menu", "field",
// "scroll_list" and "item" true for a text drawn there, "floating":… naming
// the floating window it lies in and "on_purpose":… naming why it may be cut
// or overlap on purpose (foundation::DrawnText).
[[nodiscard]] std::string probe_lines(const foundation::UiProbe& probe);

// Writes probe_lines to `path`, replaced crash-safely (base::write_file_crash_safe);
// the reason when it cannot.
[[nodiscard]] std::expected<void, std::string> write_probe_lines(const foundation::UiProbe& probe,
                                                                 const std::filesystem::path& path);

// The probe file of a running program: after each frame, the frame's items
// are written to the path when they differ from those last written.
class ProbeFileWriter {
  public:
    explicit ProbeFileWriter(std::filesystem::path path);
    [[nodiscard]] std::expected<void, std::string> after_frame(const foundation::UiProbe& probe);
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::string last_;
    bool written_ = false;
};

}  // namespace velmora::gallery

#pragma once

// The probed items a gallery program wrote with --probe-out: one JSON
// object per line, {"name", "x", "y", "w", "h"}, the rectangle in points.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/foundation/rect.hpp"

namespace velmora::ui_testing {

struct ProbeRecord {
    std::string name;
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    [[nodiscard]] foundation::Rect rect() const {
        return foundation::Rect{ImVec2(x, y), ImVec2(x + w, y + h)};
    }
    bool operator==(const ProbeRecord&) const = default;
};

// The records of a probe text, in line order; empty lines are skipped. A
// line that is not such an object is an error naming its number.
[[nodiscard]] std::expected<std::vector<ProbeRecord>, std::string> parse_probe_lines(
    std::string_view text);

// The records of a probe file; an error when it cannot be read.
[[nodiscard]] std::expected<std::vector<ProbeRecord>, std::string> read_probe_file(
    const std::filesystem::path& path);

// The record named `name`, if there is one.
[[nodiscard]] const ProbeRecord* find_probe(const std::vector<ProbeRecord>& records,
                                            std::string_view name);

}  // namespace velmora::ui_testing

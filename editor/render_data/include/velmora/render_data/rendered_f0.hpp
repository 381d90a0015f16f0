#pragma once

// A validated F0 curve as the engine rendered it.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velmora::render_data {

inline constexpr double kF0FramePeriodS = 0.01;

struct RenderedF0 {
    std::vector<float> hz;  // one value per frame, 0 unvoiced
    // Left absent here; what its readers keep there is theirs.
    std::optional<std::vector<float>> auxiliary;
    double frame_period_s = kF0FramePeriodS;

    // Takes the values over when every one is finite and not below zero (-0
    // passes); otherwise "F0 contains non-finite or negative frame data".
    [[nodiscard]] static std::expected<RenderedF0, std::string> from_hz(std::vector<float> hz);

    bool operator==(const RenderedF0&) const = default;
};

}  // namespace velmora::render_data

#pragma once

#include <cstdint>

#include <imgui.h>

namespace velmora::foundation {

// An unmultiplied 8-bit colour; alpha 255 is opaque.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

[[nodiscard]] constexpr ImU32 to_imu32(Rgba c) {
    return IM_COL32(c.r, c.g, c.b, c.a);
}

[[nodiscard]] constexpr ImVec4 to_vec4(Rgba c) {
    return ImVec4(static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
                  static_cast<float>(c.b) / 255.0f, static_cast<float>(c.a) / 255.0f);
}

// The unmultiplied colour of a premultiplied one: each channel × 255 / alpha,
// rounded and at most 255; a transparent colour gives transparent black.
[[nodiscard]] constexpr Rgba unpremultiplied(Rgba c) {
    if (c.a == 0) {
        return Rgba{0, 0, 0, 0};
    }
    const auto channel = [a = static_cast<unsigned>(c.a)](std::uint8_t v) {
        const unsigned u = (static_cast<unsigned>(v) * 255U + a / 2U) / a;
        return static_cast<std::uint8_t>(u > 255U ? 255U : u);
    };
    return Rgba{channel(c.r), channel(c.g), channel(c.b), c.a};
}

// The nearest 8-bit colour of a toolkit colour.
[[nodiscard]] Rgba from_vec4(const ImVec4& c);

}  // namespace velmora::foundation

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/theme.hpp"

namespace velmora::phoneme_palette {

// The colour of a phone role, given as the byte of `phoneme::mora_plan::PhoneRole`
// (Pre 0, Anchor 1, Tail 2, Breath 3): the byte modulo 4 picks the theme's
// `role_pre`, `role_anchor`, `role_tail` or `role_breath`, opaque.
[[nodiscard]] foundation::Rgba role_colour(const foundation::Theme& theme, std::uint8_t role);

// The legend's name of each role, by role byte.
inline constexpr std::array<std::string_view, 4> kRoleLegendNames{"pre", "vowel", "tail", "breath"};

}  // namespace velmora::phoneme_palette

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::foundation {

// The font families views draw with.
enum class FontFamily : std::uint8_t {
    Proportional,  // labels and body text; carries the icons too
    Monospace,
    Serif,     // the named family "Serif"
    Phosphor,  // the named family "Phosphor": icons, then text
    Bold,
    Italic,  // the named family "italic": Sans Oblique
};

inline constexpr std::array<FontFamily, 6> kFontFamilies{
    FontFamily::Proportional, FontFamily::Monospace, FontFamily::Serif,
    FontFamily::Phosphor,     FontFamily::Bold,      FontFamily::Italic};

[[nodiscard]] constexpr std::size_t family_index(FontFamily f) {
    return static_cast<std::size_t>(f);
}

// "proportional", "monospace", "Serif", "Phosphor", "bold" or "italic".
[[nodiscard]] std::string_view family_name(FontFamily family);

}  // namespace velmora::foundation

#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "velmora/foundation/font_definitions.hpp"

namespace velmora::foundation {

// The largest font file a frame may declare.
inline constexpr std::size_t kMaxFontBytes = 32u << 20;

// Font-data keys of the editor's faces.
inline constexpr std::string_view kSansKey = "DejaVu Sans";
inline constexpr std::string_view kSansBoldKey = "DejaVu Sans Bold";
inline constexpr std::string_view kSansObliqueKey = "DejaVu Sans Oblique";
inline constexpr std::string_view kSerifKey = "DejaVu Serif";
inline constexpr std::string_view kMonoKey = "DejaVu Sans Mono";
inline constexpr std::string_view kPhosphorKey = "Phosphor";

// The editor's font files: five zstd frames and the icon font uncompressed.
struct FontSources {
    std::span<const unsigned char> sans_zst;
    std::span<const unsigned char> sans_bold_zst;
    std::span<const unsigned char> sans_oblique_zst;
    std::span<const unsigned char> serif_zst;
    std::span<const unsigned char> mono_zst;
    std::span<const unsigned char> phosphor;  // static storage, used in place
};

// The files linked into the program.
[[nodiscard]] FontSources embedded_font_sources();

// The content of one zstd frame that declares its size, at most kMaxFontBytes.
[[nodiscard]] std::expected<std::vector<unsigned char>, std::string> decompress_font(
    std::span<const unsigned char> frame);

// The editor's families, in fallback order:
//   proportional: Sans, then the icons (labels can carry icons);
//   monospace: Sans Mono, then Sans (Sans Mono lacks some Vietnamese letters);
//   Serif: Serif, then Sans;
//   Phosphor: the icons, then Sans;
//   bold: Sans Bold;
//   italic: Sans Oblique, then Sans.
// A frame that fails to decompress is returned as the error, naming its key,
// and nothing is built.
[[nodiscard]] std::expected<FontDefinitions, std::string> editor_font_definitions(
    const FontSources& sources);

}  // namespace velmora::foundation

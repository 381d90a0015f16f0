#pragma once

// The custom title bar's arithmetic: where its caption buttons, left cluster
// and drag region lie (`title_bar_layout`), the caption glyphs' lines and
// squares (`caption_glyph`), the program icon's pixel size for a scale
// (`title_icon_px`), and the project title's shrink and place
// (`fit_title`, `title_centre_x`). Pure: the view and its tests share it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"

namespace velmora::shell {

// Sizes in points.
inline constexpr float kTitleBarHeight = 34.0f;
inline constexpr float kCaptionWidth = 46.0f;
inline constexpr float kCaptionHeight = 30.0f;
inline constexpr float kCaptionInset = 2.0f;  // from the bar's top and right edges
inline constexpr float kClusterMinWidth = 80.0f;
inline constexpr float kClusterGap = 4.0f;     // between the cluster and the minimise button
inline constexpr float kDragLeftGap = 14.0f;   // after the menu strip
inline constexpr float kDragRightGap = 18.0f;  // before the minimise button
inline constexpr float kDragMinWidth = 24.0f;  // a region this narrow or less is left out
inline constexpr float kIconSize = 24.0f;      // the icon as drawn
inline constexpr float kIconCellWidth = 36.0f;
inline constexpr float kIconCellHeight = 30.0f;
inline constexpr float kIconUvInset = 1.0f / 16.0f;  // the outer sixteenth is cropped
inline constexpr float kGlyphStroke = 1.25f;
inline constexpr float kTitleSize = 12.5f;
inline constexpr float kTitleMinSize = 9.0f;
inline constexpr float kTitleSizeStep = 0.5f;

// Colours of the bar.
inline constexpr foundation::Rgba kBarFill{255, 255, 255, 255};
inline constexpr foundation::Rgba kBarHairline{226, 232, 240, 255};
inline constexpr foundation::Rgba kCaptionHoverFill{241, 245, 249, 255};  // also the menu buttons
inline constexpr foundation::Rgba kCloseHoverFill{239, 68, 68, 255};
inline constexpr foundation::Rgba kGlyphColour{100, 116, 139, 255};  // also the clean title
inline constexpr foundation::Rgba kCloseHoverGlyph{255, 255, 255, 255};
inline constexpr foundation::Rgba kDirtyTitleColour{30, 41, 59, 255};

// The bar's parts, in the coordinates of the bar rectangle given.
struct TitleBarLayout {
    foundation::Rect minimise;
    foundation::Rect maximise;  // maximise, or restore while maximised
    foundation::Rect close;
    float cluster_width = 0.0f;  // the icon and menu strip's share, from the bar's left
    // From the menu strip's end to the minimise button, over the bar's
    // height; absent when 24 or narrower.
    std::optional<foundation::Rect> drag;
};

// The layout for the bar `bar` whose menu strip ended at x = `strip_end`.
[[nodiscard]] TitleBarLayout title_bar_layout(const foundation::Rect& bar, float strip_end);

enum class CaptionGlyph : std::uint8_t { Minimise, Maximise, Restore, Close };

// A glyph as up to two lines and up to two squares around a button's centre:
// the minimise bar, the maximise square, the restore glyph's back square
// then its front square (filled with the button's background, grown by 0.5,
// before it is outlined), the close cross.
struct GlyphShape {
    struct Line {
        float x0, y0, x1, y1;
    };
    Line lines[2]{};
    int line_count = 0;
    foundation::Rect squares[2];
    int square_count = 0;
};
[[nodiscard]] GlyphShape caption_glyph(CaptionGlyph glyph, float cx, float cy);

// The icon's pixel size at `content_scale` pixels per point: 24 × scale up to
// 32 takes 32, up to 48 takes 48, up to 64 takes 64, else 128.
[[nodiscard]] std::uint32_t title_icon_px(float content_scale);

// The project title's text size and width once fitted into `room`.
struct TitleFit {
    float size = kTitleSize;
    float width = 0.0f;
    int layouts = 0;
};

// Lays the title out at 12.5 with `measure(size) → width`, lowering the size
// by 0.5 while it is wider than `room` and above 9: at most eight layouts.
template <typename Measure>
[[nodiscard]] TitleFit fit_title(Measure&& measure, float room) {
    TitleFit fit;
    fit.width = measure(fit.size);
    fit.layouts = 1;
    while (fit.width > room && fit.size > kTitleMinSize) {
        fit.size -= kTitleSizeStep;
        fit.width = measure(fit.size);
        ++fit.layouts;
    }
    return fit;
}

// The title's centre x: the middle of the bar, kept so that a title of
// `width` stays inside the region where it fits, and starts at its left edge
// where it does not.
[[nodiscard]] float title_centre_x(const foundation::Rect& bar, const foundation::Rect& region,
                                   float width);

// The title as shown: the name, and " •" while dirty.
[[nodiscard]] std::string title_text(std::string_view name, bool dirty);

}  // namespace velmora::shell

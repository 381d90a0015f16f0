#pragma once

#include <cstdint>

#include <imgui.h>

#include "velmora/foundation/rgba.hpp"

namespace velmora::foundation {

// How a widget looks in one interaction state.
struct WidgetVisuals {
    Rgba bg_fill;
    Rgba bg_stroke;  // the outline
    Rgba fg_stroke;  // text and icons
    float rounding = 0.0f;

    friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

// ImGui's light style, for the values the editor's own style leaves alone.
inline constexpr Rgba kLightStyleBorder{0, 0, 0, 77};
inline constexpr Rgba kLightStyleText{0, 0, 0, 255};

// The editor's light style. Values not named by the design keep ImGui's light
// style (its frames have no rounding, its border is black at 30 %).
struct Theme {
    Rgba text{30, 41, 59};
    WidgetVisuals noninteractive{{255, 255, 255}, {226, 232, 240}, {100, 116, 139}};
    WidgetVisuals inactive{{241, 245, 249}, {226, 232, 240}, {30, 41, 59}};
    WidgetVisuals hovered{{224, 234, 255}, kLightStyleBorder, {30, 41, 59}};
    WidgetVisuals active{{191, 219, 254}, kLightStyleBorder, {30, 41, 59}};
    WidgetVisuals open{{255, 255, 255}, kLightStyleBorder, kLightStyleText};
    Rgba window_stroke{226, 232, 240};
    Rgba window_fill{255, 255, 255};
    Rgba panel_fill{255, 255, 255};
    Rgba selection_bg{219, 39, 119, 40};
    Rgba selection_stroke{219, 39, 119};
    Rgba hyperlink{59, 130, 246};
    Rgba faint_bg{241, 245, 249};
    Rgba extreme_bg{248, 250, 252};     // text fields
    Rgba modal_backdrop{0, 0, 0, 100};  // dims the window behind a modal
    Rgba warning{217, 119, 6};
    Rgba error{239, 68, 68};
    float stroke_width = 1.0f;
    float window_padding = 2.0f;
    float modal_padding = 8.0f;  // a modal dialog's inner margin, around its content
    float click_travel = 8.0f;   // the farthest a press may travel and still click

    // Phone roles, wherever phones are coloured by role.
    Rgba role_pre{219, 39, 119};
    Rgba role_anchor{5, 150, 105};
    Rgba role_tail{37, 99, 235};
    Rgba role_breath{71, 85, 105};
    Rgba muted{100, 116, 139};  // secondary text

    // The render strip's fills, while a run is active (and its moving band)
    // and after it ended. Unlike every other colour here these two are
    // premultiplied: draw them through unpremultiplied().
    Rgba progress_active_premul{21, 46, 86, 89};
    Rgba progress_done_premul{2, 53, 37, 89};

    friend bool operator==(const Theme&, const Theme&) = default;
};

// The colours text is drawn in, by what the text is for.
enum class TextTone : std::uint8_t {
    Weak,     // dimmed, secondary: `Theme::muted`
    Strong,   // emphasised: `Theme::text`
    Warning,  // attention: `Theme::warning`
    Error,    // failure: `Theme::error`
};

// The theme's colour for `tone`.
[[nodiscard]] Rgba text_colour(const Theme& theme, TextTone tone);

// Installs the theme over ImGui's light style: colours, window padding and the
// click travel (ImGui's drag threshold), all unscaled.
void apply_theme(const Theme& theme, ImGuiStyle& style, ImGuiIO& io);

// Text fields draw on the theme's extreme background while this lives. ImGui
// shares the colour with check boxes, so fields push it around themselves.
class TextFieldColours {
  public:
    explicit TextFieldColours(const Theme& theme);
    ~TextFieldColours();
    TextFieldColours(const TextFieldColours&) = delete;
    TextFieldColours& operator=(const TextFieldColours&) = delete;

  private:
    const void* previous_window_ = nullptr;
};

}  // namespace velmora::foundation

#pragma once

// The PHONES lane of Plan and Pitch mode: the active voice's timed phones as
// cells on the grid's time axis, and their labels stacked on levels so that
// short neighbours do not collide.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::piano_roll {

// The header and its legend of the four role colours.
inline constexpr std::string_view kPhonesHeader = "PHONES";
inline constexpr float kPhonesHeaderInset = 8.0f;  // right of the panel's left edge
inline constexpr float kPhonesHeaderRise = 6.0f;   // above the lanes middle
inline constexpr float kPhonesHeaderSize = 10.0f;
inline constexpr float kLegendSquare = 8.0f;
inline constexpr float kLegendSpacing = 11.0f;
inline constexpr float kLegendTop = 7.0f;  // below the lanes middle
inline constexpr float kLegendBottom = 13.0f;
inline constexpr float kLegendRounding = 1.0f;
// An empty list.
inline constexpr std::string_view kNoPhones = "no phones — add lyrics";
inline constexpr float kNoPhonesInset = 12.0f;  // right of the grid's left edge
inline constexpr float kNoPhonesSize = 11.0f;
inline constexpr foundation::Rgba kNoPhonesColour{148, 163, 184};

// The cell band: from 22 below the grid to 16 above the panel bottom.
inline constexpr float kCellBandTop = 22.0f;
inline constexpr float kCellBandBottom = 16.0f;
inline constexpr float kCellCull = 8.0f;  // cells this far outside the grid still count
inline constexpr float kNarrowCell = 18.0f;

// Labels.
inline constexpr float kLabelDrawSize = 9.0f;
inline constexpr float kLevelStep = 12.0f;
inline constexpr foundation::Rgba kCalloutFill{255, 255, 255, 230};
inline constexpr float kCalloutRounding = 3.0f;

// "br", "pau", "sil" or the breath role.
[[nodiscard]] bool is_rest(const sinsy::PhoneEvent& e);
// The role's colour, opaque.
[[nodiscard]] foundation::Rgba role_colour(language::PhoneRole role,
                                           const foundation::Theme& theme);

// How many events from the front are drawn: the trailing "pau" and "sil"
// fillers are left out, unless every event is one.
[[nodiscard]] std::size_t drawn_phone_count(std::span<const sinsy::PhoneEvent> events);

// One drawn phone.
struct CellGeom {
    std::string_view text;
    float x0 = 0.0f;
    float x1 = 0.0f;  // at least x0 + 1
    bool rest = false;
    bool sounding = false;  // under the playhead, playing or not
    language::PhoneRole role = language::PhoneRole::Pre;
};

// The cell of an event whose start and end lie at `x0` and `x1e`, or none
// when it lies beyond 8 points outside the grid.
[[nodiscard]] std::optional<CellGeom> phone_cell(const sinsy::PhoneEvent& e, float x0, float x1e,
                                                 bool sounding, const foundation::Rect& grid);

// How one cell is painted: its rectangle filled and outlined inside with
// one radius, and the line at its start.
struct CellPaint {
    foundation::Rect rect;
    foundation::Rgba fill;
    float rounding = 0.0f;
    foundation::Rgba outline;
    float outline_width = 0.0f;
    float line_x = 0.0f;
    foundation::Rgba line_colour;
    float line_width = 0.0f;
};

// `band_top` and `band_bottom` are the cell band's; the start line runs
// from the grid bottom to the panel bottom, one point inside each.
[[nodiscard]] CellPaint cell_paint(const CellGeom& cell, const foundation::Rect& grid,
                                   float band_top, float band_bottom, foundation::Rgba role);

// One placed label.
struct LabelPlace {
    std::string_view text;
    foundation::Rgba color;
    float x = 0.0f;  // left edge of its box
    float w = 0.0f;  // width of its box
    std::int32_t level = 0;
    bool callout = false;  // it does not fit its cell and gets a white box
};

// The visible width of a cell: its part within the grid, never negative.
[[nodiscard]] float label_visible_width(const CellGeom& cell, const foundation::Rect& grid);
// Whether the cell gets a label: rests narrower than 12 points do not.
[[nodiscard]] bool label_shown(const CellGeom& cell, float visible_width);
// The size the label is measured at: 11.5, 10 or 8.5 by visible width.
[[nodiscard]] float label_measure_size(float visible_width);

// The levels of one frame's labels, tried in the order 0, 1, −1 … 5, −5.
class LabelLevels {
  public:
    // The level for a box from `x` of width `w`, which it then holds.
    [[nodiscard]] std::int32_t take(float x, float w);

  private:
    static constexpr std::size_t kTried = 11;
    std::array<float, kTried> right_{};
    std::array<bool, kTried> used_{};
    std::int32_t highest_ = 0;
    bool any_ = false;
};

// The label of a shown cell whose text measures `tw` at the measuring size.
[[nodiscard]] LabelPlace place_label(const CellGeom& cell, float visible_width, float tw,
                                     const foundation::Rect& grid, foundation::Rgba colour,
                                     LabelLevels& levels);

// The top of a label `h` high on its level, kept within the lane.
[[nodiscard]] float label_top(float band_middle, std::int32_t level, float h, float grid_bottom,
                              float panel_bottom);

}  // namespace velmora::piano_roll

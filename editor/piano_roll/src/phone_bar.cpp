/*
 * Computes the look of the phone lane without drawing it. phone_cell turns an event into a cell,
 * cell_paint gives that cell its rectangle and colours, and place_label decides where its text
 * goes. The one piece of state is LabelLevels: a single instance must see a frame's labels in
 * turn, as it gives each a row according to those placed before. label_top then turns the row into
 * a height.
 */
#include "velmora/piano_roll/phone_bar.hpp"

#include <algorithm>

namespace velmora::piano_roll {

namespace {

using foundation::Rect;
using foundation::Rgba;
using language::PhoneRole;

constexpr float kRestMinLabel = 12.0f;
constexpr float kLevelGap = 3.0f;

Rgba with_alpha(Rgba c, std::uint8_t a) {
    c.a = a;
    return c;
}

// Only silence owned by a gap counts; a "pau" owned by anything else stays in the lane.
bool is_trailing_filler(const sinsy::PhoneEvent& e) {
    return e.owner_kind == language::PhoneOwnerKind::Gap && (e.phone == "pau" || e.phone == "sil");
}

}  // namespace

bool is_rest(const sinsy::PhoneEvent& e) {
    // Either the phone's name or its role is enough, so a "br" with another role is still a rest.
    return e.phone == "br" || e.phone == "pau" || e.phone == "sil" || e.role == PhoneRole::Breath;
}

Rgba role_colour(PhoneRole role, const foundation::Theme& theme) {
    switch (role) {
        case PhoneRole::Pre:
            return theme.role_pre;
        case PhoneRole::Anchor:
            return theme.role_anchor;
        case PhoneRole::Tail:
            return theme.role_tail;
        case PhoneRole::Breath:
            return theme.role_breath;
    }
    return theme.role_pre;
}

// Trims from the end only: "pau", "a", "pau" with gap-owned silences gives 2. If everything is
// filler the full count is returned, so the lane is not left blank.
std::size_t drawn_phone_count(std::span<const sinsy::PhoneEvent> events) {
    std::size_t n = events.size();
    while (n > 0 && is_trailing_filler(events[n - 1])) {
        --n;
    }
    return n == 0 ? events.size() : n;
}

std::optional<CellGeom> phone_cell(const sinsy::PhoneEvent& e, float x0, float x1e, bool sounding,
                                   const Rect& grid) {
    // Cells just outside the grid survive by the margin kCellCull, so cell_paint has to cope with
    // cells that do not touch the grid.
    if (x0 > grid.max.x + kCellCull || x1e < grid.min.x - kCellCull) {
        return std::nullopt;
    }
    return CellGeom{e.phone, x0, std::max(x1e, x0 + 1.0f), is_rest(e), sounding, e.role};
}

CellPaint cell_paint(const CellGeom& cell, const Rect& grid, float band_top, float band_bottom,
                     Rgba role) {
    const float a = std::max(cell.x0, grid.min.x);
    const float b = std::min(cell.x1, grid.max.x);
    // For a cell in the cull margin the cut ends cross over. With a grid from 100 and a cell 90 to
    // 95, a is 100 and b is 95; ordering them gives lo 95 and w 5 instead of a negative width.
    const float lo = std::min(a, b);
    const float w = std::max(a, b) - lo;
    const bool narrow = !cell.rest && w < kNarrowCell;
    const float used = cell.rest ? std::max(w, 1.0f) : std::max(w, 3.0f);
    float left = lo;
    // Widening a sliver can push it past the right edge, so it slides left. With the edge at 500,
    // lo 499 and w 1, a phone uses 3 and starts at 497.
    if (left + used > grid.max.x) {
        left = std::max(grid.max.x - used, grid.min.x);
    }
    CellPaint p;
    p.rect = Rect{ImVec2(left, band_top), ImVec2(left + used, band_bottom)};
    if (cell.rest) {
        p.fill = with_alpha(role, 28);
        p.rounding = 4.0f;
    } else if (cell.sounding) {
        p.fill = with_alpha(role, 120);
        p.rounding = w < kNarrowCell ? 2.0f : 4.0f;
    } else if (w < kNarrowCell) {
        p.fill = with_alpha(role, 80);
        p.rounding = 2.0f;
    } else {
        p.fill = with_alpha(role, 55);
        p.rounding = 4.0f;
    }
    p.outline = cell.sounding ? with_alpha(role, 255) : with_alpha(role, 200);
    p.outline_width = cell.sounding ? 2.0f : 1.2f;
    // The line marks the cell's true start, held to the grid's right edge and at most two points
    // left of the grid.
    p.line_x = std::min(grid.max.x, std::max(grid.min.x - 2.0f, cell.x0));
    p.line_colour = with_alpha(role, 160);
    p.line_width = narrow || cell.role == PhoneRole::Pre ? 1.5f : 0.9f;
    return p;
}

float label_visible_width(const CellGeom& cell, const Rect& grid) {
    return std::max(0.0f, std::min(cell.x1, grid.max.x) - std::max(cell.x0, grid.min.x));
}

bool label_shown(const CellGeom& cell, float visible_width) {
    return !(cell.rest && visible_width < kRestMinLabel);
}

float label_measure_size(float visible_width) {
    if (visible_width >= 28.0f) {
        return 11.5f;
    }
    return visible_width >= 16.0f ? 10.0f : 8.5f;
}

// Takes the free level nearest the middle. A level is free if unused or if its last label ends at
// least kLevelGap before x. Labels at 0, 10 and 24 with widths 20, 20 and 10 get levels 0, 1 and
// 0: the second would overlap the first, while the third starts past 20 + 3. Only the right end is
// kept for a level, so labels should arrive from left to right.
std::int32_t LabelLevels::take(float x, float w) {
    static constexpr std::array<std::int32_t, kTried> kOrder{0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5};
    std::int32_t level = 0;
    bool found = false;
    for (const std::int32_t l : kOrder) {
        const auto slot = static_cast<std::size_t>(std::int64_t{l} + 5);
        if (!used_[slot] || right_[slot] <= x - kLevelGap) {
            level = l;
            found = true;
            break;
        }
    }
    if (!found) {
        // With all eleven levels taken, labels stack beyond them: the first gets 6, the next 7.
        level = highest_ + 1;
    }
    // Levels past 5 have no slot and are remembered only through highest_; the offset 5 maps -5 to
    // 5 onto slots 0 to 10.
    if (level >= -5 && level <= 5) {
        const auto slot = static_cast<std::size_t>(std::int64_t{level} + 5);
        right_[slot] = used_[slot] ? std::max(right_[slot], x + w) : x + w;
        used_[slot] = true;
    }
    highest_ = any_ ? std::max(highest_, level) : level;
    any_ = true;
    return level;
}

LabelPlace place_label(const CellGeom& cell, float visible_width, float tw, const Rect& grid,
                       Rgba colour, LabelLevels& levels) {
    // A phone's label becomes a callout when its cell is narrow or the text would leave less than
    // two points to spare. Rests never do.
    const bool callout = !cell.rest && (visible_width < kNarrowCell || tw > visible_width - 2.0f);
    const float box = callout ? tw + 8.0f : tw + 2.0f;
    // Centred on the cell, then kept in the grid. The inner max matters when the box is wider than
    // the grid, because std::clamp needs its upper limit not to be below the lower.
    const float x = std::clamp((cell.x0 + cell.x1) * 0.5f - box * 0.5f, grid.min.x,
                               std::max(grid.max.x - box, grid.min.x));
    return LabelPlace{cell.text, colour, x, box, levels.take(x, box), callout};
}

float label_top(float band_middle, std::int32_t level, float h, float grid_bottom,
                float panel_bottom) {
    // Positive levels go down the screen and negative ones up.
    const float y = band_middle + kLevelStep * static_cast<float>(level) - h * 0.5f;
    // The lower limit is applied first and the upper one last, so in a lane too short for both,
    // the label stays below the grid.
    return std::max(std::min(y, panel_bottom - h - 1.0f), grid_bottom + 1.0f);
}

}  // namespace velmora::piano_roll

/*
 * Works out what the action bar shows, as plain values, and carries out its timing resets on the
 * score. The width tier, where 0 is the widest and 2 the narrowest, drives the cluster widths, the
 * left items and what moves to the overflow menu, so these functions must be given the same tier
 * in a frame. The editor mode then adds or drops items. The reset functions alone write to the
 * document; the matching can_reset functions tell beforehand whether there is anything to undo.
 */
#include "velmora/main_window/action_bar.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace velmora::main_window {

using foundation::EditorMode;

ActionBarSplit action_bar_split(const foundation::Rect& r, std::uint8_t tier) {
    // The project cluster is served first and shrinks only when the whole bar is narrower than it;
    // a negative bar width counts as 0.
    const float width = std::min(project_cluster_width(tier), std::max(r.width(), 0.0f));
    const float x0 = r.max.x - width;
    ActionBarSplit s;
    s.project = foundation::Rect{ImVec2(x0, r.min.y), ImVec2(r.max.x, r.max.y)};
    // Held at the bar's left edge, so a bar too narrow for both clusters gives an empty left
    // rectangle, not an inverted one.
    s.left = foundation::Rect{r.min, ImVec2(std::max(x0 - kClusterGap, r.min.x), r.max.y)};
    return s;
}

float project_cluster_width(std::uint8_t tier) {
    return tier == 0 ? kProjectClusterWide : kProjectClusterNarrow;
}

float bake_width(std::uint8_t tier) {
    return tier == 0 ? kBakeWideWidth : kIconButtonWidth;
}

std::vector<LeftItem> left_cluster_items(EditorMode mode, std::uint8_t tier) {
    std::vector<LeftItem> items{LeftItem::Play, LeftItem::Stop, LeftItem::Time, LeftItem::Tempo,
                                LeftItem::ModeSelector};
    if (mode == EditorMode::Pitch) {
        items.push_back(LeftItem::Seed);
    }
    if (mode == EditorMode::Plan) {
        items.push_back(tier == 2 ? LeftItem::CurrentTool : LeftItem::Tools);
    }
    // The narrower tiers end here; overflow_sections turns its timeline section on for the same
    // tiers.
    if (tier != 0) {
        return items;
    }
    if (mode != EditorMode::Pitch) {
        items.push_back(LeftItem::ApplyScope);
    }
    items.push_back(LeftItem::Timeline);
    items.push_back(LeftItem::Settings);
    return items;
}

std::string_view mode_label(EditorMode mode) {
    return foundation::name(mode);
}

float mode_segment_width(EditorMode mode, bool labels) {
    if (!labels) {
        return kModeSegmentIconOnly;
    }
    // The labels are ASCII: one code point per byte.
    return 35.0f + 6.5f * static_cast<float>(mode_label(mode).size());
}

SeedField seed_field(std::uint8_t tier) {
    return tier == 2 ? SeedField{"S ", 72.0f} : SeedField{"Seed ", 104.0f};
}

std::uint32_t playhead_tick_u32(double tick) {
    // NaN fails every ordered comparison, so it needs its own test; converting it to an integer
    // would be undefined.
    if (std::isnan(tick) || tick <= 0.0) {
        return 0;
    }
    constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
    return tick >= kMax ? std::numeric_limits<std::uint32_t>::max()
                        : static_cast<std::uint32_t>(tick);
}

std::string playhead_time_text(double seconds) {
    const double s = std::isnan(seconds) || seconds < 0.0 ? 0.0 : seconds;
    // Rounding comes before the split into fields so that it carries: 59.996 s becomes 6000
    // hundredths and reads 1:00.00, not 0:60.00.
    const double scaled = std::round(s * 100.0);
    // 2^64 is exact in double; anything from there saturates.
    constexpr double kLimit = 18446744073709551616.0;
    const std::uint64_t cs = scaled >= kLimit ? std::numeric_limits<std::uint64_t>::max()
                                              : static_cast<std::uint64_t>(scaled);
    const std::uint64_t minutes =
        std::min<std::uint64_t>(cs / 6000, std::numeric_limits<std::uint32_t>::max());
    return fmt::format("{}:{:02}.{:02}", minutes, (cs / 100) % 60, cs % 100);
}

// The last point at or before the tick wins, which relies on the map ascending by tick: with
// points at 0, 960 and 1920, tick 1000 gives 960. Without such a point the anchor is 0.
std::uint32_t tempo_anchor_tick(std::span<const language::TempoPoint> map, std::uint32_t tick) {
    std::uint32_t anchor = 0;
    for (const language::TempoPoint& p : map) {
        if (p.tick <= tick) {
            anchor = p.tick;
        }
    }
    return anchor;
}

std::string zoom_percent_text(float pixels_per_tick) {
    return fmt::format("{:.0f}%", static_cast<double>(pixels_per_tick) / kZoomUnit * 100.0);
}

OverflowSections overflow_sections(EditorMode mode, std::uint8_t tier) {
    const bool overflow = tier != 0;
    OverflowSections s;
    // Timing mode has the editing section at every tier, Plan mode only where the bar has dropped
    // items.
    s.editing = mode == EditorMode::Timing || (mode == EditorMode::Plan && overflow);
    s.apply_options = s.editing && overflow;
    s.timing_actions = mode == EditorMode::Timing;
    s.timeline = overflow;
    return s;
}

bool can_reset_focused_node(const score::ScoreDocument& doc,
                            const std::optional<sinsy::apply_scope::PhoneTarget>& node) {
    if (!node) {
        return false;
    }
    const score::Note* note = doc.note(node->note_id);
    // The offsets may be fewer than the note's boundaries; an index past their end has no stored
    // offset, so there is nothing to reset.
    if (note == nullptr || node->source_index >= note->timing_boundary_offsets.size()) {
        return false;
    }
    return note->timing_boundary_offsets[node->source_index] != 0;
}

bool reset_focused_node(score::ScoreDocument& doc, const sinsy::apply_scope::PhoneTarget& node) {
    // This check also establishes that the note exists, which the dereference below relies on.
    if (!can_reset_focused_node(doc, node)) {
        return false;
    }
    doc.note(node.note_id)->set_boundary_offset(static_cast<std::size_t>(node.source_index), 0);
    return true;
}

bool can_reset_all_timing(const score::ScoreDocument& doc) {
    return std::ranges::any_of(doc.notes,
                               [](const score::Note& n) { return n.has_timing_edits(); });
}

void reset_all_timing(score::ScoreDocument& doc) {
    for (score::Note& n : doc.notes) {
        n.timing_nudge_ticks = 0;
        n.timing_boundary_offsets.clear();
    }
}

}  // namespace velmora::main_window

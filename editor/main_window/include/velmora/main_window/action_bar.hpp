#pragma once

// The action bar's rules, for its view and its tests: the split into the
// left and project clusters, what the left cluster shows at each width tier,
// the playhead time and tempo anchor, the zoom percentage, the sections of
// the "More actions" menu, the mode segments' widths and the timing resets.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/tools.hpp"
#include "velmora/language/authored.hpp"
#include "velmora/score/document.hpp"
#include "velmora/sinsy/apply_scope.hpp"

namespace velmora::main_window {

// The project cluster's width: 224 on a wide bar (Bake carries a text), else 176.
inline constexpr float kProjectClusterWide = 224.0f;
inline constexpr float kProjectClusterNarrow = 176.0f;
// The gap between the two clusters.
inline constexpr float kClusterGap = 8.0f;
// The child areas' ids.
inline constexpr std::string_view kActionBarLeftId = "action_bar_left";
inline constexpr std::string_view kActionBarProjectId = "action_bar_project";

// Sizes of the bar's controls, in points.
inline constexpr float kBarItemSpacing = 4.0f;   // left and project clusters
inline constexpr float kBarGroupSpacing = 3.0f;  // tools and timeline controls
inline constexpr float kBarGap = 4.0f;           // extra space before a group
inline constexpr float kBarHeight = 28.0f;
inline constexpr float kPlayWidth = 40.0f;
inline constexpr float kStopWidth = 32.0f;
inline constexpr float kTimeSlot = 48.0f;
inline constexpr float kTempoSlot = 64.0f;
inline constexpr float kBakeWideWidth = 80.0f;
inline constexpr float kIconButtonWidth = 32.0f;  // an icon button of the foundation
inline constexpr float kCurrentToolWidth = 106.0f;
inline constexpr float kToolPopupWidth = 176.0f;
inline constexpr float kMorePopupWidth = 252.0f;
inline constexpr float kZoomButtonSize = 28.0f;
inline constexpr float kZoomPctSlot = 34.0f;
inline constexpr float kC4C5Width = 44.0f;
inline constexpr float kQuantizeWidth = 42.0f;
inline constexpr float kOverflowQuantizeWidth = 72.0f;

// The tempo field's range and the seed field's.
inline constexpr double kTempoMin = 40.0;
inline constexpr double kTempoMax = 240.0;
inline constexpr std::uint32_t kSeedMax = 16777215;
// 100 % of the zoom: the piano roll's default pixels per tick.
inline constexpr double kZoomUnit = 0.35;
inline constexpr float kZoomOutFactor = 0.8f;
inline constexpr float kZoomInFactor = 1.25f;

// The two clusters' rectangles in the panel's rectangle `r`.
struct ActionBarSplit {
    foundation::Rect left;
    foundation::Rect project;
};

// The project cluster min(224 at tier 0, else 176; r's width) wide at the
// right end; the left cluster from r's left to 8 points before it (never
// less than empty). Both full height.
[[nodiscard]] ActionBarSplit action_bar_split(const foundation::Rect& r, std::uint8_t tier);

// The project cluster's width and the Bake button's at `tier`.
[[nodiscard]] float project_cluster_width(std::uint8_t tier);
[[nodiscard]] float bake_width(std::uint8_t tier);

// The left cluster's controls, in their order.
enum class LeftItem : std::uint8_t {
    Play,
    Stop,
    Time,
    Tempo,
    ModeSelector,
    Seed,         // Pitch only
    Tools,        // Plan at tiers 0 and 1
    CurrentTool,  // Plan at tier 2
    ApplyScope,   // tier 0, Plan or Timing
    Timeline,     // tier 0
    Settings,     // tier 0
};

// What the left cluster shows in `mode` at `tier`: everything after the
// tools is left out at tiers 1 and 2.
[[nodiscard]] std::vector<LeftItem> left_cluster_items(foundation::EditorMode mode,
                                                       std::uint8_t tier);

// The mode selector shows its labels except at tier 2.
[[nodiscard]] constexpr bool mode_labels_shown(std::uint8_t tier) {
    return tier != 2;
}

// A mode segment's width: 35 + 6.5 per code point of its label, or 32
// without labels.
[[nodiscard]] float mode_segment_width(foundation::EditorMode mode, bool labels);
// "Plan", "Timing", "Pitch".
[[nodiscard]] std::string_view mode_label(foundation::EditorMode mode);
inline constexpr float kModeSegmentIconOnly = 32.0f;
inline constexpr std::array<foundation::EditorMode, 3> kEditorModes{
    foundation::EditorMode::Plan, foundation::EditorMode::Timing, foundation::EditorMode::Pitch};

// The seed field's prefix and slot: "S " in 72 at tier 2, else "Seed " in 104.
struct SeedField {
    std::string_view prefix;
    float width = 0.0f;

    bool operator==(const SeedField&) const = default;
};
[[nodiscard]] SeedField seed_field(std::uint8_t tier);

// The playhead as a tick for the tempo lookup: clamped to 0 … u32 max and
// truncated; not a number gives 0.
[[nodiscard]] std::uint32_t playhead_tick_u32(double tick);

// "m:ss.cc" of `seconds`, rounded to hundredths first so that 59.996 gives
// "1:00.00"; negative or not a number counts as 0; minutes saturate at the
// u32 maximum.
[[nodiscard]] std::string playhead_time_text(double seconds);

// The tick of the last point in map order at or before `tick`, else 0: the
// point a tempo edit at the playhead changes.
[[nodiscard]] std::uint32_t tempo_anchor_tick(std::span<const language::TempoPoint> map,
                                              std::uint32_t tick);

// The zoom as a percentage of 0.35 pixels per tick, no decimals: "100%".
[[nodiscard]] std::string zoom_percent_text(float pixels_per_tick);

// The sections of "More actions" in `mode` at `tier` ("overflow" is tier 1 or 2).
struct OverflowSections {
    bool editing = false;         // Plan with overflow, Timing always
    bool apply_options = false;   // in Editing: the mode's apply options (overflow)
    bool timing_actions = false;  // in Editing: the two timing resets (Timing)
    bool timeline = false;        // overflow
    bool project = true;          // always

    bool operator==(const OverflowSections&) const = default;
};
[[nodiscard]] OverflowSections overflow_sections(foundation::EditorMode mode, std::uint8_t tier);

// "Reset focused timing node" applies: the node is there, its note exists,
// the index lies inside the note's offsets and the offset there is not 0.
[[nodiscard]] bool can_reset_focused_node(
    const score::ScoreDocument& doc, const std::optional<sinsy::apply_scope::PhoneTarget>& node);
// Sets that offset to 0 (trailing zeros dropped); false when it did not apply.
bool reset_focused_node(score::ScoreDocument& doc, const sinsy::apply_scope::PhoneTarget& node);
// "Reset all timing" applies: some note has a nudge or a non-zero offset.
[[nodiscard]] bool can_reset_all_timing(const score::ScoreDocument& doc);
// Every note's nudge to 0 and offsets emptied.
void reset_all_timing(score::ScoreDocument& doc);

}  // namespace velmora::main_window

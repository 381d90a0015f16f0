#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/app_state/plugin_attribute_row.hpp"
#include "velmora/foundation/tools.hpp"
#include "velmora/json/value.hpp"
#include "velmora/plugin/control.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/score/document.hpp"

namespace velmora::inspector {

// The plugin parameter rows as logic: which rows a mode shows, how they
// group, and the values a row shows and stores.

// A row whose control key is not empty and starts with "_" is never drawn
// as a parameter (a post-pitch package without controls has a "_layer" row).
[[nodiscard]] bool is_hidden(const app_state::PluginAttributeRow& row);

// The control applies to the mode: no stages, or one of the mode's stage
// names, compared exactly (Plan and Timing: "plan", "timing", "language",
// "language.plan"; Pitch: "f0", "pitch", "post_pitch").
[[nodiscard]] bool applies_to_mode(const plugin::PluginControl& control,
                                   foundation::EditorMode mode);

// A row's group label: the control's group when present and not empty, else
// the package's name.
[[nodiscard]] std::string_view group_label(const app_state::PluginAttributeRow& row);

// The key of one flat group: ordered by package id (bytes), index, label.
// It views the rows it was made from.
struct FlatGroupKey {
    std::string_view package_id;
    std::uint32_t group_index = 0;
    std::string_view label;

    friend auto operator<=>(const FlatGroupKey&, const FlatGroupKey&) = default;
};

using FlatGroups = std::map<FlatGroupKey, std::vector<const app_state::PluginAttributeRow*>>;

// The visible rows that apply to the mode, in list order within their
// groups; with `skip_post_pitch`, the rows of post-pitch packages are left
// out. The result points into `rows`.
[[nodiscard]] FlatGroups flat_groups(std::span<const app_state::PluginAttributeRow> rows,
                                     foundation::EditorMode mode, bool skip_post_pitch);

// The cast a channel's parameters are read from: `casts[channel]`, or the
// first cast when that index is out of range; none without casts.
[[nodiscard]] const score::VocalCast* parameter_cast(const score::ScoreDocument& document,
                                                     std::uint8_t channel);

// The boolean "showPhoneSplits" row is the phone-split toggle itself, where
// one is given: it shows and changes the view's switch, never the document.
[[nodiscard]] bool is_phone_split_row(const app_state::PluginAttributeRow& row);

// The value a row shows: the stored parameter, else a copy of the control's
// default; the toggle's state for the phone-split row when a toggle is given.
[[nodiscard]] json::Value current_value(const score::ScoreDocument& document, std::uint8_t channel,
                                        const app_state::PluginAttributeRow& row,
                                        const bool* phone_split_toggle);

// Stores a value into `cast_mut(channel).plugin_parameters[package][key]`,
// creating the package's map when missing.
void store_parameter(score::ScoreDocument& document, std::uint8_t channel,
                     const app_state::PluginAttributeRow& row, json::Value value);

// A drag value's number: a JSON integer or float as a double, else 0.0.
[[nodiscard]] double shown_number(const json::Value& value);
// A text field's or a choice's text: a JSON string, else "".
[[nodiscard]] std::string_view shown_text(const json::Value& value);
// An integer control's stored value: NaN gives 0; otherwise the nearest whole
// number, halves away from zero, saturated to the signed 64-bit range.
[[nodiscard]] json::Value store_integer(double value);
// A number control's stored value: the float when finite, else null.
[[nodiscard]] json::Value store_number(double value);

// One frame of an integer control's drag, which shows the stored value: the
// toolkit moved it to `dragged`, and `remainder` is what rounding left over
// in the drag's earlier frames. Their sum, clamped to [min, max] when both
// are given, is stored by `store_integer`; what that rounding leaves over
// (at most a half either way) is the next frame's remainder, so steps below
// one half still add up.
struct IntegerDragStep {
    json::Value stored;
    double remainder = 0.0;
};
[[nodiscard]] IntegerDragStep integer_drag_step(double dragged, double remainder,
                                                std::optional<double> min,
                                                std::optional<double> max);
// A choice's text: the label of the first choice whose value is `value`,
// else `value` itself.
[[nodiscard]] std::string_view choice_label(const plugin::PluginControl& control,
                                            std::string_view value);

// How a number or integer control drags.
struct DragSpec {
    double speed = 1.0;  // per point: `step`, else 1 for integers, 0.01 for numbers
    // Both bounds, only when the control has both and min ≤ max.
    std::optional<double> min;
    std::optional<double> max;

    // min = max: the value is held there (the toolkit would treat that range
    // as unbounded).
    [[nodiscard]] bool held() const { return min && max && *min == *max; }
};

[[nodiscard]] DragSpec drag_spec(const plugin::PluginControl& control);
// The display format of a dragged value: "%.0f" for a whole value, "%.6g"
// otherwise, so that a stored 2.6 shows 2.6.
[[nodiscard]] const char* drag_format(double value);

}  // namespace velmora::inspector

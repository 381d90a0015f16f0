/*
 * Turns plugin attribute rows into what an inspector shows and converts edited numbers back into
 * JSON values, with no drawing of its own. flat_groups drops the rows that do not belong in the
 * current mode and collects the rest by package, index and label. For one row, current_value picks
 * the value to show, drag_spec and drag_format set up a numeric field, integer_drag_step or
 * store_number converts the result, and store_parameter writes it into the score document. No
 * state is kept here, so the fraction left over from an integer drag is passed in and handed back
 * on each call.
 */
#include "velmora/inspector/plugin_parameter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace velmora::inspector {

namespace {

constexpr std::array<std::string_view, 4> kPlanStages{"plan", "timing", "language",
                                                      "language.plan"};
constexpr std::array<std::string_view, 3> kPitchStages{"f0", "pitch", "post_pitch"};

}  // namespace

bool is_hidden(const app_state::PluginAttributeRow& row) {
    return !row.control.key.empty() && row.control.key.front() == '_';
}

// A control that names no stage applies in both sets; otherwise one matching stage is enough.
// Every mode other than Pitch is matched against kPlanStages.
bool applies_to_mode(const plugin::PluginControl& control, foundation::EditorMode mode) {
    if (control.stages.empty()) {
        return true;
    }
    const std::span<const std::string_view> names =
        mode == foundation::EditorMode::Pitch ? std::span<const std::string_view>(kPitchStages)
                                              : std::span<const std::string_view>(kPlanStages);
    return std::ranges::any_of(control.stages, [&](const std::string& stage) {
        return std::ranges::find(names, stage) != names.end();
    });
}

std::string_view group_label(const app_state::PluginAttributeRow& row) {
    if (row.control.group && !row.control.group->empty()) {
        return *row.control.group;
    }
    return row.package_name;
}

// The groups hold pointers into rows, so the rows must outlive the result and stay where they are.
FlatGroups flat_groups(std::span<const app_state::PluginAttributeRow> rows,
                       foundation::EditorMode mode, bool skip_post_pitch) {
    FlatGroups groups;
    for (const app_state::PluginAttributeRow& row : rows) {
        if (is_hidden(row) || (skip_post_pitch && row.post_pitch_package) ||
            !applies_to_mode(row.control, mode)) {
            continue;
        }
        groups[FlatGroupKey{row.package_id, row.control.group_index, group_label(row)}].push_back(
            &row);
    }
    return groups;
}

// A channel past the end reads the first cast: with two casts, channel 5 gives cast 0. Null means
// the document has no casts.
const score::VocalCast* parameter_cast(const score::ScoreDocument& document, std::uint8_t channel) {
    if (document.casts.empty()) {
        return nullptr;
    }
    return channel < document.casts.size() ? &document.casts[channel] : &document.casts.front();
}

bool is_phone_split_row(const app_state::PluginAttributeRow& row) {
    return row.control.key == "showPhoneSplits" &&
           row.control.control_type == plugin::PluginControlType::Boolean;
}

// The view's switch wins over the stored value, which wins over the control's default. The result
// is a copy, so the document may be written while it is held.
json::Value current_value(const score::ScoreDocument& document, std::uint8_t channel,
                          const app_state::PluginAttributeRow& row,
                          const bool* phone_split_toggle) {
    if (phone_split_toggle != nullptr && is_phone_split_row(row)) {
        return json::Value(*phone_split_toggle);
    }
    if (const score::VocalCast* cast = parameter_cast(document, channel)) {
        if (const json::Value* stored = cast->plugin_parameter(row.package_id, row.control.key)) {
            return *stored;
        }
    }
    return row.control.default_value;
}

void store_parameter(score::ScoreDocument& document, std::uint8_t channel,
                     const app_state::PluginAttributeRow& row, json::Value value) {
    document.cast_mut(score::MidiChannel{channel})
        .plugin_parameters[row.package_id][row.control.key] = std::move(value);
}

double shown_number(const json::Value& value) {
    return value.is_number() ? value.as_f64().value_or(0.0) : 0.0;
}

std::string_view shown_text(const json::Value& value) {
    const std::string* text = value.as_string();
    return text != nullptr ? std::string_view(*text) : std::string_view();
}

json::Value store_integer(double value) {
    if (std::isnan(value)) {
        return json::Value(std::int64_t{0});
    }
    const double rounded = std::round(value);  // halves away from zero
    // 2^63 is exact as a double; every double below it converts.
    constexpr double kLimit = 9223372036854775808.0;
    // The cast below is undefined outside the int64 range, so both ends saturate first. Here the
    // test includes equality because 2^63 is one past the maximum, while -2^63 itself still fits.
    if (rounded >= kLimit) {
        return json::Value(std::numeric_limits<std::int64_t>::max());
    }
    if (rounded < -kLimit) {
        return json::Value(std::numeric_limits<std::int64_t>::min());
    }
    return json::Value(static_cast<std::int64_t>(rounded));
}

json::Value store_number(double value) {
    return std::isfinite(value) ? json::Value(value) : json::Value(nullptr);
}

// With dragged 5.3 and remainder 0.4 the total is 5.7, which stores 6 and hands back -0.3 for the
// next call.
IntegerDragStep integer_drag_step(double dragged, double remainder, std::optional<double> min,
                                  std::optional<double> max) {
    double total = dragged + remainder;
    if (min && max) {
        total = std::clamp(total, *min, *max);
    }
    IntegerDragStep step{.stored = store_integer(total)};
    if (std::isfinite(total)) {
        // At a saturated value the difference can be huge; the clamp keeps it to what rounding
        // alone can leave.
        step.remainder = std::clamp(total - shown_number(step.stored), -0.5, 0.5);
    }
    return step;
}

std::string_view choice_label(const plugin::PluginControl& control, std::string_view value) {
    for (const plugin::PluginControlChoice& choice : control.choices) {
        if (choice.value == value) {
            return choice.label;
        }
    }
    return value;
}

DragSpec drag_spec(const plugin::PluginControl& control) {
    DragSpec spec;
    if (control.step) {
        spec.speed = *control.step;
    } else {
        spec.speed = control.control_type == plugin::PluginControlType::Integer ? 1.0 : 0.01;
    }
    // std::clamp needs min <= max, so a reversed, half-open or NaN range is dropped whole and the
    // field is unbounded.
    if (control.min && control.max && *control.min <= *control.max) {
        spec.min = control.min;
        spec.max = control.max;
    }
    return spec;
}

const char* drag_format(double value) {
    return std::isfinite(value) && value == std::trunc(value) ? "%.0f" : "%.6g";
}

}  // namespace velmora::inspector

/*
 * Checks how plugin parameters are chosen, grouped, shown and stored by the inspector. The stages
 * of a control decide in which editor modes its row appears, and flat_groups sorts the remaining
 * rows into ordered groups. The value helpers convert between stored JSON and what a widget shows
 * or returns, including non-finite and out-of-range drags. current_value reads from the cast of a
 * channel, where store_parameter writes, and falls back to the control's default.
 */
#include "velmora/inspector/plugin_parameter.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velmora::inspector {
namespace {

using app_state::PluginAttributeRow;
using foundation::EditorMode;
using plugin::PluginControlType;

// The derived "<id> name" is what the grouping test expects when a row has no usable group label.
// Rows without stages apply to every mode, so the default suits tests that don't care about modes.
PluginAttributeRow row(std::string package, std::string key, std::vector<std::string> stages = {},
                       std::optional<std::string> group = std::nullopt, std::uint32_t index = 0) {
    PluginAttributeRow r;
    r.package_id = std::move(package);
    r.package_name = r.package_id + " name";
    r.control.key = std::move(key);
    r.control.label = r.control.key;
    r.control.stages = std::move(stages);
    r.control.group = std::move(group);
    r.control.group_index = index;
    return r;
}

// Plan and Timing go together: "timing" or "language.plan" alone opens both. "f0" and "post_pitch"
// open Pitch, and an empty list opens everything. An unknown stage next to a known one does no
// harm, but a list with only unknown names matches no mode.
TEST(PluginRows, StagesDecideTheModes) {
    struct Case {
        std::vector<std::string> stages;
        bool plan;
        bool timing;
        bool pitch;
    };
    const Case cases[] = {
        {{"timing"}, true, true, false},
        {{}, true, true, true},
        {{"f0"}, false, false, true},
        {{"language.plan"}, true, true, false},
        {{"post_pitch", "other"}, false, false, true},
        {{"Pitch", "f0 "}, false, false, false},  // compared exactly
    };
    for (const Case& c : cases) {
        const PluginAttributeRow r = row("p", "k", c.stages);
        EXPECT_EQ(applies_to_mode(r.control, EditorMode::Plan), c.plan) << c.stages.size();
        EXPECT_EQ(applies_to_mode(r.control, EditorMode::Timing), c.timing) << c.stages.size();
        EXPECT_EQ(applies_to_mode(r.control, EditorMode::Pitch), c.pitch) << c.stages.size();
    }
    // Only a leading underscore hides a row. The empty key checks that the first character isn't
    // read blindly.
    EXPECT_TRUE(is_hidden(row("p", "_layer")));
    EXPECT_TRUE(is_hidden(row("p", "_x")));
    EXPECT_FALSE(is_hidden(row("p", "")));
    EXPECT_FALSE(is_hidden(row("p", "x_")));
}

TEST(PluginRows, FlatGroupsByPackageIndexAndLabel) {
    {
        const std::vector<PluginAttributeRow> rows{
            row("p", "a", {}, "A", 1), row("p", "b", {}, "A", 0), row("p", "c", {}, "A", 1)};
        // All three rows share package and label, so the index alone splits them. Index 0 comes
        // first although its row is second in the input, and rows of one group keep their input
        // order.
        const FlatGroups groups = flat_groups(rows, EditorMode::Plan, false);
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(groups.begin()->first.group_index, 0u);
        // Groups hold pointers into rows and not copies, so the rows must outlive the groups and
        // must not be reallocated.
        EXPECT_EQ(groups.begin()->second, (std::vector{&rows[1]}));
        EXPECT_EQ(std::next(groups.begin())->second, (std::vector{&rows[0], &rows[2]}));
    }
    {
        // Same index and label, but the packages stay apart and are ordered by id, not by input.
        const std::vector<PluginAttributeRow> rows{row("zeta", "a", {}, "A"),
                                                   row("alpha", "b", {}, "A")};
        const FlatGroups groups = flat_groups(rows, EditorMode::Plan, false);
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(groups.begin()->first.package_id, "alpha");
        EXPECT_EQ(std::next(groups.begin())->first.package_id, "zeta");
    }
    {
        // The label falls back to the package name; hidden, post-pitch (when
        // skipped) and other-mode rows are left out.
        std::vector<PluginAttributeRow> rows{row("p", "a", {}, ""), row("p", "_layer"),
                                             row("q", "b", {"f0"}), row("p", "c", {"plan"})};
        // Row "b" is a Pitch row of a post-pitch package. Plan drops it by its stage; Pitch shows
        // it beside "a", which has no stages, until the last argument asks for post-pitch packages
        // to be skipped.
        rows[2].post_pitch_package = true;
        const FlatGroups plan = flat_groups(rows, EditorMode::Plan, false);
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_EQ(plan.begin()->first.label, "p name");
        // The element type is spelled out because rows is not const here; deduction would give a
        // vector of non-const pointers, which can't be compared with the group.
        EXPECT_EQ(plan.begin()->second,
                  (std::vector<const PluginAttributeRow*>{&rows[0], &rows[3]}));
        EXPECT_EQ(flat_groups(rows, EditorMode::Pitch, false).size(), 2u);
        EXPECT_EQ(flat_groups(rows, EditorMode::Pitch, true).size(), 1u);
    }
}

TEST(PluginValues, Coercion) {
    const auto u = [](std::uint64_t v) { return json::Value(v); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double dragged;
        json::Value stored;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Results from zero up are
    // stored unsigned and negative ones signed, which makes -0.4 an unsigned 0. NaN becomes 0, and
    // values beyond the signed 64-bit range stop at its limits. The literal 9223372036854775807.0
    // is really 2^63 as a double, one above the maximum, so it has to be caught before a cast.
    const Case integers[] = {
        {2.5, u(3)},
        {-2.5, json::Value(std::int64_t{-3})},
        {-0.4, u(0)},
        {nan, u(0)},
        {1e30, u(static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))},
        {-inf, json::Value(std::numeric_limits<std::int64_t>::min())},
        {inf, u(static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))},
        {9223372036854775807.0,
         u(static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))},
        {-9223372036854775808.0, json::Value(std::numeric_limits<std::int64_t>::min())},
    };
    for (const Case& c : integers) {
        const json::Value got = store_integer(c.dragged);
        EXPECT_EQ(got, c.stored) << c.dragged;
        // The kind is compared as well, so that the signed or unsigned storage is checked along
        // with the value.
        EXPECT_EQ(got.kind(), c.stored.kind()) << c.dragged;
    }
    // JSON has no NaN or infinity, so a fractional control stores null for them, unlike the
    // integer case above.
    EXPECT_TRUE(store_number(nan).is_null());
    EXPECT_TRUE(store_number(-inf).is_null());
    EXPECT_EQ(store_number(0.35), json::Value(0.35));

    EXPECT_EQ(shown_number(json::Value(2.6)), 2.6);
    EXPECT_EQ(shown_number(json::Value(std::int64_t{-4})), -4.0);
    // Text and booleans are not converted: the string "7" shows as 0, not 7.
    EXPECT_EQ(shown_number(json::Value("7")), 0.0);
    EXPECT_EQ(shown_number(json::Value(true)), 0.0);
    // Whole values are shown without decimals, others with up to six significant digits.
    EXPECT_STREQ(drag_format(2.6), "%.6g");
    EXPECT_STREQ(drag_format(3.0), "%.0f");
    EXPECT_EQ(shown_text(json::Value(std::uint64_t{7})), "");
    EXPECT_EQ(shown_text(json::Value("x")), "x");

    plugin::PluginControl choice;
    // The value "a" occurs twice and the first label wins. A stored value without a matching
    // choice is shown as it is.
    choice.choices = {{"a", "Alpha"}, {"b", "Beta"}, {"a", "Again"}};
    EXPECT_EQ(choice_label(choice, "a"), "Alpha");
    EXPECT_EQ(choice_label(choice, "xx"), "xx");
}

// The step sets the drag speed when there is one; otherwise it is 0.01 for Number and 1 for
// Integer. A range applies only if both ends are given and in order, so min 3 with max 1 leaves
// the control unbounded but keeps its step of 5. Equal ends make a valid range of one value, which
// is reported as held.
TEST(PluginValues, DragSpeedsAndRanges) {
    struct Case {
        const char* name;
        PluginControlType type;
        std::optional<double> min;
        std::optional<double> max;
        std::optional<double> step;
        double speed;
        bool bounded;
        bool held;
    };
    const Case cases[] = {
        {"min 0 and no max", PluginControlType::Number, 0.0, std::nullopt, std::nullopt, 0.01,
         false, false},
        {"min = max = 5", PluginControlType::Integer, 5.0, 5.0, std::nullopt, 1.0, true, true},
        {"min 3 > max 1", PluginControlType::Integer, 3.0, 1.0, 5.0, 5.0, false, false},
        {"0 to 10", PluginControlType::Number, 0.0, 10.0, 0.5, 0.5, true, false},
    };
    for (const Case& c : cases) {
        plugin::PluginControl control;
        control.control_type = c.type;
        control.min = c.min;
        control.max = c.max;
        control.step = c.step;
        const DragSpec spec = drag_spec(control);
        EXPECT_EQ(spec.speed, c.speed) << c.name;
        EXPECT_EQ(spec.min.has_value() && spec.max.has_value(), c.bounded) << c.name;
        EXPECT_EQ(spec.held(), c.held) << c.name;
    }
}

// Sets out the order of precedence: the phone-split toggle first, then the value stored on the
// channel's cast, then the control's default.
TEST(PluginValues, CurrentValueAndStore) {
    score::ScoreDocument doc;
    PluginAttributeRow split = row("lang", "showPhoneSplits");
    split.control.control_type = PluginControlType::Boolean;
    split.control.default_value = json::Value(true);
    // The default until something is stored.
    EXPECT_EQ(current_value(doc, 2, split, nullptr), json::Value(true));
    // The value is filed under package id and then key in the cast of channel 2. Storing false
    // over a default of true shows that a stored value wins even when it is false.
    store_parameter(doc, 2, split, json::Value(false));
    EXPECT_EQ(doc.casts[2].plugin_parameters.at("lang").at("showPhoneSplits"), json::Value(false));
    EXPECT_EQ(current_value(doc, 2, split, nullptr), json::Value(false));
    // The toggle wins for the phone-split row.
    const bool toggle = true;
    // The toggle is true while false is stored, so the result can only come from the toggle.
    EXPECT_EQ(current_value(doc, 2, split, &toggle), json::Value(true));
    // Not for another key, nor for a non-boolean control of that key.
    PluginAttributeRow other = row("lang", "other");
    other.control.default_value = json::Value(std::uint64_t{4});
    EXPECT_EQ(current_value(doc, 2, other, &toggle), json::Value(std::uint64_t{4}));
    // The copy keeps the key and the package but is no longer boolean, so the toggle is ignored
    // and the stored false comes back.
    PluginAttributeRow text_split = split;
    text_split.control.control_type = PluginControlType::String;
    EXPECT_EQ(current_value(doc, 2, text_split, &toggle), json::Value(false));
    // A channel out of range reads the first cast.
    doc.casts.resize(2);
    // "first" differs from the default 4, so the check proves that channel 9 really read the first
    // cast and didn't just fall through to the default.
    doc.casts[0].plugin_parameters["lang"]["other"] = json::Value("first");
    EXPECT_EQ(current_value(doc, 9, other, nullptr), json::Value("first"));
}

}  // namespace
}  // namespace velmora::inspector

/*
 * Checks which presets are valid against a catalogue of packages and their controls, and how such
 * a catalogue is filled. One hand-made catalogue serves a table of presets, each passed to
 * validate, which returns its first failure, with layers judged before parameters. A package the
 * catalogue does not know accepts any parameter, while a known one must have the control and a
 * value that suits it. That makes the difference between an absent package and an empty one
 * matter, and the insertion tests at the end pin it down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "velmora/f0fxp/catalog.hpp"
#include "velmora/f0fxp/preset.hpp"

namespace velmora::f0fxp {
namespace {

using plugin::PluginControl;
using plugin::PluginControlType;

// Bounds and choices that are left out stay empty, which means no limit for a number but no
// acceptable value for a choice.
PluginControl control(std::string key, PluginControlType type, std::optional<double> min = {},
                      std::optional<double> max = {},
                      std::vector<plugin::PluginControlChoice> choices = {}) {
    PluginControl c;
    c.key = std::move(key);
    c.control_type = type;
    c.min = min;
    c.max = max;
    c.choices = std::move(choices);
    return c;
}

// Package "fx" with one control of each kind, "bare" with none, " spaced" (the
// leading space included) with a boolean.
F0FxCatalog catalog() {
    F0FxCatalog c;
    c.insert_control("fx", control("on", PluginControlType::Boolean));
    c.insert_control("fx", control("count", PluginControlType::Integer, 0, 10));
    c.insert_control("fx", control("amount", PluginControlType::Number, 0, 10));
    // Without bounds a number still has to be finite, as the infinite case in the table shows.
    c.insert_control("fx", control("free", PluginControlType::Number));
    c.insert_control("fx", control("name", PluginControlType::String));
    c.insert_control("fx", control("shape", PluginControlType::Choice, {}, {},
                                   {{"sine", "Sine"}, {"tri", "Triangle"}}));
    c.insert_control("fx", control("empty_choice", PluginControlType::Choice));
    // Known but without controls, so each parameter given for it is refused. Leaving the package
    // out would let them all pass.
    c.insert_package("bare");
    c.insert_control(" spaced", control("on", PluginControlType::Boolean));
    return c;
}

// Adds the matching layer as well, so that a failure comes from the key or the value and not from
// a missing layer.
F0FxPreset with_value(std::string key, json::Value value) {
    F0FxPreset p;
    p.layers = {{"fx", true}};
    p.parameters["fx"][std::move(key)] = std::move(value);
    return p;
}

using E = F0FxPresetError;

TEST(F0FxValidation, FirstFailureInCheckingOrder) {
    F0FxPreset trailing_space;
    // The schema is compared exactly, with no trimming and no folding of case, unlike the package
    // ids below.
    trailing_space.schema = "velmora.f0fxp/v1 ";
    F0FxPreset capitals;
    capitals.schema = "VELMORA.F0FXP/V1";
    F0FxPreset leading_space_twice;
    // Ids are compared trimmed, so these two are the same package, and the error names the trimmed
    // "fx".
    leading_space_twice.layers = {{"fx", true}, {" fx", false}};
    F0FxPreset all_space;
    all_space.layers = {{"   ", true}};
    // Carries three faults: an unknown control, parameters for a package that is no layer, and a
    // layer whose id is one ideographic space. The expected answer is the empty id, which shows
    // that layers come first and that trimming covers white space beyond ASCII.
    F0FxPreset layer_before_parameter = with_value("nope", 1);
    layer_before_parameter.parameters["aaa"]["x"] = 1;  // sorts first, not a layer
    layer_before_parameter.layers.push_back({"\u3000", true});
    F0FxPreset without_layer = with_value("on", true);
    without_layer.parameters["other"]["x"] = 1;
    F0FxPreset no_layers;
    // Creates an empty map for "fx". That alone is refused when there is no such layer, even with
    // no parameter in it.
    no_layers.parameters["fx"];
    F0FxPreset spaced_key;  // layer "fx", parameters under " fx": searched untrimmed
    spaced_key.layers = {{"fx", true}};
    // The key is trimmed to find its layer but not to search the catalogue. There " fx" is
    // unknown, so "anything" passes although "fx" itself has controls.
    spaced_key.parameters[" fx"]["anything"] = nullptr;
    F0FxPreset spaced_known;  // layer " spaced" trims to "spaced"; the key matches untrimmed
    spaced_known.layers = {{"spaced", true}};
    // The same rule with the opposite result: the catalogue does hold " spaced", so its boolean
    // control is found and the 1 is refused.
    spaced_known.parameters[" spaced"]["on"] = 1;
    F0FxPreset unknown_package;
    unknown_package.layers = {{"other", true}};
    unknown_package.parameters["other"]["x"] = json::Array{nullptr, json::Object{}};
    F0FxPreset bare;
    bare.layers = {{"bare", true}};
    // Both keys are unknown; the error names "a", and "b" is never reported.
    bare.parameters["bare"]["a"] = true;
    bare.parameters["bare"]["b"] = true;

    // An empty error means the preset must pass. Bounds are inclusive: for 0 to 10, both ends pass
    // while 11 and -1 fail. An integer control refuses 3.0, but a number control takes 3 as well
    // as 3.0. A choice is matched by its value in the exact case, so "tri" passes while "Tri" and
    // the label "Triangle" do not.
    const struct {
        const char* label;
        F0FxPreset preset;
        std::optional<E> error;
    } cases[] = {
        {"schema with a trailing space", trailing_space, E::Schema{"velmora.f0fxp/v1 "}},
        {"schema in capitals", capitals, E::Schema{"VELMORA.F0FXP/V1"}},
        {"ids differing by a leading space", leading_space_twice, E::DuplicatePackage{"fx"}},
        {"all-space id", all_space, E::EmptyPackage{}},
        {"layer fault before parameter fault", layer_before_parameter, E::EmptyPackage{}},
        {"parameters without layer", without_layer, E::ParametersWithoutLayer{"other"}},
        {"no layers at all", no_layers, E::ParametersWithoutLayer{"fx"}},
        {"spaced key passes, not in catalogue", spaced_key, std::nullopt},
        {"spaced key found untrimmed", spaced_known, E::InvalidValue{" spaced", "on"}},
        {"unknown package accepts anything", unknown_package, std::nullopt},
        {"package without controls", bare, E::UnknownParameter{"bare", "a"}},
        {"unknown key of a known package", with_value("nope", 1),
         E::UnknownParameter{"fx", "nope"}},
        {"boolean", with_value("on", false), std::nullopt},
        {"boolean given 1", with_value("on", 1), E::InvalidValue{"fx", "on"}},
        {"integer 0", with_value("count", 0), std::nullopt},
        {"integer 10", with_value("count", 10), std::nullopt},
        {"integer 7", with_value("count", 7), std::nullopt},
        {"integer 11", with_value("count", 11), E::InvalidValue{"fx", "count"}},
        {"integer -1", with_value("count", -1), E::InvalidValue{"fx", "count"}},
        {"integer given 3.0", with_value("count", 3.0), E::InvalidValue{"fx", "count"}},
        {"number 3.0", with_value("amount", 3.0), std::nullopt},
        {"number 3", with_value("amount", 3), std::nullopt},
        {"number 10", with_value("amount", 10), std::nullopt},
        {"number 10.5", with_value("amount", 10.5), E::InvalidValue{"fx", "amount"}},
        {"unbounded number, infinite", with_value("free", HUGE_VAL), E::InvalidValue{"fx", "free"}},
        {"number given null", with_value("free", nullptr), E::InvalidValue{"fx", "free"}},
        {"string", with_value("name", ""), std::nullopt},
        {"string given an array", with_value("name", json::Array{}), E::InvalidValue{"fx", "name"}},
        {"choice value", with_value("shape", "tri"), std::nullopt},
        {"choice in another case", with_value("shape", "Tri"), E::InvalidValue{"fx", "shape"}},
        {"choice label", with_value("shape", "Triangle"), E::InvalidValue{"fx", "shape"}},
        {"choice without choices", with_value("empty_choice", ""),
         E::InvalidValue{"fx", "empty_choice"}},
        {"choice given an object", with_value("shape", json::Object{}),
         E::InvalidValue{"fx", "shape"}},
    };
    const F0FxCatalog c = catalog();
    for (const auto& row : cases) {
        const auto result = row.preset.validate(c);
        if (row.error) {
            // Has to be an ASSERT, because asking a successful result for its error on the next
            // line would be undefined.
            ASSERT_FALSE(result.has_value()) << row.label;
            EXPECT_EQ(result.error(), *row.error)
                << row.label << ": " << debug_text(result.error());
        } else {
            // The streamed text is evaluated only when the check fails, so error() is not called
            // on a result that holds a value.
            EXPECT_TRUE(result.has_value()) << row.label << ": " << debug_text(result.error());
        }
    }
}

TEST(F0FxValidation, CatalogueInsertion) {
    F0FxCatalog c;
    // A name that is empty once trimmed is ignored by both insertions, whether it holds spaces or
    // a tab.
    c.insert_package("");
    c.insert_package("  ");
    c.insert_control(" \t", control("k", PluginControlType::Boolean));
    EXPECT_TRUE(c.packages().empty());

    // A key that starts with an underscore is dropped, yet its package is still stored, and under
    // the name as given: " p" is found and "p" is not.
    c.insert_control(" p", control("_hidden", PluginControlType::Boolean));
    ASSERT_NE(c.find(" p"), nullptr);  // stored untrimmed, without the control
    EXPECT_TRUE(c.find(" p")->empty());
    EXPECT_EQ(c.find("p"), nullptr);

    // Inserting "k" twice keeps the later control, so the type ends as Integer. An empty key
    // counts as a control of its own, which makes two entries.
    c.insert_control(" p", control("k", PluginControlType::Boolean));
    c.insert_control(" p", control("k", PluginControlType::Integer));
    c.insert_control(" p", control("", PluginControlType::String));
    c.insert_package(" p");  // leaves the controls alone
    ASSERT_EQ(c.find(" p")->size(), 2u);
    EXPECT_EQ(c.find(" p")->at("k").control_type, PluginControlType::Integer);
    EXPECT_EQ(c.find(" p")->at("").control_type, PluginControlType::String);
}

TEST(F0FxValidation, CatalogueFromRowsTakesPostPitchPackagesAndPitchControls) {
    // Sets the stages after construction because the control helper does not take them.
    auto row = [](std::string package, bool post_pitch, std::string key,
                  std::vector<std::string> stages) {
        F0FxControlRow r{std::move(package), post_pitch,
                         control(std::move(key), PluginControlType::Boolean)};
        r.control.stages = std::move(stages);
        return r;
    };
    // One row for each rule. "b" passes with two stages, so a control may have several. "d" fails
    // because stages are compared exactly, in case and in spaces, and "timing" does not count.
    // "_e" has a good stage but a hidden key. "quiet" has no stage at all, and "lang" is not a
    // post-pitch package.
    const F0FxControlRow rows[] = {
        row("fx", true, "a", {"f0"}),    row("fx", true, "b", {"mel", "post_pitch"}),
        row("fx", true, "c", {"pitch"}), row("fx", true, "d", {"Pitch", "f0 ", "timing"}),
        row("fx", true, "_e", {"f0"}),   row("quiet", true, "x", {}),
        row("lang", false, "y", {"f0"}),
    };
    const F0FxCatalog c = catalog_from_rows(rows);
    ASSERT_EQ(c.packages().size(), 2u);
    ASSERT_NE(c.find("fx"), nullptr);
    std::vector<std::string> keys;
    for (const auto& [key, control] : *c.find("fx")) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
    // The package stays although its only control was left out, so its parameters are refused as
    // unknown. "lang" is absent altogether, and validation would accept anything under it.
    ASSERT_NE(c.find("quiet"), nullptr);
    EXPECT_TRUE(c.find("quiet")->empty());
    EXPECT_EQ(c.find("lang"), nullptr);
}

}  // namespace
}  // namespace velmora::f0fxp

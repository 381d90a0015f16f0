/*
 * Exercises capture from a cast and application to it, with one catalogue and one cast shared by
 * the tests. The fixtures cross two questions, whether a package is in the catalogue and whether
 * it is a layer, because the outcome for each parameter depends on both. Capture and application
 * are tested apart first, then chained to show what a round trip changes.
 */
#include <gtest/gtest.h>

#include "velmora/f0fxp/preset.hpp"

namespace velmora::f0fxp {
namespace {

F0FxCatalog catalog() {
    F0FxCatalog c;
    for (const char* key : {"depth", "rate"}) {
        plugin::PluginControl control;
        control.key = key;
        control.control_type = plugin::PluginControlType::Number;
        c.insert_control("fx", control);
    }
    plugin::PluginControl amount;
    // No control type is set, since capture and application look only at keys.
    amount.key = "amount";
    c.insert_control("solo_fx", amount);
    c.insert_control("mixed_fx", amount);
    // Known to the catalogue but without controls.
    c.insert_package("quiet");
    return c;
}

// Layers: fx (known), mystery (unknown), empty (unknown, empty map). The
// language module's entry and two catalogue packages that are no layers.
score::VocalCast cast() {
    score::VocalCast cast;
    cast.plugin_layers = {{"fx", true}, {"mystery", false}, {"empty", true}};
    cast.plugin_parameters["fx"] = {{"depth", 1.5}, {"rate", 2}, {"internal", "x"}};
    cast.plugin_parameters["mystery"] = {{"a", 1}, {"b", json::Array{true}}};
    // Indexing alone creates the entry, an empty map that capture has to keep.
    cast.plugin_parameters["empty"];
    cast.plugin_parameters["velmora.lang.vi"] = {{"speed", 1}};
    cast.plugin_parameters["solo_fx"] = {{"amount", 4}};
    cast.plugin_parameters["mixed_fx"] = {{"amount", 4}, {"keep", 5}};
    return cast;
}

TEST(F0FxFiles, FromCastCopiesLayersAndFiltersParameters) {
    F0FxPreset expected;
    expected.layers = {{"fx", true}, {"mystery", false}, {"empty", true}};
    // internal is missing because fx is a catalogue package and has no such control; mystery is
    // unknown there and keeps both keys.
    expected.parameters["fx"] = {{"depth", 1.5}, {"rate", 2}};
    expected.parameters["mystery"] = {{"a", 1}, {"b", json::Array{true}}};
    expected.parameters["empty"];
    EXPECT_EQ(F0FxPreset::from_cast(cast(), catalog()), expected);

    // Nothing is trimmed or deduplicated: the preset writes, but never reads.
    score::VocalCast odd;
    odd.plugin_layers = {{" fx", true}, {"fx", true}};
    // " fx" with its space is not found in the catalogue, so even a text value for depth is
    // captured.
    odd.plugin_parameters[" fx"] = {{"depth", "deep"}};
    const F0FxPreset captured = F0FxPreset::from_cast(odd, catalog());
    EXPECT_EQ(captured.layers, (std::vector<F0FxLayer>{{" fx", true}, {"fx", true}}));
    EXPECT_EQ(captured.parameters.at(" fx").at("depth"), json::Value("deep"));
    // Validation trims the ids, which makes both layers "fx"; this is reported before any
    // parameter is examined.
    EXPECT_EQ(captured.validate(catalog()),
              std::unexpected(F0FxPresetError::DuplicatePackage{"fx"}));
}

TEST(F0FxFiles, ApplyToCastReplacesTheStack) {
    F0FxPreset preset;
    preset.layers = {{"fx", false}};
    preset.parameters["fx"] = {{"depth", 3.0}};

    score::VocalCast applied = cast();
    preset.apply_to_cast(applied, catalog());
    EXPECT_EQ(applied.plugin_layers, (std::vector<track::PluginLayer>{{"fx", false}}));
    EXPECT_TRUE(applied.plugin_layers_explicit);
    // In fx, rate goes because it is a control the preset does not set, while internal stays. The
    // entries of mystery and empty go as old layers unknown to the catalogue, solo_fx goes once
    // its only key is removed, and the language entry is neither a layer nor in the catalogue.
    const track::PluginParameters expected = {
        {"fx", {{"depth", 3.0}, {"internal", "x"}}},
        {"mixed_fx", {{"keep", 5}}},
        {"velmora.lang.vi", {{"speed", 1}}},
    };
    EXPECT_EQ(applied.plugin_parameters, expected);

    score::VocalCast cleared = cast();
    // An empty preset still clears: it removes the stack and the pitch parameters, yet leaves the
    // other keys.
    F0FxPreset{}.apply_to_cast(cleared, catalog());
    EXPECT_TRUE(cleared.plugin_layers.empty());
    EXPECT_TRUE(cleared.plugin_layers_explicit);
    EXPECT_EQ(cleared.plugin_parameters,
              (track::PluginParameters{{"fx", {{"internal", "x"}}},
                                       {"mixed_fx", {{"keep", 5}}},
                                       {"velmora.lang.vi", {{"speed", 1}}}}));

    // On an empty cast the explicit flag is the only difference left.
    score::VocalCast plain;
    F0FxPreset{}.apply_to_cast(plain, catalog());
    score::VocalCast flagged;
    flagged.plugin_layers_explicit = true;
    EXPECT_EQ(plain, flagged);
}

TEST(F0FxFiles, CaptureThenApplyRoundTrip) {
    const score::VocalCast original = cast();
    score::VocalCast round = original;
    // mystery and empty are erased and then put back from the preset, and internal survives in the
    // cast without ever being in the preset.
    F0FxPreset::from_cast(original, catalog()).apply_to_cast(round, catalog());

    // Only the control parameters of catalogue packages that are no layers
    // go (with an entry left empty), and the layers become explicit.
    score::VocalCast expected = original;
    expected.plugin_parameters.erase("solo_fx");
    expected.plugin_parameters["mixed_fx"].erase("amount");
    expected.plugin_layers_explicit = true;
    EXPECT_EQ(round, expected);
}

}  // namespace
}  // namespace velmora::f0fxp

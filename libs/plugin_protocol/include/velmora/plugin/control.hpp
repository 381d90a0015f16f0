#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json/decode.hpp"
#include "velmora/json/value.hpp"

// User controls that a package declares, in its manifest (the `controls` of
// its `ui` table) or in its describe answer (the answer's "controls"). Both
// places use the same keys, camelCase ones included ("cacheScope",
// "groupIndex").
namespace velmora::plugin {

// The kind of value a control edits.
enum class PluginControlType : std::uint8_t { Boolean, Integer, Number, String, Choice };

inline constexpr std::array<std::string_view, 5> plugin_control_type_texts{
    "boolean", "integer", "number", "string", "choice"};

// The earliest render stage a change of the control's value makes stale;
// that stage and every later one are stale. A declaration of the package,
// read and written back unchanged.
enum class PluginCacheScope : std::uint8_t {
    TimingAndLater,
    F0AndLater,
    MelAndLater,
    StemAndLater,
    MixOnly,
};

inline constexpr std::array<std::string_view, 5> plugin_cache_scope_texts{
    "timing_and_later", "f0_and_later", "mel_and_later", "stem_and_later", "mix_only"};

constexpr std::string_view text(PluginControlType t) {
    return plugin_control_type_texts[static_cast<std::size_t>(t)];
}
constexpr std::string_view text(PluginCacheScope s) {
    return plugin_cache_scope_texts[static_cast<std::size_t>(s)];
}

// One value a choice control offers.
struct PluginControlChoice {
    std::string value;  // stored when the user picks it
    std::string label;  // shown for it
};

// One user setting. The fields are in the order of the positional form and
// of the written manifest. No rule across fields is enforced: readers that
// need `min <= max`, a matching default or non-empty choices test for them.
// A key beginning with "_" marks an internal control.
struct PluginControl {
    std::string key;
    std::string label;
    PluginControlType control_type = PluginControlType::Boolean;  // "type"
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    json::Value default_value;  // "default"; any JSON value, null included
    std::vector<PluginControlChoice> choices;
    std::optional<std::string> help;
    PluginCacheScope cache_scope = PluginCacheScope::TimingAndLater;  // "cacheScope"
    std::optional<std::string> group;
    std::uint32_t group_index = 0;  // "groupIndex"
    std::vector<std::string> stages;
};

// Reads one control: an object of its keys, or an array of its values in
// field order. Unknown keys are skipped; a key given twice fails with
// "duplicate field `x`" (only JSON can repeat one); after the last key the
// first missing one of key, label, type, default, cacheScope fails with
// "missing field `x`". A short array fails with "invalid length {position},
// expected struct PluginControl with 13 elements"; further values are
// ignored in TOML and refused in JSON. Null stands for an absent help, group,
// min, max or step, and is a real null default.
json::Result<PluginControl> read_control(json::Decoder& d);

// Reads a list of controls ("a sequence"); the first failing control fails
// the whole list.
json::Result<std::vector<PluginControl>> read_controls(json::Decoder& d);

// The controls of a parsed JSON value. Give it the source-order tree
// (json::Objects::Source) so that repeated keys are seen.
json::Result<std::vector<PluginControl>> controls_from_json(const json::Value& raw);

}  // namespace velmora::plugin

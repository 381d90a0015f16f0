/*
 * Turns decoder input into control records, one table-driven reader per record. A field table
 * fixes names, order and which fields are required, and json::read_record hands each field's index
 * in that table to a callback, which stores the value in the matching member. Lists are built
 * element by element on top of the record readers, so a control's choices are read by the same
 * pattern as the controls themselves. An error is moved up unchanged through each level, and the
 * half-filled record or list is dropped on the way.
 */
#include "velmora/plugin/control.hpp"
#include "read_helpers.hpp"

#include <utility>

namespace velmora::plugin {

namespace {

using json::Decoder;
using json::Field;
using json::Presence;
using json::Result;

// Fields in the order of the positional form. Positions before the last
// required one (cacheScope) must be given, so a positional control holds at
// least ten values.
constexpr std::array<Field, 13> control_fields{{
    {"key", Presence::Required},
    {"label", Presence::Required},
    {"type", Presence::Required},
    {"min", Presence::Defaulted},
    {"max", Presence::Defaulted},
    {"step", Presence::Defaulted},
    {"default", Presence::Required},
    {"choices", Presence::Defaulted},
    {"help", Presence::Defaulted},
    {"cacheScope", Presence::Required},
    {"group", Presence::Defaulted},
    {"groupIndex", Presence::Defaulted},
    {"stages", Presence::Defaulted},
}};

constexpr json::RecordShape control_shape{"PluginControl", control_fields};

// The order matters to read_choice, which tells the two fields apart by index alone.
constexpr std::array<Field, 2> choice_fields{{
    {"value", Presence::Required},
    {"label", Presence::Required},
}};

constexpr json::RecordShape choice_shape{"PluginControlChoice", choice_fields};

using detail::assign;
using detail::read_enum;

// Null gives an empty optional, so a control can state "min": null and mean no lower limit.
Result<std::optional<double>> read_optional_f64(Decoder& d) {
    return json::read_optional(d, [](Decoder& dec) { return json::read_f64(dec); });
}

Result<std::optional<std::string>> read_optional_string(Decoder& d) {
    return json::read_optional(d, [](Decoder& dec) { return json::read_string(dec); });
}

using detail::read_strings;

Result<PluginControlChoice> read_choice(Decoder& d) {
    PluginControlChoice c;
    Result<void> r = json::read_record(d, choice_shape, [&](std::size_t i, Decoder& dec) {
        // Index 0 is "value" and index 1 is "label". Both are strings, so a swap in choice_fields
        // alone would still compile and exchange them silently.
        return assign(i == 0 ? c.value : c.label, json::read_string(dec));
    });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return c;
}

Result<std::vector<PluginControlChoice>> read_choices(Decoder& d) {
    std::vector<PluginControlChoice> out;
    Result<void> r = json::read_sequence(d, [&](Decoder& dec) -> Result<void> {
        Result<PluginControlChoice> c = read_choice(dec);
        if (!c) {
            return std::unexpected(std::move(c.error()));
        }
        // Only a completely read choice is appended, in input order; repeated values are kept.
        out.push_back(std::move(*c));
        return {};
    });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return out;
}

// The case numbers are positions in control_fields: "cacheScope" is entry 9 there, so case 9 fills
// cache_scope. Inserting or moving a table entry means renumbering the cases here.
Result<void> read_control_field(PluginControl& c, std::size_t index, Decoder& d) {
    switch (index) {
        case 0:
            return assign(c.key, json::read_string(d));
        case 1:
            return assign(c.label, json::read_string(d));
        case 2:
            return assign(c.control_type, read_enum<PluginControlType>(d, plugin_control_type_texts,
                                                                       "enum PluginControlType"));
        case 3:
            return assign(c.min, read_optional_f64(d));
        case 4:
            return assign(c.max, read_optional_f64(d));
        case 5:
            return assign(c.step, read_optional_f64(d));
        case 6:
            // Read as a plain value rather than an optional, so null stays a real default. Its
            // kind is not compared with control_type.
            return assign(c.default_value, d.read_value());
        case 7:
            return assign(c.choices, read_choices(d));
        case 8:
            return assign(c.help, read_optional_string(d));
        case 9:
            return assign(c.cache_scope, read_enum<PluginCacheScope>(d, plugin_cache_scope_texts,
                                                                     "enum PluginCacheScope"));
        case 10:
            return assign(c.group, read_optional_string(d));
        case 11:
            return assign(c.group_index, json::read_integer<std::uint32_t>(d));
        // Serves index 12, "stages". A field appended to the table without its own case would land
        // here too and overwrite the stages.
        default:
            return assign(c.stages, read_strings(d));
    }
}

}  // namespace

Result<PluginControl> read_control(Decoder& d) {
    // Starts from the member initialisers, which supply the result for optional keys the input
    // leaves out, such as 0 for groupIndex.
    PluginControl c;
    Result<void> r = json::read_record(d, control_shape, [&](std::size_t i, Decoder& dec) {
        return read_control_field(c, i, dec);
    });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return c;
}

Result<std::vector<PluginControl>> read_controls(Decoder& d) {
    std::vector<PluginControl> out;
    Result<void> r = json::read_sequence(d, [&](Decoder& dec) -> Result<void> {
        Result<PluginControl> c = read_control(dec);
        if (!c) {
            return std::unexpected(std::move(c.error()));
        }
        out.push_back(std::move(*c));
        return {};
    });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return out;
}

// Uses the same list reader as decoder callers, so both routes apply the same field rules.
Result<std::vector<PluginControl>> controls_from_json(const json::Value& raw) {
    return json::decode_value(raw, read_controls);
}

namespace detail {

// Defined outside the unnamed namespace, so it has external linkage, unlike the helpers above.
// Empty and repeated strings are kept; one failing element fails the whole list.
json::Result<std::vector<std::string>> read_strings(json::Decoder& d) {
    std::vector<std::string> out;
    json::Result<void> r = json::read_sequence(d, [&](json::Decoder& dec) -> json::Result<void> {
        json::Result<std::string> s = json::read_string(dec);
        if (!s) {
            return std::unexpected(std::move(s.error()));
        }
        out.push_back(std::move(*s));
        return {};
    });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return out;
}

}  // namespace detail

}  // namespace velmora::plugin

#pragma once

// The small value records held by track definitions, voice casts and
// reference clips: a voice's post-pitch plugin layers and plugin parameters,
// the envelope of the Vietnamese tone shaping and the mixer settings of a
// reference clip.
//
// RON: each record is a struct whose fields are written in declaration
// order, all of them always; the record name, line breaks and blanks follow
// the enclosing writer's settings. Readers take the record's own name or
// none (another name fails), keys in any order, skip undeclared keys with
// their value, refuse a key given twice and fill missing keys from the
// defaults below (`package_id` has none).
//
// JSON (the score's JSON form, read only): the same snake_case keys, or an
// array of the values in field order.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json/decode.hpp"
#include "velmora/json/value.hpp"
#include "velmora/ron/reader.hpp"
#include "velmora/ron/writer.hpp"

namespace velmora::track {

// Per plugin package id, the values of its parameters by name.
using PluginParameters = std::map<std::string, std::map<std::string, json::Value>>;

// One post-pitch plugin layer of a voice.
struct PluginLayer {
    std::string package_id;  // required when read
    bool enabled = true;     // a layer read without `enabled` is enabled

    bool operator==(const PluginLayer&) const = default;
};

// The envelope of the engine's Vietnamese tone shaping. A default-built
// shape is the default shape.
struct VietnameseToneShape {
    float compression = 1.0f;
    float attack_ms = 80.0f;
    float release_ms = 120.0f;
    float plateau_ms = 80.0f;
    // x1, y1, x2, y2 of a cubic-bezier easing from (0, 0) to (1, 1).
    std::array<float, 4> easing{0.0f, 0.0f, 0.58f, 1.0f};

    // The default shape: (1.0, 80.0, 120.0, 80.0, (0.0, 0.0, 0.58, 1.0)).
    static constexpr VietnameseToneShape defaults() { return {}; }

    // All finite; compression and the easing values 0 to 1, the three times
    // 0 to 2000 ms, bounds included (-0.0 counts as zero).
    bool is_valid() const;

    // The eight numbers compared as IEEE floats in declared order: a shape
    // holding NaN equals no shape, itself included; 0.0 equals -0.0.
    bool operator==(const VietnameseToneShape& other) const;
};

// The mixer settings of one imported reference clip, stored as the clip's
// metadata text. Never validated.
struct ReferenceSettings {
    std::string source_path;
    std::int64_t offset_frames = 0;
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;

    bool operator==(const ReferenceSettings&) const = default;

    // One line, no record name, no blanks:
    // (source_path:"…",offset_frames:0,gain:1.0,pan:0.0,mute:false)
    ron::Result<std::string> to_ron_string() const;
    // A whole text: only white space and comments after the record.
    static ron::Result<ReferenceSettings> from_ron_str(std::string_view text);
};

// ---- RON ---------------------------------------------------------------------
// The record is replaced by what was read; on failure its contents are
// unspecified.

ron::Status read_ron(ron::Reader& r, PluginLayer& out);
// A list in square brackets, in written order.
ron::Status read_ron(ron::Reader& r, std::vector<PluginLayer>& out);
// `easing` must be a tuple of exactly four numbers.
ron::Status read_ron(ron::Reader& r, VietnameseToneShape& out);
ron::Status read_ron(ron::Reader& r, ReferenceSettings& out);

void write_ron(ron::Writer& w, const PluginLayer& v);
void write_ron(ron::Writer& w, const std::vector<PluginLayer>& v);  // `[]` when empty
void write_ron(ron::Writer& w, const VietnameseToneShape& v);       // easing as a tuple
void write_ron(ron::Writer& w, const ReferenceSettings& v);

// Plugin parameters (a definition's and a score cast's `plugin_parameters`):
// a map of package ids to maps of parameter names to JSON values, both levels
// with quoted keys in byte order. Reading keeps the later value of a repeated
// key at every level; the values go through the reader's nesting budget.
ron::Status read_ron(ron::Reader& r, PluginParameters& out);
void write_ron(ron::Writer& w, const PluginParameters& v);

// ---- JSON ----------------------------------------------------------------------

// An object {"package_id", "enabled"?} or an array [id, enabled?].
json::Result<void> read_json(json::Decoder& d, PluginLayer& out);
// An array of layers ("a sequence").
json::Result<void> read_json(json::Decoder& d, std::vector<PluginLayer>& out);
// An object of optional keys, or an array of at most five values in field
// order whose missing trailing values take their defaults; `easing` an
// array of exactly four numbers; numbers rounded to the nearest f32.
json::Result<void> read_json(json::Decoder& d, VietnameseToneShape& out);

}  // namespace velmora::track

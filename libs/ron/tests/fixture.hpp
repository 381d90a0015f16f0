/*
 * Parses RON text into a few plain structs that tests can compare with `==`. Each read function
 * hands read_struct a name and a static table of keys, then a callback that receives the table
 * index of a matched key and reads the value into that member. read_definition passes nested
 * records on to read_shape and read_layer and an enum to read_slur, all working on the same
 * Reader. The parse functions wrap this in read_document and give back either the filled struct or
 * the first error.
 */
#pragma once

// A small record family read and written the way the project's records are:
// optional names, field tables, options, a newtype, an enum, a tuple, lists
// and a string map.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmora/ron/reader.hpp"

namespace fixture {

using velmora::ron::Field;
using velmora::ron::Reader;
using velmora::ron::Result;
using velmora::ron::Status;

// package_id has to be in the text, while enabled may be left out: `Layer(package_id: "demo")`
// reads as {"demo", true}.
struct Layer {
    std::string package_id;
    bool enabled = true;
    bool operator==(const Layer&) const = default;
};

struct Shape {
    float compression = 1.0f;
    std::array<float, 4> easing{0.0f, 0.0f, 0.58f, 1.0f};
    bool operator==(const Shape&) const = default;
};

enum class Slur { Start, Stop };

// The initialisers are the values of absent keys. read_definition requires no key, so `()` parses
// equal to `Definition{}`.
struct Definition {
    std::string schema = "velmora.track/v2";
    std::uint64_t threads = 8;
    std::uint32_t pitch_seed = 0;
    std::int64_t offset = 0;
    std::uint8_t midi = 60;
    float gain = 1.0f;
    double bpm = 120.0;
    bool mute = false;
    std::optional<std::string> model_id;
    std::vector<std::string> language_fallbacks;
    Shape shape;
    std::vector<Layer> layers;
    std::uint8_t channel = 0;
    std::optional<Slur> slur;
    std::map<std::string, std::string> params;
    char32_t mark = U'a';
    bool operator==(const Definition&) const = default;
};

// Two required keys, reported in table order.
struct Point {
    float position = 0;
    float cents = 0;
    bool operator==(const Point&) const = default;
};

inline Status read_layer(Reader& r, Layer& out) {
    // `true` marks a key as required. Without package_id the read fails with a missing field error
    // that names `Layer`.
    static constexpr Field kFields[] = {{"package_id", true}, {"enabled"}};
    return r.read_struct("Layer", kFields, [&](std::size_t i) -> Status {
        if (i == 0)
            return r.read(out.package_id);
        return r.read(out.enabled);
    });
}

inline Status read_shape(Reader& r, Shape& out) {
    static constexpr Field kFields[] = {{"compression"}, {"easing"}};
    return r.read_struct("Shape", kFields, [&](std::size_t i) -> Status {
        if (i == 0)
            return r.read(out.compression);
        // The count must equal the size of easing, since k indexes the array directly. A
        // two-element tuple fails instead of leaving the last two values at their defaults.
        return r.read_tuple_of(4, [&](std::size_t k) { return r.read(out.easing[k]); });
    });
}

inline Status read_slur(Reader& r, Slur& out) {
    // The order matters: read_enum returns an index into this list, and index 0 is mapped to
    // Slur::Start below. Errors name the enum `SlurEdge`, not `Slur`.
    static constexpr std::string_view kVariants[] = {"Start", "Stop"};
    Result<std::size_t> index = r.read_enum("SlurEdge", kVariants);
    if (!index)
        return std::unexpected(index.error());
    out = *index == 0 ? Slur::Start : Slur::Stop;
    return {};
}

inline Status read_definition(Reader& r, Definition& d) {
    // Positions here are the case labels of the switch below. A key inserted in the middle shifts
    // the later ones, so the labels must move with it.
    static constexpr Field kFields[] = {
        {"schema"}, {"threads"}, {"pitch_seed"}, {"offset"},   {"midi"},
        {"gain"},   {"bpm"},     {"mute"},       {"model_id"}, {"language_fallbacks"},
        {"shape"},  {"layers"},  {"channel"},    {"slur"},     {"params"},
        {"mark"},
    };
    return r.read_struct("Definition", kFields, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return r.read(d.schema);
            case 1:
                return r.read(d.threads);
            case 2:
                return r.read(d.pitch_seed);
            case 3:
                return r.read(d.offset);
            case 4:
                return r.read(d.midi);
            case 5:
                return r.read(d.gain);
            case 6:
                return r.read(d.bpm);
            case 7:
                return r.read(d.mute);
            case 8:
                return r.read(d.model_id);
            case 9:
                return r.read(d.language_fallbacks);
            case 10:
                return read_shape(r, d.shape);
            case 11:
                // The callback appends, so layers already in d would otherwise stay in front of
                // those read.
                d.layers.clear();
                return r.read_list([&]() -> Status {
                    // The layer is added first and filled in place, so keys missing from the text
                    // keep the defaults of Layer.
                    d.layers.emplace_back();
                    return read_layer(r, d.layers.back());
                });
            case 12:
                // The name is optional but the parentheses are not: `MidiChannel(3)` and `(3)`
                // both read as 3. A bare `3` needs the unwrap_newtypes extension.
                return r.read_newtype("MidiChannel", [&] { return r.read(d.channel); });
            case 13: {
                // read_option reports whether a value was present. The value goes to a local
                // first, so that None resets d.slur to nullopt.
                Slur slur{};
                Result<bool> present = r.read_option([&] { return read_slur(r, slur); });
                if (!present)
                    return std::unexpected(present.error());
                d.slur = *present ? std::optional(slur) : std::nullopt;
                return {};
            }
            case 14:
                d.params.clear();
                return r.read_string_map([&](std::string_view key, velmora::ron::Range) -> Status {
                    // The key is a view, so it is copied into a string for the map. A repeated key
                    // reads into the entry it already has.
                    return r.read(d.params[std::string(key)]);
                });
            // Index 15, the last entry of the table.
            default:
                return r.read_char(d.mark);
        }
    });
}

inline Result<Definition> parse_definition(std::string_view text) {
    // d is filled through the reference capture and returned only if the whole document was read,
    // so `() x` yields an error although the record itself is complete.
    Definition d;
    VELMORA_RON_TRY(
        velmora::ron::read_document(text, [&](Reader& r) { return read_definition(r, d); }));
    return d;
}

inline Result<Point> parse_point(std::string_view text) {
    Point p;
    static constexpr Field kFields[] = {{"position", true}, {"cents", true}};
    VELMORA_RON_TRY(velmora::ron::read_document(text, [&](Reader& r) {
        // Texts that name the record must call it `PitchPoint`, which is also the name in error
        // messages.
        return r.read_struct("PitchPoint", kFields, [&](std::size_t i) -> Status {
            return i == 0 ? r.read(p.position) : r.read(p.cents);
        });
    }));
    return p;
}

}  // namespace fixture

/*
 * Reads and writes the small records of a track as RON: plugin layers, the tone shape, reference
 * settings and plugin parameters; layers and the tone shape can also be read from JSON. A record
 * reader first resets its target, then stores each value by the index of its key in a field table,
 * so a table and the branches that use it must keep the same order. A key left out of the text
 * keeps its default. Ranges are not checked in reading; is_valid() does that for the tone shape.
 * After a failure the target may be partly filled.
 */
#include "velmora/track/records.hpp"

#include <cmath>
#include <utility>

#include "velmora/json/error.hpp"
#include "velmora/ron/json.hpp"

namespace velmora::track {

namespace {

// The record names are shared by readers and writers, and for layers and the tone shape by the
// JSON shapes too.
constexpr std::string_view kPluginLayer = "PluginLayer";
constexpr std::string_view kToneShape = "VietnameseToneShape";
constexpr std::string_view kReferenceSettings = "ReferenceSettings";

// Equals the length of the std::array<float, 4> the easing readers fill; a larger value would let
// them index past its end.
constexpr std::size_t kEasingValues = 4;

// Inclusive at both ends; NaN and the infinities fail whatever the bounds are.
bool within(float v, float low, float high) {
    return std::isfinite(v) && v >= low && v <= high;
}

// ---- RON

constexpr ron::Field kLayerRonFields[] = {{"package_id", true}, {"enabled"}};
// Positions 0 to 3 are the cases in the tone shape reader, and "easing" at 4 takes its default
// branch. A key added after it would also land in that branch unless it gets a case.
constexpr ron::Field kShapeRonFields[] = {
    {"compression"}, {"attack_ms"}, {"release_ms"}, {"plateau_ms"}, {"easing"}};
constexpr ron::Field kReferenceRonFields[] = {
    {"source_path"}, {"offset_frames"}, {"gain"}, {"pan"}, {"mute"}};

// RON holds the easing as a tuple of fixed length, so the reader is told the count beforehand and
// i stays below 4.
ron::Status read_easing(ron::Reader& r, std::array<float, 4>& out) {
    return r.read_tuple_of(kEasingValues, [&](std::size_t i) { return r.read(out[i]); });
}

// ---- JSON

constexpr json::Field kLayerJsonFields[] = {{"package_id", json::Presence::Required},
                                            {"enabled", json::Presence::Defaulted}};
// Same order as the RON table of the shape, so index 4 is the easing in both readers.
constexpr json::Field kShapeJsonFields[] = {{"compression", json::Presence::Defaulted},
                                            {"attack_ms", json::Presence::Defaulted},
                                            {"release_ms", json::Presence::Defaulted},
                                            {"plateau_ms", json::Presence::Defaulted},
                                            {"easing", json::Presence::Defaulted}};
// Unknown keys are skipped, so JSON that carries more keys than these can still be read.
constexpr json::RecordShape kLayerShape{kPluginLayer, kLayerJsonFields, json::UnknownKeys::Skip,
                                        true};
constexpr json::RecordShape kToneShapeShape{kToneShape, kShapeJsonFields, json::UnknownKeys::Skip,
                                            true};

// Assigns only after a successful read, so a bad number leaves the old value in place.
json::Result<void> read_f32_into(json::Decoder& d, float& out) {
    json::Result<float> v = json::read_f32(d);
    if (!v) {
        return std::unexpected(std::move(v.error()));
    }
    out = *v;
    return {};
}

// Exactly four numbers; another count fails naming the count found.
json::Result<void> read_easing_json(json::Decoder& d, std::array<float, 4>& out) {
    constexpr std::string_view kExpected = "an array of length 4";
    // Counts all elements, not only those stored, so the error can name the real length.
    std::size_t count = 0;
    json::Result<void> r = json::read_sequence(
        d,
        [&](json::Decoder& dd) -> json::Result<void> {
            const std::size_t i = count++;
            // Elements past the fourth are skipped without being stored. With six numbers, four
            // are stored, two skipped, and the check below reports 6.
            return i < kEasingValues ? read_f32_into(dd, out[i]) : dd.skip();
        },
        kExpected);
    if (!r) {
        return r;
    }
    // Reached only when the sequence itself was well formed. Too few elements fail here as well:
    // with three, the first three slots of out are already overwritten by then.
    if (count != kEasingValues) {
        return std::unexpected(d.error(json::messages::invalid_length(count, kExpected)));
    }
    return {};
}

}  // namespace

// ---- VietnameseToneShape -------------------------------------------------------

bool VietnameseToneShape::is_valid() const {
    // Compression is a share from 0 to 1, and each of the three times may run from 0 to 2000 ms.
    // An attack of 2000 passes, one of 2000.5 does not.
    if (!within(compression, 0.0f, 1.0f) || !within(attack_ms, 0.0f, 2000.0f) ||
        !within(release_ms, 0.0f, 2000.0f) || !within(plateau_ms, 0.0f, 2000.0f)) {
        return false;
    }
    for (const float e : easing) {
        if (!within(e, 0.0f, 1.0f)) {
            return false;
        }
    }
    return true;
}

// Compares the floats exactly, with no tolerance. By the rules of floating point a shape holding
// NaN is unequal even to itself, and 0.0 equals -0.0.
bool VietnameseToneShape::operator==(const VietnameseToneShape& other) const {
    return compression == other.compression && attack_ms == other.attack_ms &&
           release_ms == other.release_ms && plateau_ms == other.plateau_ms &&
           easing[0] == other.easing[0] && easing[1] == other.easing[1] &&
           easing[2] == other.easing[2] && easing[3] == other.easing[3];
}

// ---- ReferenceSettings ---------------------------------------------------------

ron::Result<std::string> ReferenceSettings::to_ron_string() const {
    ron::Writer w(ron::WriterConfig::compact());
    write_ron(w, *this);
    return w.finish();
}

ron::Result<ReferenceSettings> ReferenceSettings::from_ron_str(std::string_view text) {
    ReferenceSettings out;
    // read_document drives the parse and the lambda reads the one record in it; on failure the
    // macro returns the error and out is dropped.
    VELMORA_RON_TRY(ron::read_document(text, [&](ron::Reader& r) { return read_ron(r, out); }));
    return out;
}

// ---- RON forms -------------------------------------------------------------------

ron::Status read_ron(ron::Reader& r, PluginLayer& out) {
    // Without the reset, a reused object would keep its old value for a key that the text leaves
    // out.
    out = PluginLayer{};
    return r.read_struct(kPluginLayer, kLayerRonFields, [&](std::size_t i) -> ron::Status {
        return i == 0 ? r.read(out.package_id) : r.read(out.enabled);
    });
}

ron::Status read_ron(ron::Reader& r, std::vector<PluginLayer>& out) {
    out.clear();
    // Each element is added first and read in place. The reference from emplace_back stays valid,
    // as the vector does not grow again until that element is done. If an element fails, it
    // remains in the list half read.
    return r.read_list([&] { return read_ron(r, out.emplace_back()); });
}

ron::Status read_ron(ron::Reader& r, VietnameseToneShape& out) {
    out = VietnameseToneShape{};
    return r.read_struct(kToneShape, kShapeRonFields, [&](std::size_t i) -> ron::Status {
        // The case numbers are positions in kShapeRonFields, not an order in the text.
        switch (i) {
            case 0:
                return r.read(out.compression);
            case 1:
                return r.read(out.attack_ms);
            case 2:
                return r.read(out.release_ms);
            case 3:
                return r.read(out.plateau_ms);
            default:
                return read_easing(r, out.easing);
        }
    });
}

ron::Status read_ron(ron::Reader& r, ReferenceSettings& out) {
    out = ReferenceSettings{};
    return r.read_struct(kReferenceSettings, kReferenceRonFields,
                         [&](std::size_t i) -> ron::Status {
                             switch (i) {
                                 case 0:
                                     return r.read(out.source_path);
                                 case 1:
                                     return r.read(out.offset_frames);
                                 case 2:
                                     return r.read(out.gain);
                                 case 3:
                                     return r.read(out.pan);
                                 // Index 4, "mute", the last row of kReferenceRonFields.
                                 default:
                                     return r.read(out.mute);
                             }
                         });
}

// The key names are literals here and have to match kLayerRonFields, or a written layer could not
// be read back whole.
void write_ron(ron::Writer& w, const PluginLayer& v) {
    w.begin_struct(kPluginLayer);
    w.field("package_id", v.package_id);
    w.field("enabled", v.enabled);
    w.end_struct();
}

void write_ron(ron::Writer& w, const std::vector<PluginLayer>& v) {
    w.begin_list();
    for (const PluginLayer& layer : v) {
        write_ron(w, layer);
    }
    w.end_list();
}

void write_ron(ron::Writer& w, const VietnameseToneShape& v) {
    w.begin_struct(kToneShape);
    w.field("compression", v.compression);
    w.field("attack_ms", v.attack_ms);
    w.field("release_ms", v.release_ms);
    w.field("plateau_ms", v.plateau_ms);
    w.key("easing");
    // Written as a tuple because read_easing asks for one; a list would not match the reader.
    w.begin_tuple();
    for (const float e : v.easing) {
        w.value(e);
    }
    w.end_tuple();
    w.end_struct();
}

void write_ron(ron::Writer& w, const ReferenceSettings& v) {
    w.begin_struct(kReferenceSettings);
    w.field("source_path", v.source_path);
    w.field("offset_frames", v.offset_frames);
    w.field("gain", v.gain);
    w.field("pan", v.pan);
    w.field("mute", v.mute);
    w.end_struct();
}

// ---- plugin parameters: a map of package ids to maps of parameter values

namespace {

ron::Status read_parameter_values(ron::Reader& r, std::map<std::string, json::Value>& out) {
    out.clear();
    // A repeated name replaces the earlier value. The end hint affects speed only: a name out of
    // order still lands in its sorted place, after a normal search.
    return r.read_string_map([&](std::string_view name, ron::Range) -> ron::Status {
        json::Value value;
        VELMORA_RON_TRY(ron::read_json(r, value));
        // Keys are written in order: the end hint spares the search of the tree.
        out.insert_or_assign(out.end(), std::string(name), std::move(value));
        return {};
    });
}

}  // namespace

ron::Status read_ron(ron::Reader& r, PluginParameters& out) {
    out.clear();
    // Most texts are plain: one pass reads them; the general reading below
    // gives the same maps, and the failures.
    if (ron::read_plain_json_maps(r, out)) {
        return {};
    }
    // Starts over on the same reader, so it counts on a failed first pass leaving r at the start
    // of the map. Each package is read into a map of its own and moved into out only when
    // complete, so a package that fails is not added.
    return r.read_string_map([&](std::string_view package, ron::Range) -> ron::Status {
        std::map<std::string, json::Value> values;
        VELMORA_RON_TRY(read_parameter_values(r, values));
        out.insert_or_assign(out.end(), std::string(package), std::move(values));
        return {};
    });
}

// Both maps are ordered by key, so equal parameters are written in the same order however they
// were filled. That same order is what makes the end hints in the reader pay off.
void write_ron(ron::Writer& w, const PluginParameters& parameters) {
    w.begin_map();
    for (const auto& [package, values] : parameters) {
        w.map_key(package);
        w.begin_map();
        for (const auto& [name, value] : values) {
            w.map_key(name);
            ron::write_json(w, value);
        }
        w.end_map();
    }
    w.end_map();
}

// ---- JSON forms ------------------------------------------------------------------

json::Result<void> read_json(json::Decoder& d, PluginLayer& out) {
    out = PluginLayer{};
    return json::read_record(d, kLayerShape,
                             [&](std::size_t i, json::Decoder& dd) -> json::Result<void> {
                                 // Index 0 is the required package_id; the only other row is
                                 // "enabled", which keeps its default when absent.
                                 if (i == 0) {
                                     json::Result<std::string> id = json::read_string(dd);
                                     if (!id) {
                                         return std::unexpected(std::move(id.error()));
                                     }
                                     out.package_id = std::move(*id);
                                     return {};
                                 }
                                 json::Result<bool> on = json::read_bool(dd);
                                 if (!on) {
                                     return std::unexpected(std::move(on.error()));
                                 }
                                 out.enabled = *on;
                                 return {};
                             });
}

json::Result<void> read_json(json::Decoder& d, std::vector<PluginLayer>& out) {
    out.clear();
    // Gives no text for what was expected, unlike the easing reader, because a list of layers may
    // have any length, zero included.
    return json::read_sequence(
        d, [&](json::Decoder& dd) { return read_json(dd, out.emplace_back()); });
}

json::Result<void> read_json(json::Decoder& d, VietnameseToneShape& out) {
    // Sets the defaults that absent keys keep, since all five keys of this shape may be left out.
    out = VietnameseToneShape{};
    return json::read_record(d, kToneShapeShape,
                             [&](std::size_t i, json::Decoder& dd) -> json::Result<void> {
                                 switch (i) {
                                     case 0:
                                         return read_f32_into(dd, out.compression);
                                     case 1:
                                         return read_f32_into(dd, out.attack_ms);
                                     case 2:
                                         return read_f32_into(dd, out.release_ms);
                                     case 3:
                                         return read_f32_into(dd, out.plateau_ms);
                                     // Index 4, the easing, which in JSON is an array whose length
                                     // is checked only after it has been read.
                                     default:
                                         return read_easing_json(dd, out.easing);
                                 }
                             });
}

}  // namespace velmora::track

/*
 * Converts a preset to RON text and back. Writing lays out the schema, the layers and the
 * parameters in that order and checks for failure once, when the writer finishes. Reading fills a
 * fresh preset through nested struct readers and hands it on only after validate() accepts it
 * against the catalogue. Writing does not validate, so a preset with two equal layers can be
 * written but not parsed again.
 */
#include "velmora/f0fxp/preset.hpp"

#include <cstddef>
#include <utility>

#include "velmora/ron/reader.hpp"
#include "velmora/ron/writer.hpp"
#include "velmora/track/records.hpp"

namespace velmora::f0fxp {

namespace {

constexpr std::string_view kPresetName = "F0FxPreset";
constexpr std::string_view kLayerName = "F0FxLayer";

ron::Status read_layer(ron::Reader& r, F0FxLayer& out) {
    // The reader passes the position in this table, so its order must match the branches below: 0
    // is package_id, 1 is enabled.
    static constexpr ron::Field kFields[] = {{"package_id", true}, {"enabled", true}};
    return r.read_struct(
        kLayerName, kFields,
        [&](std::size_t i) -> ron::Status {
            if (i == 0) {
                return r.read(out.package_id);
            }
            return r.read(out.enabled);
        },
        ron::UnknownFields::Deny);
}

ron::Status read_preset(ron::Reader& r, F0FxPreset& out) {
    static constexpr ron::Field kFields[] = {
        {"schema", true}, {"layers", true}, {"parameters", true}};
    return r.read_struct(
        kPresetName, kFields,
        [&](std::size_t i) -> ron::Status {
            switch (i) {
                case 0:
                    return r.read(out.schema);
                case 1:
                    out.layers.clear();
                    // Each list item appends a layer and reads into it in place. A failure midway
                    // leaves a partial layer in out, which parse discards with the whole preset.
                    return r.read_list(
                        [&]() -> ron::Status { return read_layer(r, out.layers.emplace_back()); });
                default:
                    return track::read_ron(r, out.parameters);
            }
        },
        ron::UnknownFields::Deny);
}

}  // namespace

std::expected<std::string, F0FxPresetError> F0FxPreset::to_ron_string() const {
    ron::Writer w(ron::WriterConfig::preset());
    w.begin_struct(kPresetName);
    w.field("schema", schema);
    w.key("layers");
    w.begin_list();
    for (const F0FxLayer& layer : layers) {
        w.begin_struct(kLayerName);
        w.field("package_id", layer.package_id);
        w.field("enabled", layer.enabled);
        w.end_struct();
    }
    w.end_list();
    w.key("parameters");
    track::write_ron(w, parameters);
    w.end_struct();
    // The calls above return no status that is looked at; a value nested too deeply surfaces here.
    ron::Result<std::string> text = w.finish();
    if (!text) {
        return std::unexpected(F0FxPresetError::Ron{text.error().message()});
    }
    return std::move(*text);
}

std::expected<F0FxPreset, F0FxPresetError> F0FxPreset::parse(std::string_view text,
                                                             const F0FxCatalog& catalog) {
    F0FxPreset preset;
    // A new preset starts with the supported tag; clearing it means the schema that validate()
    // compares can only come from the text.
    preset.schema.clear();
    const ron::Status read =
        ron::read_document(text, [&](ron::Reader& r) { return read_preset(r, preset); });
    if (!read) {
        // to_string() is used here, unlike the message() of the writer's error, because a read
        // failure also carries its position in the text.
        return std::unexpected(F0FxPresetError::Ron{read.error().to_string()});
    }
    if (auto valid = preset.validate(catalog); !valid) {
        return std::unexpected(std::move(valid).error());
    }
    return preset;
}

}  // namespace velmora::f0fxp

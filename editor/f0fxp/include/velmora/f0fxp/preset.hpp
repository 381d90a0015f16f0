#pragma once

// The f0fxp unit, F0 effect presets: the record (`F0FxPreset`, this header) with its RON text and
// strict reader, the catalogue of pitch-effect controls (`F0FxCatalog`, catalog.hpp) and
// validation against it, capture from and application to a voice cast, the preset files with their
// crash-safe write (preset_file.hpp), and the error of every preset operation (`F0FxPresetError`,
// error.hpp).
//
// An F0 effect ("Pitch FX") preset: a voice's stack of post-pitch effect
// layers with the values of their pitch parameters, and its RON text.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/f0fxp/catalog.hpp"
#include "velmora/f0fxp/error.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/track/records.hpp"

namespace velmora::f0fxp {

// The schema tag every preset this build writes carries, and the only one read.
inline constexpr std::string_view kF0FxSchema = "velmora.f0fxp/v1";

struct F0FxLayer {
    std::string package_id;
    bool enabled = true;

    bool operator==(const F0FxLayer&) const = default;
};

// A plain value; ids and keys are kept exactly as read or given.
struct F0FxPreset {
    std::string schema{kF0FxSchema};
    std::vector<F0FxLayer> layers;  // processing order
    // Per package id, the parameter values by key. A package may have an
    // entry only when it is a layer.
    track::PluginParameters parameters;

    bool operator==(const F0FxPreset&) const = default;

    // The file text: CR LF, two-space indentation to level 6 (deeper
    // containers on one line), a comma after every laid-out item, no record
    // names, no final line end. Fails with `Ron` (the writer's message) only
    // for a parameter value nested deeper than the reader would read.
    [[nodiscard]] std::expected<std::string, F0FxPresetError> to_ron_string() const;

    // Reads the RON text strictly (record names optional but exact, every
    // member required once, unknown members refused, nothing after the
    // record) and validates it. RON failures are `Ron` with "line:col: " or
    // "line:col-line:col: " before the reader's message.
    [[nodiscard]] static std::expected<F0FxPreset, F0FxPresetError> parse(
        std::string_view text, const F0FxCatalog& catalog);

    // The first failure, in this order: the schema (byte for byte); the
    // layers in order (ids trimmed of white space: empty is `EmptyPackage`, a
    // repeat `DuplicatePackage` with the trimmed id); then the parameters
    // package by package: the trimmed key must be a layer
    // (`ParametersWithoutLayer`, untrimmed key); a package in the catalogue
    // (looked up untrimmed) needs a control for every key
    // (`UnknownParameter`) and a value of the control's type within its
    // bounds (`InvalidValue`). A package not in the catalogue accepts all.
    [[nodiscard]] std::expected<void, F0FxPresetError> validate(const F0FxCatalog& catalog) const;

    // The cast's layers as they are, and the parameters of the packages that
    // are layers: of a catalogue package only its controls' keys, of another
    // package all (an empty map kept). Not validated.
    static F0FxPreset from_cast(const score::VocalCast& cast, const F0FxCatalog& catalog);

    // Puts the preset into the cast, unvalidated: drops the parameters of the
    // cast's layers unknown to the catalogue and the control parameters of
    // every catalogue package (an entry left empty goes), inserts the
    // preset's parameters, replaces the layers with the preset's and marks
    // them explicit.
    void apply_to_cast(score::VocalCast& cast, const F0FxCatalog& catalog) const;
};

}  // namespace velmora::f0fxp

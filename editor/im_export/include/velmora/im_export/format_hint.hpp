#pragma once

// How the caller wants the adapter of an import or export chosen.

#include <string>
#include <string_view>
#include <variant>

namespace velmora::im_export {

namespace format_hint {
// Detect the format from the bytes (import); the MIDI adapter (export).
struct Auto {
    bool operator==(const Auto&) const = default;
};
// The adapter whose id is "midi".
struct Midi {
    bool operator==(const Midi&) const = default;
};
// The adapter whose id is "musicxml".
struct MusicXml {
    bool operator==(const MusicXml&) const = default;
};
// The adapter with exactly this id.
struct Adapter {
    std::string id;
    bool operator==(const Adapter&) const = default;
};
}  // namespace format_hint

using FormatHintVariant =
    std::variant<format_hint::Auto, format_hint::Midi, format_hint::MusicXml, format_hint::Adapter>;

// `Auto` when default-built.
struct FormatHint : FormatHintVariant {
    using Auto = format_hint::Auto;
    using Midi = format_hint::Midi;
    using MusicXml = format_hint::MusicXml;
    using Adapter = format_hint::Adapter;

    using FormatHintVariant::FormatHintVariant;
};

// Whether an adapter id answers a hint: `Auto` and `Midi` match "midi",
// `MusicXml` matches "musicxml", `Adapter` matches its id byte for byte.
bool matches_hint(std::string_view adapter_id, const FormatHint& hint);

}  // namespace velmora::im_export

#pragma once

// The authored side of the language protocol: one voice track of a song as a
// language module is asked to plan it. Plain values; equality compares every
// field (floats numerically, so a record holding a NaN differs from its copy).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/json/value.hpp"

namespace velmora::language {

// Further named values for language modules, carried unchanged; members in
// byte order of their keys. Free-form JSON values in the records hold sorted
// objects (json::Object), as every reader gives them: the compact text then
// lists their members in key order, and equality compares them by content.
using Extensions = json::Object;

// One tempo change. Also the element of the score document's tempo map.
struct TempoPoint {
    std::uint32_t tick = 0;
    double bpm = 0.0;

    bool operator==(const TempoPoint&) const = default;
};

// One time-signature change.
struct MeterPoint {
    std::uint32_t tick = 0;
    std::uint32_t beats = 0;
    std::uint32_t beat_type = 0;

    bool operator==(const MeterPoint&) const = default;
};

// The span of ticks a track covers.
struct TrackExtent {
    std::uint32_t start_tick = 0;
    std::uint32_t end_tick = 0;

    bool operator==(const TrackExtent&) const = default;
};

// The articulation switches of a note.
struct AuthoredFlags {
    bool breath = false;
    bool accent = false;
    bool staccato = false;

    bool operator==(const AuthoredFlags&) const = default;
};

// What an unsung span is; the words are the engine's pause, silence and
// breath phones.
enum class GapKind : std::uint8_t {
    Pau,
    Sil,
    Br,
};

// One sung note.
struct AuthoredNote {
    std::string id;
    std::uint32_t start_tick = 0;
    std::uint32_t end_tick = 0;
    std::uint8_t pitch = 0;  // MIDI note number
    std::optional<std::string> lyric;
    std::optional<std::string> language;
    std::vector<std::string> ties;
    std::vector<std::string> slurs;  // "start" on a slur's first note, "stop" on its last
    AuthoredFlags flags;
    std::optional<std::string> dynamic;
    // The user's phones for this note; an empty list is a present override.
    std::optional<std::vector<std::string>> phone_override;
    std::optional<json::Value> pitch_expression;
    std::optional<json::Value> vibrato;
    Extensions extensions;

    bool operator==(const AuthoredNote&) const = default;
};

// One span of the track in which nothing is sung.
struct AuthoredGap {
    std::string id;
    std::uint32_t start_tick = 0;
    std::uint32_t end_tick = 0;
    GapKind kind = GapKind::Pau;
    Extensions extensions;

    bool operator==(const AuthoredGap&) const = default;
};

// One voice track as a language module plans it.
struct AuthoredTrack {
    std::string schema;    // "velmora.track/v2" when built by the planning surface
    std::string track_id;  // "voice-<channel from 1>" when built by the planning surface
    std::uint32_t ppq = 0;
    std::vector<TempoPoint> tempo_map;
    std::vector<MeterPoint> meter_map;
    TrackExtent extent;
    std::vector<std::string> language_route;  // own language first, then fallbacks
    std::vector<AuthoredNote> notes;
    std::vector<AuthoredGap> gaps;
    Extensions extensions;

    bool operator==(const AuthoredTrack&) const = default;
};

}  // namespace velmora::language

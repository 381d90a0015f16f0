#pragma once

// The field tables of the score's records and the codecs of their own value
// types. Record names are those RON accepts before a record's parentheses
// and JSON names in its "struct X" expectations.

#include <array>
#include <cstddef>
#include <expected>
#include <string_view>
#include <tuple>

#include "codec.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/language/ron_form.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/pitch.hpp"

namespace velmora::score::detail {

// ---------------------------------------------------------------------------
// Value types.

// RON: `NoteId(n)` or `(n)`, bare only under unwrap_newtypes; JSON: an
// integer.
template <>
struct Codec<NoteId> {
    static ron::Status read_ron(ron::Reader& r, NoteId& out) {
        return r.read_newtype("NoteId", [&] { return r.read(out.value); });
    }
    static json::Result<void> read_json(json::Decoder& d, NoteId& out) {
        return store(json::read_integer<std::uint64_t>(d), out.value);
    }
    static json::Value to_json(NoteId v) { return json::Value(v.value); }
};

// Like NoteId, as `MidiChannel(n)`; never capped here.
template <>
struct Codec<MidiChannel> {
    static ron::Status read_ron(ron::Reader& r, MidiChannel& out) {
        return r.read_newtype("MidiChannel", [&] { return r.read(out.value); });
    }
    static json::Result<void> read_json(json::Decoder& d, MidiChannel& out) {
        return store(json::read_integer<std::uint8_t>(d), out.value);
    }
    static json::Value to_json(MidiChannel v) { return json::Value(v.value); }
};

// A plain string, taken as written.
template <>
struct Codec<LanguageId> {
    static ron::Status read_ron(ron::Reader& r, LanguageId& out) { return r.read(out.text); }
    static json::Result<void> read_json(json::Decoder& d, LanguageId& out) {
        return store(json::read_string(d), out.text);
    }
    static json::Value to_json(const LanguageId& v) { return json::Value(v.text); }
};

inline constexpr std::array<std::string_view, 2> slur_edge_names{"Start", "Stop"};

// RON: the bare identifier; JSON: the string, or an object with that one key
// and a null value. Letter case counts.
template <>
struct Codec<SlurEdge> {
    static ron::Status read_ron(ron::Reader& r, SlurEdge& out) {
        ron::Result<std::size_t> i = r.read_enum("SlurEdge", slur_edge_names);
        return store_index(std::move(i), out);
    }
    static json::Result<void> read_json(json::Decoder& d, SlurEdge& out) {
        json::Result<std::size_t> i = json::read_variant(d, slur_edge_names, "enum SlurEdge");
        return store_index(std::move(i), out);
    }
    static json::Value to_json(SlurEdge v) {
        return json::Value(slur_edge_names[static_cast<std::size_t>(v)]);
    }

  private:
    // The variant's index as the edge, or the reader's error.
    template <class E>
    static std::expected<void, E> store_index(std::expected<std::size_t, E>&& i, SlurEdge& out) {
        if (!i) {
            return std::unexpected(std::move(i).error());
        }
        out = static_cast<SlurEdge>(*i);
        return {};
    }
};

// Lists of language-protocol records, read by that library's own list
// readers on the same reader or decoder (positions and nesting carry on).
template <class L>
struct LanguageList {
    static ron::Status read_ron(ron::Reader& r, L& out) { return language::read_ron(r, out); }
    static json::Result<void> read_json(json::Decoder& d, L& out) {
        return language::read_json(d, out);
    }
};

template <>
struct Codec<std::vector<language::TempoPoint>> : LanguageList<std::vector<language::TempoPoint>> {
};
template <>
struct Codec<std::vector<language::TimingEdit>> : LanguageList<std::vector<language::TimingEdit>> {
};

// ---------------------------------------------------------------------------
// Records.

using enum Presence;

template <>
struct Table<PitchPoint> {
    static constexpr std::string_view name = "PitchPoint";
    static constexpr auto fields = std::tuple{
        field("position", &PitchPoint::position, Required),
        field("cents", &PitchPoint::cents, Required),
    };
};

template <>
struct Table<VibratoSettings> {
    static constexpr std::string_view name = "VibratoSettings";
    static constexpr auto fields = std::tuple{
        field("depth_cents", &VibratoSettings::depth_cents, Defaulted),
        field("rate_hz", &VibratoSettings::rate_hz, Defaulted),
        field("delay", &VibratoSettings::delay, Defaulted),
        field("fade_in", &VibratoSettings::fade_in, Defaulted),
    };
};

template <>
struct Table<PitchExpression> {
    static constexpr std::string_view name = "PitchExpression";
    static constexpr auto fields = std::tuple{
        field("points", &PitchExpression::points, Defaulted),
        field("vibrato", &PitchExpression::vibrato, Defaulted),
    };
};

// In a JSON note array the optional texts and `slur` have no default: only
// the five Defaulted values may be left out at the end.
template <>
struct Table<Note> {
    static constexpr std::string_view name = "Note";
    static constexpr auto fields = std::tuple{
        field("id", &Note::id, Required),
        field("start_tick", &Note::start_tick, Required),
        field("end_tick", &Note::end_tick, Required),
        field("midi", &Note::midi, Required),
        field("channel", &Note::channel, Defaulted),
        field("lyric", &Note::lyric, Optional),
        field("phoneme_override", &Note::phoneme_override, Optional),
        field("language_override", &Note::language_override, Defaulted),
        field("timing_nudge_ticks", &Note::timing_nudge_ticks, Defaulted),
        field("timing_boundary_offsets", &Note::timing_boundary_offsets, Defaulted),
        field("slur", &Note::slur, Optional),
        field("breath", &Note::breath, Required),
        field("accent", &Note::accent, Required),
        field("staccato", &Note::staccato, Required),
        field("dynamic", &Note::dynamic, Optional),
        field("pitch_expression", &Note::pitch_expression, Defaulted),
    };
};

}  // namespace velmora::score::detail

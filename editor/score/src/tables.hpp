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
#include "velmora/ron/json.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/pitch.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::score::detail {

// ---------------------------------------------------------------------------
// Value types.

// `Name(n)`: opens no layout level, so it stays on its key's line.
template <class N>
void write_newtype(ron::Writer& w, std::string_view name, N n) {
    w.begin_newtype(name);
    w.value(n);
    w.end_newtype();
}

// RON: `NoteId(n)` or `(n)`, bare only under unwrap_newtypes; JSON: an
// integer.
template <>
struct Codec<NoteId> {
    static ron::Status read_ron(ron::Reader& r, NoteId& out) {
        return r.read_newtype("NoteId", [&] { return r.read(out.value); });
    }
    static void write_ron(ron::Writer& w, NoteId v) { write_newtype(w, "NoteId", v.value); }
    static json::Result<void> read_json(json::Decoder& d, NoteId& out) {
        return store(json::read_integer<std::uint64_t>(d), out.value);
    }
    static json::Value to_value(NoteId v) { return json::Value(v.value); }
};

// Like NoteId, as `MidiChannel(n)`; never capped here.
template <>
struct Codec<MidiChannel> {
    static ron::Status read_ron(ron::Reader& r, MidiChannel& out) {
        return r.read_newtype("MidiChannel", [&] { return r.read(out.value); });
    }
    static void write_ron(ron::Writer& w, MidiChannel v) {
        write_newtype(w, "MidiChannel", v.value);
    }
    static json::Result<void> read_json(json::Decoder& d, MidiChannel& out) {
        return store(json::read_integer<std::uint8_t>(d), out.value);
    }
    static json::Value to_value(MidiChannel v) { return json::Value(v.value); }
};

// A plain string, taken as written.
template <>
struct Codec<LanguageId> {
    static ron::Status read_ron(ron::Reader& r, LanguageId& out) { return r.read(out.text); }
    static void write_ron(ron::Writer& w, const LanguageId& v) { w.value(v.text); }
    static json::Result<void> read_json(json::Decoder& d, LanguageId& out) {
        return store(json::read_string(d), out.text);
    }
    static json::Value to_value(const LanguageId& v) { return json::Value(v.text); }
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
    static void write_ron(ron::Writer& w, SlurEdge v) {
        w.identifier(slur_edge_names[static_cast<std::size_t>(v)]);
    }
    static json::Result<void> read_json(json::Decoder& d, SlurEdge& out) {
        json::Result<std::size_t> i = json::read_variant(d, slur_edge_names, "enum SlurEdge");
        return store_index(std::move(i), out);
    }
    static json::Value to_value(SlurEdge v) {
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

// Records of the language protocol, read by that library's own readers on
// the same reader or decoder, so positions and the nesting budget carry on.
template <class L>
struct LanguageRecord {
    static ron::Status read_ron(ron::Reader& r, L& out) { return language::read_ron(r, out); }
    static void write_ron(ron::Writer& w, const L& v) { language::write_ron(w, v); }
    static json::Result<void> read_json(json::Decoder& d, L& out) {
        return language::read_json(d, out);
    }
};

template <>
struct Codec<std::vector<language::TempoPoint>>
    : LanguageRecord<std::vector<language::TempoPoint>> {};
template <>
struct Codec<std::vector<language::TimingEdit>>
    : LanguageRecord<std::vector<language::TimingEdit>> {};
template <>
struct Codec<std::optional<language::PitchInfluencePolicy>>
    : LanguageRecord<std::optional<language::PitchInfluencePolicy>> {};

// The track-definition records of a cast, read by the track library's own
// readers in the same way.
template <class S>
struct TrackRecord {
    static ron::Status read_ron(ron::Reader& r, S& out) { return track::read_ron(r, out); }
    static void write_ron(ron::Writer& w, const S& v) { track::write_ron(w, v); }
    static json::Result<void> read_json(json::Decoder& d, S& out) {
        return track::read_json(d, out);
    }
};

template <>
struct Codec<track::VietnameseToneShape> : TrackRecord<track::VietnameseToneShape> {};
template <>
struct Codec<std::vector<track::PluginLayer>> : TrackRecord<std::vector<track::PluginLayer>> {};

// Plugin parameters: a map of maps with string keys and free-form values;
// RON as track definitions hold them. In JSON, at both levels and inside
// every value, a repeated key keeps the later value.
template <>
struct Codec<track::PluginParameters> {
    using Inner = track::PluginParameters::mapped_type;

    static ron::Status read_ron(ron::Reader& r, track::PluginParameters& out) {
        return track::read_ron(r, out);
    }
    static void write_ron(ron::Writer& w, const track::PluginParameters& v) {
        track::write_ron(w, v);
    }
    static json::Result<void> read_json(json::Decoder& d, track::PluginParameters& out) {
        out.clear();
        return json::read_map(d, [&](std::string_view plugin, json::Decoder& dp) {
            std::string plugin_id(plugin);  // the view ends with the value
            Inner values;
            json::Result<void> inner =
                json::read_map(dp, [&](std::string_view key, json::Decoder& dv) {
                    std::string name(key);
                    json::Result<json::Value> v = dv.read_value();
                    if (!v) {
                        return json::Result<void>(std::unexpected(std::move(v).error()));
                    }
                    values.insert_or_assign(std::move(name), std::move(*v));
                    return json::Result<void>();
                });
            if (inner) {
                out.insert_or_assign(std::move(plugin_id), std::move(values));
            }
            return inner;
        });
    }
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

// Every cast key may be left out: a missing one keeps the default cast's
// value (gain 1.0, language "vi", the default tone shape).
template <>
struct Table<VocalCast> {
    static constexpr std::string_view name = "VocalCast";
    static constexpr auto fields = std::tuple{
        field("name", &VocalCast::name, Defaulted),
        field("cast_id", &VocalCast::cast_id, Defaulted),
        field("model_path", &VocalCast::model_path, Defaulted),
        field("gain", &VocalCast::gain, Defaulted),
        field("pan", &VocalCast::pan, Defaulted),
        field("mute", &VocalCast::mute, Defaulted),
        field("solo", &VocalCast::solo, Defaulted),
        field("selected_f0_artifact", &VocalCast::selected_f0_artifact, Defaulted),
        field("pitch_seed", &VocalCast::pitch_seed, Defaulted),
        field("pitch_influence_enabled", &VocalCast::pitch_influence_enabled, Defaulted),
        field("pitch_influence_amount", &VocalCast::pitch_influence_amount, Defaulted),
        field("pitch_influence_policy", &VocalCast::pitch_influence_policy, Defaulted),
        field("vietnamese_tone_weight", &VocalCast::vietnamese_tone_weight, Defaulted),
        field("vietnamese_tone_shape", &VocalCast::vietnamese_tone_shape, Defaulted),
        field("timing_edits", &VocalCast::timing_edits, Defaulted),
        field("language", &VocalCast::language, Defaulted),
        field("language_plugin_id", &VocalCast::language_plugin_id, Defaulted),
        field("language_fallbacks", &VocalCast::language_fallbacks, Defaulted),
        field("plugin_parameters", &VocalCast::plugin_parameters, Defaulted),
        field("plugin_layers", &VocalCast::plugin_layers, Defaulted),
        field("plugin_layers_explicit", &VocalCast::plugin_layers_explicit, Defaulted),
    };
};

template <>
struct Table<ScoreMeta> {
    static constexpr std::string_view name = "ScoreMeta";
    static constexpr auto fields = std::tuple{
        field("comments", &ScoreMeta::comments, Defaulted),
        field("created_with", &ScoreMeta::created_with, Defaulted),
        field("batch_lyrics", &ScoreMeta::batch_lyrics, Defaulted),
        field("stem_export_template", &ScoreMeta::stem_export_template, Defaulted),
    };
};

// `next_id` is a bare integer, not a NoteId record. A document read without
// `meta` has the default metadata, whose `created_with` is empty.
template <>
struct Table<ScoreDocument> {
    static constexpr std::string_view name = "ScoreDocument";
    static constexpr auto fields = std::tuple{
        field("name", &ScoreDocument::name, Required),
        field("ppq", &ScoreDocument::ppq, Required),
        field("tempo_bpm", &ScoreDocument::tempo_bpm, Required),
        field("tempo_map", &ScoreDocument::tempo_map, Defaulted),
        field("time_beats", &ScoreDocument::time_beats, Required),
        field("time_beat_type", &ScoreDocument::time_beat_type, Required),
        field("active_channel", &ScoreDocument::active_channel, Defaulted),
        field("casts", &ScoreDocument::casts, Defaulted),
        field("meta", &ScoreDocument::meta, Defaulted),
        field("notes", &ScoreDocument::notes, Required),
        field("next_id", &ScoreDocument::next_id, Required),
    };
    static ScoreDocument initial() {
        ScoreDocument doc;
        doc.meta = ScoreMeta{};
        return doc;
    }
};

}  // namespace velmora::score::detail

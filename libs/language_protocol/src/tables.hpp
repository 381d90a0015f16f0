/*
 * Ties the protocol's records and enumerations to their wire names, and gives PlannedPhone a
 * hand-written codec. The walkers in ron::field_table go through a Table<T> and pass each member
 * to the Codec of its type, so a nested record is handled by its own table in turn. A record with
 * an array form can also come as a bare list of values, so moving or inserting a field changes
 * that format. Codec<PlannedPhone> has to be declared before anything instantiates it, which
 * including this header ahead of any codec use ensures.
 */
#pragma once

// The field tables of the protocol's records, in declaration order: the
// order of writing in every form and the order in which reading reports a
// missing field.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

#include "fields.hpp"
#include "velmora/language/authored.hpp"
#include "velmora/language/module.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/language/score.hpp"

namespace velmora::language::detail {

// ---- enumerations ----------------------------------------------------------

template <>
struct EnumTable<GapKind> {
    static constexpr std::string_view name = "GapKind";
    // enum_word() indexes this array with the enumerator's value, and reading casts the index of
    // the matched word back to the enumeration. The words must therefore follow the enumerators,
    // counted from 0: value 1 is written as "sil", and "sil" reads back as value 1.
    static constexpr std::array<std::string_view, 3> words{"pau", "sil", "br"};
};

template <>
struct EnumTable<PhoneOwnerKind> {
    static constexpr std::string_view name = "PhoneOwnerKind";
    // A new enumerator needs its word at the same index, since enum_word() does no bounds check.
    static constexpr std::array<std::string_view, 2> words{"note", "gap"};
};

template <>
struct EnumTable<PhoneRole> {
    static constexpr std::string_view name = "PhoneRole";
    // JSON carries the word as a string, RON as a bare identifier. Inside a planned phone's RON
    // map the key is quoted but the word is not: "role": anchor.
    static constexpr std::array<std::string_view, 4> words{"pre", "anchor", "tail", "breath"};
};

template <>
struct EnumTable<DiagnosticSeverity> {
    static constexpr std::string_view name = "DiagnosticSeverity";
    // Both forms carry the word and not the number, so enumerators can be reordered without
    // changing the format, provided the words here move with them.
    static constexpr std::array<std::string_view, 3> words{"info", "warning", "error"};
};

// ---- authored side ---------------------------------------------------------

template <>
struct Table<TempoPoint> {
    static constexpr std::string_view name = "TempoPoint";
    static constexpr bool array_form = true;
    // In the array form position alone assigns the values: [480, 120] gives tick 480 and bpm 120.
    // The names count only where keys are written.
    static constexpr auto fields = std::tuple{
        required("tick", &TempoPoint::tick),
        required("bpm", &TempoPoint::bpm),
    };
};

template <>
struct Table<MeterPoint> {
    static constexpr std::string_view name = "MeterPoint";
    static constexpr bool array_form = true;
    // The strings are the wire spelling and the pointers name the members, so beat_type can be
    // renamed freely while a change to "beatType" breaks existing data.
    static constexpr auto fields = std::tuple{
        required("tick", &MeterPoint::tick),
        required("beats", &MeterPoint::beats),
        required("beatType", &MeterPoint::beat_type),
    };
};

template <>
struct Table<TrackExtent> {
    static constexpr std::string_view name = "TrackExtent";
    static constexpr bool array_form = true;
    // Both ends are required, so an extent with only one of them fails to read and is not
    // completed from a default.
    static constexpr auto fields = std::tuple{
        required("startTick", &TrackExtent::start_tick),
        required("endTick", &TrackExtent::end_tick),
    };
};

template <>
struct Table<AuthoredFlags> {
    static constexpr std::string_view name = "AuthoredFlags";
    static constexpr bool array_form = true;
    // Reading is lenient and writing is complete. An object holding only "accent" leaves breath
    // and staccato at their defaults, and writing the result gives all three keys again.
    static constexpr auto fields = std::tuple{
        defaulted("breath", &AuthoredFlags::breath, Emit::Always),
        defaulted("accent", &AuthoredFlags::accent, Emit::Always),
        defaulted("staccato", &AuthoredFlags::staccato, Emit::Always),
    };
};

template <>
struct Table<AuthoredNote> {
    static constexpr std::string_view name = "AuthoredNote";
    static constexpr bool array_form = true;
    // The four required fields are always written; the others drop out when absent or equal to
    // their default, so a plain note stays short. This works together with the AuthoredFlags
    // table: flags at their default vanish as a whole, but as soon as one is set the record is
    // written with all three of its keys.
    static constexpr auto fields = std::tuple{
        required("id", &AuthoredNote::id),
        required("startTick", &AuthoredNote::start_tick),
        required("endTick", &AuthoredNote::end_tick),
        required("pitch", &AuthoredNote::pitch),
        optional("lyric", &AuthoredNote::lyric),
        optional("language", &AuthoredNote::language),
        defaulted("ties", &AuthoredNote::ties, Emit::UnlessDefault),
        defaulted("slurs", &AuthoredNote::slurs, Emit::UnlessDefault),
        defaulted("flags", &AuthoredNote::flags, Emit::UnlessDefault),
        optional("dynamic", &AuthoredNote::dynamic),
        optional("phoneOverride", &AuthoredNote::phone_override),
        optional("pitchExpression", &AuthoredNote::pitch_expression),
        optional("vibrato", &AuthoredNote::vibrato),
        defaulted("extensions", &AuthoredNote::extensions, Emit::UnlessDefault),
    };
};

template <>
struct Table<AuthoredGap> {
    static constexpr std::string_view name = "AuthoredGap";
    static constexpr bool array_form = true;
    // `kind` goes through the codec of GapKind, so a word outside that enumeration's list fails
    // the whole gap.
    static constexpr auto fields = std::tuple{
        required("id", &AuthoredGap::id),
        required("startTick", &AuthoredGap::start_tick),
        required("endTick", &AuthoredGap::end_tick),
        required("kind", &AuthoredGap::kind),
        defaulted("extensions", &AuthoredGap::extensions, Emit::UnlessDefault),
    };
};

template <>
struct Table<AuthoredTrack> {
    static constexpr std::string_view name = "AuthoredTrack";
    static constexpr bool array_form = true;
    // Only `extensions` may be missing. The lists are required and therefore written even when
    // empty, so a track without gaps still has to carry an empty "gaps"; leaving out the key is an
    // error and does not mean "none".
    static constexpr auto fields = std::tuple{
        required("schema", &AuthoredTrack::schema),
        required("trackId", &AuthoredTrack::track_id),
        required("ppq", &AuthoredTrack::ppq),
        required("tempoMap", &AuthoredTrack::tempo_map),
        required("meterMap", &AuthoredTrack::meter_map),
        required("extent", &AuthoredTrack::extent),
        required("languageRoute", &AuthoredTrack::language_route),
        required("notes", &AuthoredTrack::notes),
        required("gaps", &AuthoredTrack::gaps),
        defaulted("extensions", &AuthoredTrack::extensions, Emit::UnlessDefault),
    };
};

// ---- module side -----------------------------------------------------------

template <>
struct Table<Diagnostic> {
    static constexpr std::string_view name = "Diagnostic";
    static constexpr bool array_form = true;
    // A record array may end after `message`: the two ids then stay absent.
    static constexpr auto fields = std::tuple{
        required("severity", &Diagnostic::severity),
        required("code", &Diagnostic::code),
        required("message", &Diagnostic::message),
        defaulted("ownerId", &Diagnostic::owner_id, Emit::UnlessDefault),
        defaulted("phoneId", &Diagnostic::phone_id, Emit::UnlessDefault),
    };
};

template <>
struct Table<ModuleProvenance> {
    static constexpr std::string_view name = "ModuleProvenance";
    static constexpr bool array_form = true;
    // `bundleHash` may be missing on reading but is written in every case, so a record that came
    // without the key gains it when written back.
    static constexpr auto fields = std::tuple{
        required("protocol", &ModuleProvenance::protocol),
        required("moduleId", &ModuleProvenance::module_id),
        required("moduleVersion", &ModuleProvenance::module_version),
        defaulted("bundleHash", &ModuleProvenance::bundle_hash, Emit::Always),
        required("selectedLanguage", &ModuleProvenance::selected_language),
        required("route", &ModuleProvenance::route),
    };
};

// ---- plan side -------------------------------------------------------------

// A planned phone keeps its undeclared keys, so it has no array form and its
// RON form is a map with quoted keys (see phone.hpp).
template <>
struct Table<PlannedPhone> {
    static constexpr std::string_view name = "PlannedPhone";
    static constexpr bool array_form = false;
    // `sourceCount` is the lenient one among the source fields: input without it still reads, and
    // writing puts it in every time. PhonePlan::repair_legacy_source_counts() can then correct
    // counts that do not exceed their index: for one owner with indices 0, 1 and 2 and counts of
    // 1, it sets all three to 3. `velocity` and `sourceNoteIds` are left out when absent or
    // default.
    static constexpr auto fields = std::tuple{
        required("id", &PlannedPhone::id),
        required("ownerId", &PlannedPhone::owner_id),
        defaulted("sourceNoteIds", &PlannedPhone::source_note_ids, Emit::UnlessDefault),
        required("ownerKind", &PlannedPhone::owner_kind),
        required("phone", &PlannedPhone::phone),
        required("role", &PlannedPhone::role),
        required("weight", &PlannedPhone::weight),
        required("ghost", &PlannedPhone::ghost),
        required("vacuum", &PlannedPhone::vacuum),
        optional("velocity", &PlannedPhone::velocity),
        required("start100ns", &PlannedPhone::start_100ns),
        required("end100ns", &PlannedPhone::end_100ns),
        required("sourceIndex", &PlannedPhone::source_index),
        defaulted("sourceCount", &PlannedPhone::source_count, Emit::Always),
        required("tone", &PlannedPhone::tone),
        required("vowelSign", &PlannedPhone::vowel_sign),
        required("metadata", &PlannedPhone::metadata),
        required("note", &PlannedPhone::note),
    };
};

template <>
struct Table<PhonePlan> {
    static constexpr std::string_view name = "PhonePlan";
    static constexpr bool array_form = true;
    // A plan can come as an array, but the phones within it stay keyed, because PlannedPhone has
    // no array form.
    static constexpr auto fields = std::tuple{
        required("protocol", &PhonePlan::protocol),
        required("trackSchema", &PhonePlan::track_schema),
        required("trackId", &PhonePlan::track_id),
        required("phones", &PhonePlan::phones),
        required("diagnostics", &PhonePlan::diagnostics),
        required("provenance", &PhonePlan::provenance),
    };
};

template <>
struct Table<ContextGroups> {
    static constexpr std::string_view name = "ContextGroups";
    static constexpr bool array_form = true;
    // All of these are required, so a partial set fails to read. In the array form the value for
    // "p" comes first, ahead of the one for "a"; sorting this list by name would shift the values
    // into the wrong members.
    static constexpr auto fields = std::tuple{
        required("p", &ContextGroups::p), required("a", &ContextGroups::a),
        required("b", &ContextGroups::b), required("c", &ContextGroups::c),
        required("d", &ContextGroups::d), required("e", &ContextGroups::e),
        required("f", &ContextGroups::f), required("g", &ContextGroups::g),
        required("h", &ContextGroups::h), required("i", &ContextGroups::i),
        required("j", &ContextGroups::j),
    };
};

template <>
struct Table<EngineRow> {
    static constexpr std::string_view name = "EngineRow";
    static constexpr bool array_form = true;
    // The three optional fields differ on writing. An absent `noteId` or `gapId` is left out with
    // its key, while `midi` is passed Emit::Always, so its key appears even when there is no
    // value. On reading, a missing key leaves any of the three absent.
    static constexpr auto fields = std::tuple{
        required("rowId", &EngineRow::row_id),
        required("sourcePhoneId", &EngineRow::source_phone_id),
        required("segmentIndex", &EngineRow::segment_index),
        required("start100ns", &EngineRow::start_100ns),
        required("end100ns", &EngineRow::end_100ns),
        required("phoneme", &EngineRow::phoneme),
        optional("noteId", &EngineRow::note_id),
        optional("gapId", &EngineRow::gap_id),
        required("scoreStartTick", &EngineRow::score_start_tick),
        required("scoreEndTick", &EngineRow::score_end_tick),
        optional("midi", &EngineRow::midi, Emit::Always),
        required("contexts", &EngineRow::contexts),
    };
};

template <>
struct Table<EngineScore> {
    static constexpr std::string_view name = "EngineScore";
    static constexpr bool array_form = true;
    // Every field is required, so a score with no rows or no diagnostics still has to name both
    // keys, and writing does so.
    static constexpr auto fields = std::tuple{
        required("kind", &EngineScore::kind),
        required("protocol", &EngineScore::protocol),
        required("trackId", &EngineScore::track_id),
        required("rows", &EngineScore::rows),
        required("diagnostics", &EngineScore::diagnostics),
        required("provenance", &EngineScore::provenance),
    };
};

template <>
struct Table<TimingEdit> {
    static constexpr std::string_view name = "TimingEdit";
    static constexpr bool array_form = true;
    // Array form example: ["x", -50000] sets the phone id to "x" and the boundary offset to
    // -50000, in the unit that the wire name states.
    static constexpr auto fields = std::tuple{
        required("phoneId", &TimingEdit::phone_id),
        required("boundaryOffset100ns", &TimingEdit::boundary_offset_100ns),
    };
};

// ---- pitch-influence policy ------------------------------------------------

template <>
struct Table<PitchInfluencePoint> {
    static constexpr std::string_view name = "PitchInfluencePoint";
    static constexpr bool array_form = true;
    // The table checks presence and type only. That a position lies in 0 to 1 and a value in -1 to
    // 1 is left to PitchInfluencePolicy::validate().
    static constexpr auto fields = std::tuple{
        required("position", &PitchInfluencePoint::position),
        required("value", &PitchInfluencePoint::value),
    };
};

template <>
struct Table<PitchInfluenceContour> {
    static constexpr std::string_view name = "PitchInfluenceContour";
    static constexpr bool array_form = true;
    // Reading accepts a repeated tone or points out of order; validate() is what rejects them.
    static constexpr auto fields = std::tuple{
        required("tone", &PitchInfluenceContour::tone),
        required("points", &PitchInfluenceContour::points),
    };
};

template <>
struct Table<PitchInfluenceEnvelope> {
    static constexpr std::string_view name = "PitchInfluenceEnvelope";
    static constexpr bool array_form = true;
    // The key suffix carries the unit: the three times are milliseconds, which validate() limits
    // to 0 to 2000, and each easing number must lie in 0 to 1.
    static constexpr auto fields = std::tuple{
        required("attackMs", &PitchInfluenceEnvelope::attack_ms),
        required("releaseMs", &PitchInfluenceEnvelope::release_ms),
        required("plateauMs", &PitchInfluenceEnvelope::plateau_ms),
        required("easing", &PitchInfluenceEnvelope::easing),
    };
};

template <>
struct Table<PitchInfluencePolicy> {
    static constexpr std::string_view name = "PitchInfluencePolicy";
    static constexpr bool array_form = true;
    // No field has a default, so a policy is either complete or fails to read. A complete one can
    // still break the rules of validate(), for example with a blank label.
    static constexpr auto fields = std::tuple{
        required("id", &PitchInfluencePolicy::id),
        required("version", &PitchInfluencePolicy::version),
        required("label", &PitchInfluencePolicy::label),
        required("recommendedAmount", &PitchInfluencePolicy::recommended_amount),
        required("compression", &PitchInfluencePolicy::compression),
        required("envelope", &PitchInfluencePolicy::envelope),
        required("contours", &PitchInfluencePolicy::contours),
    };
};

}  // namespace velmora::language::detail

namespace velmora::language::detail {

// The declared keys first, in table order, then the kept undeclared ones in
// byte order; an undeclared entry never replaces a declared key.
template <>
struct Codec<PlannedPhone> {
    // RON: a map in braces with quoted keys (a struct or a bare key fails).
    // Declared keys fill their fields, a repeat failing at once; the others
    // are kept as JSON values, a repeat keeping the later one. After the
    // closing brace the required keys are checked in table order.
    static ron::Status read_ron(ron::Reader& r, PlannedPhone& out) {
        // Besides sizing `seen`, n separates the two kinds of key: find_field() gives an index
        // below n for a declared key, and anything else counts as undeclared.
        constexpr std::size_t n = field_count<PlannedPhone>;
        std::array<bool, n> seen{};
        // Kept up to date only for the missing-field error below. By the time that error is raised
        // the reader has passed the closing brace, so the place has to be found again from this
        // offset.
        std::size_t last = r.peek().begin;  // the brace, then the end of each value
        VELMORA_RON_TRY(
            r.read_string_map([&](std::string_view key, ron::Range range) -> ron::Status {
                const std::size_t index = ron::field_table::find_field<Table, PlannedPhone>(key);
                if (index < n) {
                    // Tested before the value is read, so the first value stays in its field and
                    // the error points at the repeated key through `range`.
                    if (seen[index]) {
                        return std::unexpected(
                            r.duplicate_field(key, Table<PlannedPhone>::name, range));
                    }
                    seen[index] = true;
                    VELMORA_RON_TRY(ron::field_table::read_ron_field<Table, Codec>(r, out, index));
                } else {
                    json::Value v;
                    // Parsed into a local value first, so a value that fails to parse leaves no
                    // half-made entry in `extra`.
                    VELMORA_RON_TRY(ron::read_json(r, v));
                    out.extra.insert_or_assign(std::string(key), std::move(v));
                }
                // After a value the next token is a comma or the closing brace, so a brace inside
                // the value can no longer be mistaken for the end of the map.
                last = r.peek().begin;
                return {};
            }));
        // Only the first gap is reported: input lacking both "phone" and "id" names "id", which is
        // earlier in the table. Optional and defaulted fields are not reset when their key is
        // missing, so they keep what `out` held on entry; pass a fresh PlannedPhone to get the
        // defaults.
        for (std::size_t i = 0; i < n; ++i) {
            if (!seen[i] && ron_fields<PlannedPhone>[i].required) {
                const std::size_t at = closing_brace(r.text(), last);
                // The range is empty, since a missing key has no text of its own; it marks the
                // spot just before the closing brace.
                return std::unexpected(r.missing_field(ron_fields<PlannedPhone>[i].name,
                                                       Table<PlannedPhone>::name,
                                                       ron::Range{at, at}));
            }
        }
        return {};
    }
    static void write_ron(ron::Writer& w, const PlannedPhone& v) {
        w.begin_map();
        // The lambda is generic because each member has its own type. decay_t strips the const
        // reference, which leaves the type that Codec is specialised for. Fields that their Emit
        // rule leaves out do not reach the lambda.
        ron::field_table::for_each_written<Table>(v, [&](const auto& field, const auto& member) {
            w.map_key(field.name);
            Codec<std::decay_t<decltype(member)>>::write_ron(w, member);
        });
        for (const auto& [key, value] : v.extra) {
            // Reading does not put a declared key into `extra`, but other code can. Writing it
            // here would repeat the key, and read_ron() fails on a repeat.
            if (!is_declared(key)) {
                w.map_key(key);
                ron::write_json(w, value);
            }
        }
        w.end_map();
    }
    // The offset of the `}` that closed a map, found from the map's opening
    // brace or the end of its last value (a comma may stand between).
    static std::size_t closing_brace(std::string_view text, std::size_t from) {
        // Token offsets count from the start of the substring, so `from` is added back. With the
        // text {"a": 1 , } and from = 8, the comma is skipped, the brace is found at 2, and the
        // result is 10. For an empty map `from` is the opening brace itself, which is skipped in
        // the same way.
        ron::Lexer lexer(text.substr(from));
        for (;;) {
            const ron::Token t = lexer.next();
            // End and Invalid also stop the loop, so it finishes even if no closing brace turns
            // up.
            if (t.is(ron::TokenKind::RBrace) || t.is(ron::TokenKind::End) ||
                t.is(ron::TokenKind::Invalid)) {
                return from + t.begin;
            }
        }
    }
    static json::Result<void> read_json(json::Decoder& d, PlannedPhone& out) {
        // read_record() drives the walk and calls back with either a table index for a declared
        // key or the key itself for an undeclared one. The callbacks use the decoder they are
        // handed, and an error from either is returned.
        return json::read_record(
            d, ron::field_table::json_shape<Table, PlannedPhone>,
            [&](std::size_t index, json::Decoder& dd) {
                return ron::field_table::read_json_field<Table, Codec>(dd, out, index);
            },
            [&](std::string_view key, json::Decoder& dd) -> json::Result<void> {
                json::Result<json::Value> v = dd.read_value();
                if (!v) {
                    return std::unexpected(std::move(v.error()));
                }
                // A repeated undeclared key keeps its later value, the same rule as in read_ron().
                out.extra.insert_or_assign(std::string(key), std::move(*v));
                return {};
            });
    }
    static void write_compact(json::CompactWriter& w, const PlannedPhone& v) {
        w.begin_object();
        ron::field_table::write_compact_fields<Table, Codec>(w, v);
        for (const auto& [key, value] : v.extra) {
            // Same guard as in write_ron(): without it an entry named like a field could put the
            // key into the object twice.
            if (!is_declared(key)) {
                w.key(key).value(value);
            }
        }
        w.end_object();
    }
    static json::Value to_value(const PlannedPhone& v) {
        // The fields go in before the kept entries because emplace() leaves an existing key alone.
        // The other way round, an entry in `extra` would win over the field of the same name.
        json::Object out = ron::field_table::to_object_fields<Table, Codec>(v);
        for (const auto& [key, value] : v.extra) {
            out.emplace(key, value);  // a declared member stays
        }
        return json::Value(std::move(out));
    }
    // Compares with wire names, not member names: "ownerId" has index 1 and is declared, while
    // "owner_id" matches no field and is kept as an extra entry.
    static bool is_declared(std::string_view key) {
        return ron::field_table::find_field<Table, PlannedPhone>(key) < field_count<PlannedPhone>;
    }
};

}  // namespace velmora::language::detail

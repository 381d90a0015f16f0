#pragma once

// The RON forms of the language records, inside track definitions and the
// score document.
//
// Records are structs of `name: value` pairs in declaration order; a planned
// phone is a map in braces with quoted keys (it keeps undeclared keys).
// Whether record names stand before the parentheses, and the layout, are the
// enclosing writer's settings; readers accept the record's own name or none,
// and another name fails. Reading takes keys in any order, refuses a key
// given twice at once, skips undeclared keys with their whole value and,
// after the record ends, reports the first missing required key in
// declaration order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/language/authored.hpp"
#include "velmora/language/module.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/language/score.hpp"
#include "velmora/ron/reader.hpp"
#include "velmora/ron/writer.hpp"

namespace velmora::language {

// ---- reading ---------------------------------------------------------------
// The record is filled in place; on failure its contents are unspecified.

ron::Status read_ron(ron::Reader& r, AuthoredTrack& out);
ron::Status read_ron(ron::Reader& r, TempoPoint& out);
ron::Status read_ron(ron::Reader& r, MeterPoint& out);
ron::Status read_ron(ron::Reader& r, TrackExtent& out);
ron::Status read_ron(ron::Reader& r, AuthoredNote& out);
ron::Status read_ron(ron::Reader& r, AuthoredGap& out);
ron::Status read_ron(ron::Reader& r, AuthoredFlags& out);
ron::Status read_ron(ron::Reader& r, PhonePlan& out);
ron::Status read_ron(ron::Reader& r, PlannedPhone& out);
ron::Status read_ron(ron::Reader& r, EngineScore& out);
ron::Status read_ron(ron::Reader& r, EngineRow& out);
ron::Status read_ron(ron::Reader& r, ContextGroups& out);
ron::Status read_ron(ron::Reader& r, Diagnostic& out);
ron::Status read_ron(ron::Reader& r, ModuleProvenance& out);
ron::Status read_ron(ron::Reader& r, TimingEdit& out);
// A track definition's optional records: `None` or `Some(record)`.
ron::Status read_ron(ron::Reader& r, std::optional<AuthoredTrack>& out);
ron::Status read_ron(ron::Reader& r, std::optional<PhonePlan>& out);
ron::Status read_ron(ron::Reader& r, std::optional<EngineScore>& out);
// The value of a holder's `pitch_influence_policy`: `None` or `Some(policy)`.
ron::Status read_ron(ron::Reader& r, PitchInfluencePolicy& out);
ron::Status read_ron(ron::Reader& r, std::optional<PitchInfluencePolicy>& out);
// Lists in written order: the timing edits and the tempo map.
ron::Status read_ron(ron::Reader& r, std::vector<TimingEdit>& out);
ron::Status read_ron(ron::Reader& r, std::vector<TempoPoint>& out);

// ---- writing ---------------------------------------------------------------

void write_ron(ron::Writer& w, const AuthoredTrack& v);
void write_ron(ron::Writer& w, const TempoPoint& v);
void write_ron(ron::Writer& w, const MeterPoint& v);
void write_ron(ron::Writer& w, const TrackExtent& v);
void write_ron(ron::Writer& w, const AuthoredNote& v);
void write_ron(ron::Writer& w, const AuthoredGap& v);
void write_ron(ron::Writer& w, const AuthoredFlags& v);
void write_ron(ron::Writer& w, const PhonePlan& v);
void write_ron(ron::Writer& w, const PlannedPhone& v);
void write_ron(ron::Writer& w, const EngineScore& v);
void write_ron(ron::Writer& w, const EngineRow& v);
void write_ron(ron::Writer& w, const ContextGroups& v);
void write_ron(ron::Writer& w, const Diagnostic& v);
void write_ron(ron::Writer& w, const ModuleProvenance& v);
void write_ron(ron::Writer& w, const TimingEdit& v);
// `None`, or `Some(record)`.
void write_ron(ron::Writer& w, const std::optional<AuthoredTrack>& v);
void write_ron(ron::Writer& w, const std::optional<PhonePlan>& v);
void write_ron(ron::Writer& w, const std::optional<EngineScore>& v);
// The policy's structs carry their names when the writer asks for names (the
// score document) and none otherwise (track definitions); `easing` is a
// tuple of four floats.
void write_ron(ron::Writer& w, const PitchInfluencePolicy& v);
void write_ron(ron::Writer& w, const std::optional<PitchInfluencePolicy>& v);
// Whole lists, an empty one as `[]`.
void write_ron(ron::Writer& w, const std::vector<TimingEdit>& v);
void write_ron(ron::Writer& w, const std::vector<TempoPoint>& v);

// The tempo map as one field of the enclosing struct, under the holder's
// own field name (`tempoMap` in a track, `tempo_map` in the score).
void write_tempo_map(ron::Writer& w, std::string_view field, const std::vector<TempoPoint>& v);

// ---- whole texts -------------------------------------------------------------

// One record (or list) as a whole text, only white space and comments after it.
template <class T>
ron::Result<T> from_ron_text(std::string_view text, ron::ReaderOptions options = {}) {
    T out{};
    if (ron::Status s = ron::read_document(
            text, [&](ron::Reader& r) { return read_ron(r, out); }, options);
        !s) {
        return std::unexpected(std::move(s.error()));
    }
    return out;
}

template <class T>
ron::Result<std::string> to_ron_text(const T& v, ron::WriterConfig config) {
    ron::Writer w(std::move(config));
    write_ron(w, v);
    return w.finish();
}

}  // namespace velmora::language

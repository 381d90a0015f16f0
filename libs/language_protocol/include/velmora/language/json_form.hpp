#pragma once

// The JSON forms of the language records.
//
// Reading goes through a json::Decoder, so the same code reads a module's
// answer from an already parsed value (json::ValueDecoder, no positions) and
// the score document's lists from a JSON text (json::TextDecoder, with
// positions and repeated keys reported). Keys may come in any order, keys a
// record does not declare are skipped (a planned phone keeps them), and
// records other than the planned phone may also be given as an array of
// their values in field order.
//
// Writing: the compact text (no white space, members in declaration order,
// nested free-form values in key order) whose bytes are hashed into cache
// keys, and a generic JSON value (every object key-sorted) for requests to
// language modules.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json/decode.hpp"
#include "velmora/json/value.hpp"
#include "velmora/json/write.hpp"
#include "velmora/language/authored.hpp"
#include "velmora/language/module.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/language/score.hpp"

namespace velmora::language {

// ---- reading ---------------------------------------------------------------
// The record is filled in place; on failure its contents are unspecified.

json::Result<void> read_json(json::Decoder& d, PhonePlan& out);
json::Result<void> read_json(json::Decoder& d, PlannedPhone& out);
json::Result<void> read_json(json::Decoder& d, EngineScore& out);
json::Result<void> read_json(json::Decoder& d, EngineRow& out);
json::Result<void> read_json(json::Decoder& d, ContextGroups& out);
json::Result<void> read_json(json::Decoder& d, Diagnostic& out);
json::Result<void> read_json(json::Decoder& d, ModuleProvenance& out);
json::Result<void> read_json(json::Decoder& d, TimingEdit& out);
json::Result<void> read_json(json::Decoder& d, TempoPoint& out);
// A pitch-influence policy (read only; nothing writes one as JSON). Numbers
// are narrowed to 32-bit floats, `tone` must fit 8 bits, `easing` is an array
// of exactly four numbers. Null stands only for the whole optional policy.
json::Result<void> read_json(json::Decoder& d, PitchInfluencePolicy& out);
json::Result<void> read_json(json::Decoder& d, std::optional<PitchInfluencePolicy>& out);
// Lists: a JSON array ("a sequence"), one bad element failing the whole list.
json::Result<void> read_json(json::Decoder& d, std::vector<Diagnostic>& out);
json::Result<void> read_json(json::Decoder& d, std::vector<EngineRow>& out);
json::Result<void> read_json(json::Decoder& d, std::vector<TimingEdit>& out);
json::Result<void> read_json(json::Decoder& d, std::vector<TempoPoint>& out);

// A record (or list) from a parsed value; no partial record on failure.
template <class T>
json::Result<T> from_json_value(const json::Value& value) {
    T out{};
    json::ValueDecoder d(value);
    if (json::Result<void> r = read_json(d, out); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return out;
}

// A record (or list) from a whole JSON text; only white space may follow.
template <class T>
json::Result<T> from_json_text(std::string_view text) {
    return json::decode_text(text, [](json::Decoder& d) -> json::Result<T> {
        T out{};
        if (json::Result<void> r = read_json(d, out); !r) {
            return std::unexpected(std::move(r.error()));
        }
        return out;
    });
}

// ---- compact text ------------------------------------------------------------

void write_compact(json::CompactWriter& w, const AuthoredTrack& v);
void write_compact(json::CompactWriter& w, const TempoPoint& v);
void write_compact(json::CompactWriter& w, const MeterPoint& v);
void write_compact(json::CompactWriter& w, const TrackExtent& v);
void write_compact(json::CompactWriter& w, const AuthoredNote& v);
void write_compact(json::CompactWriter& w, const AuthoredGap& v);
void write_compact(json::CompactWriter& w, const AuthoredFlags& v);
void write_compact(json::CompactWriter& w, const PhonePlan& v);
void write_compact(json::CompactWriter& w, const PlannedPhone& v);
void write_compact(json::CompactWriter& w, const EngineScore& v);
void write_compact(json::CompactWriter& w, const EngineRow& v);
void write_compact(json::CompactWriter& w, const ContextGroups& v);
void write_compact(json::CompactWriter& w, const Diagnostic& v);
void write_compact(json::CompactWriter& w, const ModuleProvenance& v);
void write_compact(json::CompactWriter& w, const TimingEdit& v);
// A JSON array in list order ("[]" when empty).
void write_compact(json::CompactWriter& w, const std::vector<TimingEdit>& v);

// An absent record is written as null.
template <class T>
void write_compact(json::CompactWriter& w, const std::optional<T>& v) {
    if (v) {
        write_compact(w, *v);
    } else {
        w.null();
    }
}

template <class T>
std::string to_compact_json(const T& v) {
    std::string out;
    json::CompactWriter w(out);
    write_compact(w, v);
    return out;
}

// ---- generic value -----------------------------------------------------------

json::Value to_json_value(const AuthoredTrack& v);
json::Value to_json_value(const PhonePlan& v);

}  // namespace velmora::language

/*
 * Gives the protocol's records their public JSON reading and writing, as thin overloads over the
 * codecs from tables.hpp. The argument's type picks the overload, the file-local read() or write()
 * turns that type into detail::Codec<T>, and the codec does the work; a read error goes back to
 * the caller unchanged. Reading pulls from a json::Decoder, while writing either streams into a
 * json::CompactWriter or builds a json::Value tree.
 */
#include "velmora/language/json_form.hpp"

#include "tables.hpp"

namespace velmora::language {

namespace {

// T is deduced from `out`, so a std::vector or std::optional argument selects the codec of that
// wrapper and not the one of the record inside it.
template <class T>
json::Result<void> read(json::Decoder& d, T& out) {
    return detail::Codec<T>::read_json(d, out);
}

template <class T>
void write(json::CompactWriter& w, const T& v) {
    detail::Codec<T>::write_compact(w, v);
}

}  // namespace

json::Result<void> read_json(json::Decoder& d, PhonePlan& out) {
    return read(d, out);
}
// Undeclared keys are added to out.extra, which is not cleared first, so entries already in `out`
// stay beside the new ones.
json::Result<void> read_json(json::Decoder& d, PlannedPhone& out) {
    return read(d, out);
}
json::Result<void> read_json(json::Decoder& d, EngineScore& out) {
    return read(d, out);
}
json::Result<void> read_json(json::Decoder& d, EngineRow& out) {
    return read(d, out);
}
json::Result<void> read_json(json::Decoder& d, ContextGroups& out) {
    return read(d, out);
}
json::Result<void> read_json(json::Decoder& d, Diagnostic& out) {
    return read(d, out);
}
json::Result<void> read_json(json::Decoder& d, ModuleProvenance& out) {
    return read(d, out);
}
json::Result<void> read_json(json::Decoder& d, TimingEdit& out) {
    return read(d, out);
}
json::Result<void> read_json(json::Decoder& d, TempoPoint& out) {
    return read(d, out);
}
// Decodes only. The ranges and contour rules are checked by PitchInfluencePolicy::validate(),
// which this overload does not call, so a caller that relies on them has to call it after reading.
json::Result<void> read_json(json::Decoder& d, PitchInfluencePolicy& out) {
    return read(d, out);
}
json::Result<void> read_json(json::Decoder& d, std::optional<PitchInfluencePolicy>& out) {
    return read(d, out);
}
json::Result<void> read_json(json::Decoder& d, std::vector<Diagnostic>& out) {
    return read(d, out);
}
json::Result<void> read_json(json::Decoder& d, std::vector<EngineRow>& out) {
    return read(d, out);
}
json::Result<void> read_json(json::Decoder& d, std::vector<TimingEdit>& out) {
    return read(d, out);
}
json::Result<void> read_json(json::Decoder& d, std::vector<TempoPoint>& out) {
    return read(d, out);
}

void write_compact(json::CompactWriter& w, const AuthoredTrack& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const TempoPoint& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const MeterPoint& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const TrackExtent& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const AuthoredNote& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const AuthoredGap& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const AuthoredFlags& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const PhonePlan& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const PlannedPhone& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const EngineScore& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const EngineRow& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const ContextGroups& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const Diagnostic& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const ModuleProvenance& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const TimingEdit& v) {
    write(w, v);
}
void write_compact(json::CompactWriter& w, const std::vector<TimingEdit>& v) {
    write(w, v);
}

// Builds a tree in memory instead of text, for callers that go on to inspect or embed the value.
json::Value to_json_value(const AuthoredTrack& v) {
    return detail::Codec<AuthoredTrack>::to_value(v);
}
json::Value to_json_value(const PhonePlan& v) {
    return detail::Codec<PhonePlan>::to_value(v);
}

}  // namespace velmora::language

/*
 * Writes the protocol's records as RON and reads the engine score, its rows and the timing edits
 * back; the readers of the track, plan and policy types are in ron_track_reading.cpp and
 * ron_plan_reading.cpp. Each overload passes its argument to the file-local read() or write(),
 * which selects detail::Codec<T> from the argument's type. A failed read returns the codec's
 * status as it is.
 */
#include "velmora/language/ron_form.hpp"

#include "tables.hpp"

namespace velmora::language {

namespace {

template <class T>
ron::Status read(ron::Reader& r, T& out) {
    return detail::Codec<T>::read_ron(r, out);
}

// Deduction through const T& drops the const, so T is the plain type that the codecs are
// specialised for.
template <class T>
void write(ron::Writer& w, const T& v) {
    detail::Codec<T>::write_ron(w, v);
}

}  // namespace

ron::Status read_ron(ron::Reader& r, EngineScore& out) {
    return read(r, out);
}
ron::Status read_ron(ron::Reader& r, EngineRow& out) {
    return read(r, out);
}
ron::Status read_ron(ron::Reader& r, TimingEdit& out) {
    return read(r, out);
}
ron::Status read_ron(ron::Reader& r, std::optional<EngineScore>& out) {
    return read(r, out);
}
ron::Status read_ron(ron::Reader& r, std::vector<TimingEdit>& out) {
    return read(r, out);
}

void write_ron(ron::Writer& w, const AuthoredTrack& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const TempoPoint& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const MeterPoint& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const TrackExtent& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const AuthoredNote& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const AuthoredGap& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const AuthoredFlags& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const PhonePlan& v) {
    write(w, v);
}
// Comes out as a map with quoted keys, unlike the records that use the codec made from their
// table.
void write_ron(ron::Writer& w, const PlannedPhone& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const EngineScore& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const EngineRow& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const ContextGroups& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const Diagnostic& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const ModuleProvenance& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const TimingEdit& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const std::optional<AuthoredTrack>& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const std::optional<PhonePlan>& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const std::optional<EngineScore>& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const PitchInfluencePolicy& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const std::optional<PitchInfluencePolicy>& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const std::vector<TimingEdit>& v) {
    write(w, v);
}
void write_ron(ron::Writer& w, const std::vector<TempoPoint>& v) {
    write(w, v);
}

// Writes one entry of a struct that the caller opens before and closes after, as neither happens
// here. The key has to come directly before its value. An empty list is not skipped: its key is
// written too.
void write_tempo_map(ron::Writer& w, std::string_view field, const std::vector<TempoPoint>& v) {
    w.key(field);
    write(w, v);
}

}  // namespace velmora::language

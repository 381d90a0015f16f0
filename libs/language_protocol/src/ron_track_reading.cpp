// Reading the RON forms of the authored track and its parts, apart from the
// other forms: the field tables' readers take long to instantiate, and the
// files then compile side by side.

#include "velmora/language/ron_form.hpp"

#include "tables.hpp"

namespace velmora::language {

ron::Status read_ron(ron::Reader& r, AuthoredTrack& out) {
    return detail::Codec<AuthoredTrack>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, TempoPoint& out) {
    return detail::Codec<TempoPoint>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, MeterPoint& out) {
    return detail::Codec<MeterPoint>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, TrackExtent& out) {
    return detail::Codec<TrackExtent>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, AuthoredNote& out) {
    return detail::Codec<AuthoredNote>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, AuthoredGap& out) {
    return detail::Codec<AuthoredGap>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, AuthoredFlags& out) {
    return detail::Codec<AuthoredFlags>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, std::optional<AuthoredTrack>& out) {
    return detail::Codec<std::optional<AuthoredTrack>>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, std::vector<TempoPoint>& out) {
    return detail::Codec<std::vector<TempoPoint>>::read_ron(r, out);
}

}  // namespace velmora::language

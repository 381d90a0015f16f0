// Reading the RON forms of the phone plan, its diagnostics and the pitch
// policy, apart from the other forms: the field tables' readers take long to
// instantiate, and the files then compile side by side.

#include "velmora/language/ron_form.hpp"

#include "tables.hpp"

namespace velmora::language {

ron::Status read_ron(ron::Reader& r, PhonePlan& out) {
    return detail::Codec<PhonePlan>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, PlannedPhone& out) {
    return detail::Codec<PlannedPhone>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, ContextGroups& out) {
    return detail::Codec<ContextGroups>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, std::optional<PhonePlan>& out) {
    return detail::Codec<std::optional<PhonePlan>>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, Diagnostic& out) {
    return detail::Codec<Diagnostic>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, ModuleProvenance& out) {
    return detail::Codec<ModuleProvenance>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, PitchInfluencePolicy& out) {
    return detail::Codec<PitchInfluencePolicy>::read_ron(r, out);
}
ron::Status read_ron(ron::Reader& r, std::optional<PitchInfluencePolicy>& out) {
    return detail::Codec<std::optional<PitchInfluencePolicy>>::read_ron(r, out);
}

}  // namespace velmora::language

/*
 * Decides whether an adapter id satisfies a hint: a named adapter by equal id, MusicXml by
 * "musicxml", any other by "midi".
 */
#include "velmora/im_export/format_hint.hpp"

namespace velmora::im_export {

bool matches_hint(std::string_view adapter_id, const FormatHint& hint) {
    if (const auto* adapter = std::get_if<FormatHint::Adapter>(&hint)) {
        return adapter_id == adapter->id;
    }
    if (std::holds_alternative<FormatHint::MusicXml>(hint)) {
        return adapter_id == "musicxml";
    }
    return adapter_id == "midi";
}

}  // namespace velmora::im_export

/*
 * Looks up an attribute by name: the first match not marked malformed wins, its value passed
 * through `base::lossy_utf8`, and without a match there is none.
 */
#include "velmora/im_export/musicxml/attribute.hpp"

#include "velmora/base/unicode.hpp"

namespace velmora::im_export::musicxml {

std::optional<std::string> attribute(std::span<const RawAttribute> attributes,
                                     std::string_view name) {
    for (const RawAttribute& candidate : attributes) {
        if (!candidate.malformed && candidate.name == name) {
            return base::lossy_utf8(candidate.value);
        }
    }
    return std::nullopt;
}

}  // namespace velmora::im_export::musicxml

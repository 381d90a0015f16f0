#pragma once

// Attribute values as the MusicXML readings see them: every attribute they
// read goes through `attribute`.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::im_export::musicxml {

// One attribute of a tag as the XML reader gives it: the name's bytes, the
// raw bytes between the quotes, and whether the reader found it malformed.
struct RawAttribute {
    std::string_view name;
    std::string_view value;
    bool malformed = false;
};

// The value of the first well-formed attribute whose name equals `name`
// byte for byte (a namespace prefix is part of the name), decoded lossily as
// UTF-8 (invalid sequences become U+FFFD) with no entity expanded; nullopt
// when there is none. Malformed attributes are skipped.
std::optional<std::string> attribute(std::span<const RawAttribute> attributes,
                                     std::string_view name);

}  // namespace velmora::im_export::musicxml

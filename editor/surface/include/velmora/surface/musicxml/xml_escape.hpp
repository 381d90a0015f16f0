#pragma once

#include <string>
#include <string_view>

namespace velmora::surface::musicxml {

// Text for MusicXML element content and attribute values: '"' as "&quot;",
// '&' as "&amp;", '\'' as "&apos;", '<' as "&lt;" and '>' as "&gt;"; the
// characters XML 1.0 forbids (U+0000 to U+001F but tab, line feed and
// carriage return; U+FFFE; U+FFFF) are dropped, and a byte sequence that is
// not UTF-8 becomes U+FFFD, so the document stays well-formed; every other
// character is copied byte for byte.
std::string xml_escape(std::string_view text);

}  // namespace velmora::surface::musicxml

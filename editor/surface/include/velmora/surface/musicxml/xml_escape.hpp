#pragma once

#include <string>
#include <string_view>

namespace velmora::surface::musicxml {

// Text for MusicXML element content and attribute values: '"' as "&quot;",
// '&' as "&amp;", '\'' as "&apos;", '<' as "&lt;" and '>' as "&gt;"; every
// other byte, non-ASCII text included, is copied as it is.
std::string xml_escape(std::string_view text);

}  // namespace velmora::surface::musicxml

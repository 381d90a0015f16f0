/*
 * Turns UTF-8 text into XML character data that also fits inside a quoted attribute value, since
 * both quote marks are escaped along with the markup characters.
 */
#include "velmora/surface/musicxml/xml_escape.hpp"

#include "velmora/base/unicode.hpp"

namespace velmora::surface::musicxml {

namespace {

// Whether XML 1.0 has no place for the character, even as a reference.
bool forbidden_in_xml(char32_t c) {
    return (c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char byte = text[at];
        switch (byte) {
            case '"':
                out += "&quot;";
                ++at;
                continue;
            case '&':
                out += "&amp;";
                ++at;
                continue;
            case '\'':
                out += "&apos;";
                ++at;
                continue;
            case '<':
                out += "&lt;";
                ++at;
                continue;
            case '>':
                out += "&gt;";
                ++at;
                continue;
            default:
                break;
        }
        // The decoder moves at past the bytes it consumed, so start keeps the beginning of the
        // sequence and this path needs no increment of its own.
        const std::size_t start = at;
        const std::optional<char32_t> c = base::decode_utf8(text, at);
        // Bytes that do not decode become a replacement character, while a decoded but forbidden
        // character such as U+0001 is dropped without a trace.
        if (!c) {
            base::append_utf8(out, base::replacement_character);
        } else if (!forbidden_in_xml(*c)) {
            out.append(text.substr(start, at - start));
        }
    }
    return out;
}

}  // namespace velmora::surface::musicxml

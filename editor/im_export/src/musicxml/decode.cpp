/*
 * Turns the bytes of a MusicXML file into UTF-8 text. UTF-16 is recognised by its byte order mark,
 * or by a first `<` paired with a zero byte. Anything else, and UTF-16 that fails to convert, is
 * taken as UTF-8 and has to pass validation. The encoding named in the XML declaration is not
 * consulted.
 */
#include "velmora/im_export/musicxml/decode.hpp"

#include <fmt/format.h>

#include <optional>
#include <string_view>

#include "velmora/base/unicode.hpp"

namespace velmora::im_export::musicxml {

namespace {

// The UTF-8 form of UTF-16 code units, none at an unpaired surrogate.
std::optional<std::string> from_utf16(std::span<const std::uint8_t> bytes, bool little_endian) {
    // An odd last byte is left out.
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) {
        const std::uint8_t a = bytes[2 * i];
        const std::uint8_t b = bytes[(2 * i) + 1];
        return static_cast<char16_t>(little_endian ? (b << 8) | a : (a << 8) | b);
    };
    std::string text;
    text.reserve(units);
    std::size_t i = units > 0 && unit(0) == 0xFEFF ? 1 : 0;
    for (; i < units; ++i) {
        const char16_t u = unit(i);
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units || unit(i + 1) < 0xDC00 || unit(i + 1) > 0xDFFF) {
                return std::nullopt;
            }
            // Each half of the pair gives ten bits. D83D DE00 becomes 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The extra `++i` steps over the low half.
            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
        base::append_utf8(text, cp);
    }
    return text;
}

}  // namespace

std::expected<std::string, IoError> decode_musicxml_text(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return std::unexpected(IoError::failed("empty MusicXML payload"));
    }
    if (bytes.size() >= 4) {
        const std::uint8_t a = bytes[0];
        const std::uint8_t b = bytes[1];
        std::optional<std::string> text;
        // FF FE marks little-endian and FE FF big-endian. The mark is cut off here, while the
        // branch below has none to cut.
        if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) {
            text = from_utf16(bytes.subspan(2), a == 0xFF);
        } else if ((a == '<' && b == 0) || (a == 0 && b == '<')) {
            text = from_utf16(bytes, a == '<');
        }
        // A failed conversion is not reported here; the bytes go on to the UTF-8 check, which
        // decides.
        if (text) {
            return std::move(*text);
        }
    }
    std::string_view utf8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (utf8.size() >= 3 && utf8.starts_with("\xEF\xBB\xBF")) {
        utf8.remove_prefix(3);
    }
    if (const auto valid = base::validate_utf8(utf8); !valid) {
        return std::unexpected(IoError::failed(
            fmt::format("MusicXML is not valid UTF-8 or UTF-16 ({})", valid.error().display())));
    }
    return std::string(utf8);
}

}  // namespace velmora::im_export::musicxml

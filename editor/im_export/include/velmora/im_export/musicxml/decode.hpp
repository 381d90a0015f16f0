#pragma once

// The text of a MusicXML file's bytes: UTF-16 in either byte order, with or
// without a byte-order mark, or UTF-8.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "velmora/im_export/io_error.hpp"

namespace velmora::im_export::musicxml {

// UTF-16 when the bytes (at least 4) begin with a byte-order mark, which is
// skipped, or with "<" next to a zero byte; an odd last byte is ignored and a
// leading U+FEFF dropped. UTF-16 with an unpaired surrogate, and everything
// else, is read as UTF-8, skipping EF BB BF. Fails (`Failed`) with "empty
// MusicXML payload" or "MusicXML is not valid UTF-8 or UTF-16 ({error})".
[[nodiscard]] std::expected<std::string, IoError> decode_musicxml_text(
    std::span<const std::uint8_t> bytes);

}  // namespace velmora::im_export::musicxml

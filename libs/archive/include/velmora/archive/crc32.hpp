#pragma once

// CRC-32 as ZIP and gzip use it (polynomial 0x04C11DB7, reflected, the
// register started and ended inverted). A model archive holds hundreds of
// megabytes; a table-driven CRC checks them at a fraction of the speed they
// inflate at, so where the processor multiplies without carries the bulk of
// the bytes is folded 64 at a time.

#include <cstdint>
#include <span>

namespace velmora::archive {

// The CRC-32 of the bytes that gave `crc`, followed by `bytes`; 0 before the
// first byte. Equal to zlib's crc32(crc, bytes).
[[nodiscard]] std::uint32_t crc32_update(std::uint32_t crc,
                                         std::span<const std::uint8_t> bytes) noexcept;

}  // namespace velmora::archive

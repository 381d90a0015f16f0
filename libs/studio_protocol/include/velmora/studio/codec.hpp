#pragma once

// The fixed-width little-endian record encoding of studio payloads. A record
// is its fields in declaration order with no header or padding: integers at
// their full width, floats as their IEEE bit patterns, bools as one byte,
// texts and lists as a u64 count followed by the bytes or elements, optionals
// as a 0/1 marker byte, enumerations as a u32 variant index followed by the
// variant's fields.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/studio/records.hpp"

namespace velmora::studio {

using Bytes = std::vector<std::uint8_t>;

// Why a payload did not decode.
struct DecodeError {
    enum class Kind {
        UnexpectedEnd,        // "unexpected end of input"
        InvalidVariantIndex,  // "invalid variant index {} for {} (expected 0..={})"
        InvalidBool,          // "invalid bool encoding {}"
        InvalidTag,           // "invalid tag encoding {}"
        InvalidUtf8,          // "invalid UTF-8 in text"
    };

    Kind kind = Kind::UnexpectedEnd;
    std::uint64_t value = 0;          // the offending index or byte
    std::string_view type_name{};     // the enumeration, for InvalidVariantIndex
    std::uint32_t highest_index = 0;  // its last valid index

    // The one-line description of the fault.
    [[nodiscard]] std::string display() const;

    bool operator==(const DecodeError&) const = default;
};

// Exact payload sizes.
[[nodiscard]] std::size_t encoded_size(const Request& request);
[[nodiscard]] std::size_t encoded_size(const Event& event);

// Encoding never fails: one allocation of exactly encoded_size() bytes.
[[nodiscard]] Bytes encode(const Request& request);
[[nodiscard]] Bytes encode(const Event& event);

// Writes exactly encoded_size() bytes to the start of `out` and returns that
// count. A smaller `out` is a programming fault: the process aborts.
std::size_t encode_into(const Request& request, std::span<std::uint8_t> out);
std::size_t encode_into(const Event& event, std::span<std::uint8_t> out);

// Decoding reads one record from the start of the payload; bytes after it are
// ignored. Nothing of a record that fails to decode is returned.
[[nodiscard]] std::expected<Request, DecodeError> decode_request(
    std::span<const std::uint8_t> payload);
[[nodiscard]] std::expected<Event, DecodeError> decode_event(std::span<const std::uint8_t> payload);
// As decode_event, into an event that already has its place (a reader's
// batch), so that it is never moved: every field of `out` is replaced,
// whatever it held. After a failure `out` holds a part of the record, to be
// thrown away.
[[nodiscard]] std::expected<void, DecodeError> decode_event_into(
    std::span<const std::uint8_t> payload, Event& out);

}  // namespace velmora::studio

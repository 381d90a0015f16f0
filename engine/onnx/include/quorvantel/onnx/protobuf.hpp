#pragma once

// Field-level reading and writing of the protobuf wire format, enough to
// edit ONNX model files: fields are found by number and wire type, and
// everything not rewritten is copied byte for byte.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"

namespace quorvantel::onnx {

// One field of a flat message; offsets into the message's bytes.
struct ProtobufField {
    std::size_t start = 0;        // the key
    std::uint64_t number = 0;     // key >> 3
    std::size_t value_start = 0;  // wire type 2: after the length; else after the key
    std::size_t value_end = 0;
    std::size_t end = 0;         // == value_end
    std::uint8_t wire_type = 0;  // 0, 1, 2 or 5

    bool operator==(const ProtobufField&) const = default;
};

// The one parse error of every model rewrite.
error::Error invalid_protobuf();

// A base-128 varint at `pos` (advanced past every byte read). At most ten
// bytes; the tenth contributes bit 63 only and must end the varint.
std::expected<std::uint64_t, error::Error> read_varint(std::string_view bytes, std::size_t& pos);

// The message's fields in order. Field number 0, group wire types (3, 4) and
// the unknown ones (6, 7), and any value running past the end are refused.
std::expected<std::vector<ProtobufField>, error::Error> protobuf_fields(std::string_view bytes);

// Appends a length-delimited field: the key byte number * 8 + 2 (number
// below 16), the payload length as a minimal varint, then the payload.
void append_length_field(std::string& out, std::uint32_t number, std::string_view payload);

// The key and length of such a field, without its payload.
void append_length_prefix(std::string& out, std::uint32_t number, std::uint64_t length);

// The payload of a length-delimited field.
inline std::string_view field_payload(std::string_view bytes, const ProtobufField& field) {
    return bytes.substr(field.value_start, field.value_end - field.value_start);
}

// The bytes of a whole field, key included.
inline std::string_view field_bytes(std::string_view bytes, const ProtobufField& field) {
    return bytes.substr(field.start, field.end - field.start);
}

}  // namespace quorvantel::onnx

/*
 * Reads and writes the small part of the protobuf wire format that model patching needs.
 * protobuf_fields splits one message into fields recorded as offsets and does not descend into
 * nested messages, so callers parse a payload again to go deeper. The append functions build
 * length-delimited fields for the patched output. Malformed input ends in the invalid_protobuf
 * error.
 */
#include "quorvantel/onnx/protobuf.hpp"

#include <optional>

namespace quorvantel::onnx {

error::Error invalid_protobuf() {
    return error::ModelContract{"pitch", "cannot parse p.bin as a supported ONNX protobuf"};
}

// Reads seven bits per byte, lowest group first, until a byte has its top bit clear. The bytes AC
// 02 give 0x2C + (2 << 7) = 300. `pos` moves past each byte read, and input that ends early is an
// error.
std::expected<std::uint64_t, error::Error> read_varint(std::string_view bytes, std::size_t& pos) {
    std::uint64_t value = 0;
    for (int i = 0; i < 10; ++i) {
        if (pos >= bytes.size()) {
            return std::unexpected(invalid_protobuf());
        }
        const auto byte = static_cast<std::uint8_t>(bytes[pos]);
        ++pos;
        // Nine bytes supply 63 bits, so the tenth can add only bit 63 and must end the number.
        if (i == 9) {
            if ((byte & 0x80U) != 0) {
                return std::unexpected(invalid_protobuf());
            }
            value |= static_cast<std::uint64_t>(byte & 0x01U) << 63;
            return value;
        }
        value |= static_cast<std::uint64_t>(byte & 0x7FU) << (7 * i);
        if ((byte & 0x80U) == 0) {
            return value;
        }
    }
    return value;
}

// The fields lie end to end: each starts where the previous one stopped, and the last ends with
// the message. Joining all ranges from start to end therefore restores the input, which is what
// lets the patcher copy untouched fields.
std::expected<std::vector<ProtobufField>, error::Error> protobuf_fields(std::string_view bytes) {
    std::vector<ProtobufField> fields;
    std::size_t pos = 0;
    // `count` more bytes from `from`, within the message.
    auto end_after = [&](std::size_t from, std::uint64_t count) -> std::optional<std::size_t> {
        // Comparing with the bytes that remain avoids the overflow that from + count could have
        // with a huge length. `from` never exceeds the message size.
        if (count > bytes.size() - from) {
            return std::nullopt;
        }
        return from + static_cast<std::size_t>(count);
    };
    while (pos < bytes.size()) {
        ProtobufField field;
        field.start = pos;
        auto key = read_varint(bytes, pos);
        if (!key) {
            return std::unexpected(std::move(key.error()));
        }
        // The low three bits hold the wire type and the rest the field number: key 0x12 is 18, so
        // field 2 with type 2.
        field.number = *key >> 3;
        field.wire_type = static_cast<std::uint8_t>(*key & 7U);
        if (field.number == 0) {
            return std::unexpected(invalid_protobuf());
        }
        std::optional<std::size_t> end;
        switch (field.wire_type) {
            case 0: {
                field.value_start = pos;
                auto ignored = read_varint(bytes, pos);
                if (!ignored) {
                    return std::unexpected(std::move(ignored.error()));
                }
                end = pos;
                break;
            }
            case 1:
                field.value_start = pos;
                end = end_after(pos, 8);
                break;
            case 5:
                field.value_start = pos;
                end = end_after(pos, 4);
                break;
            case 2: {
                auto length = read_varint(bytes, pos);
                if (!length) {
                    return std::unexpected(std::move(length.error()));
                }
                // The value starts after the length prefix, while `start` still points at the key.
                field.value_start = pos;
                end = end_after(pos, *length);
                break;
            }
            default:
                return std::unexpected(invalid_protobuf());
        }
        if (!end) {
            return std::unexpected(invalid_protobuf());
        }
        field.value_end = *end;
        field.end = *end;
        pos = *end;
        fields.push_back(field);
    }
    return fields;
}

// The key is written as a single byte, so `number` must be at most 15: 15 * 8 + 2 is 122, but 16
// would give 130 and set the continuation bit. A length of 300 is written as AC 02.
void append_length_prefix(std::string& out, std::uint32_t number, std::uint64_t length) {
    out.push_back(static_cast<char>(number * 8 + 2));
    while (length >= 0x80) {
        out.push_back(static_cast<char>((length & 0x7FU) | 0x80U));
        length >>= 7;
    }
    out.push_back(static_cast<char>(length));
}

void append_length_field(std::string& out, std::uint32_t number, std::string_view payload) {
    append_length_prefix(out, number, payload.size());
    out.append(payload);
}

}  // namespace quorvantel::onnx

#pragma once

// The output of a model rewrite gathered as pieces, mostly views of the input
// model, and copied into one buffer of the exact size at the end: a model's
// large initializers are copied once, however deep the rewritten field that
// holds them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/onnx/protobuf.hpp"

namespace quorvantel::onnx {

class SplicedBytes {
  public:
    // Bytes that outlive the writer, such as the input model's.
    void append(std::string_view borrowed) {
        pieces_.push_back({borrowed.data(), 0, borrowed.size()});
        size_ += borrowed.size();
    }

    // Bytes copied into the writer.
    void append_copy(std::string_view bytes) {
        pieces_.push_back({nullptr, made_.size(), bytes.size()});
        made_.append(bytes);
        size_ += bytes.size();
    }

    // A length-delimited field as `append_length_field` writes it, its
    // payload borrowed.
    void append_length_field(std::uint32_t number, std::string_view borrowed) {
        append_header(number, borrowed.size());
        append(borrowed);
    }

    // A length-delimited field whose payload is the pieces of `payload`.
    void append_length_field(std::uint32_t number, const SplicedBytes& payload) {
        append_header(number, payload.size());
        for (const Piece& p : payload.pieces_) {
            if (p.borrowed != nullptr) {
                append(std::string_view(p.borrowed, p.size));
            } else {
                append_copy(std::string_view(payload.made_).substr(p.offset, p.size));
            }
        }
    }

    std::size_t size() const { return size_; }

    // All pieces in order, in one buffer.
    std::string str() const {
        std::string out;
        out.reserve(size_);
        for (const Piece& p : pieces_) {
            out.append(p.borrowed != nullptr ? p.borrowed : made_.data() + p.offset, p.size);
        }
        return out;
    }

  private:
    struct Piece {
        const char* borrowed;  // null: `size` bytes of `made_` from `offset`
        std::size_t offset;
        std::size_t size;
    };

    void append_header(std::uint32_t number, std::size_t length) {
        const std::size_t before = made_.size();
        append_length_prefix(made_, number, length);
        pieces_.push_back({nullptr, before, made_.size() - before});
        size_ += made_.size() - before;
    }

    std::vector<Piece> pieces_;
    std::string made_;
    std::size_t size_ = 0;
};

}  // namespace quorvantel::onnx

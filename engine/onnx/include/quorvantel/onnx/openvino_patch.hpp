#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "quorvantel/error/error.hpp"

namespace quorvantel::onnx {

// The bytes of `file` specialised for OpenVINO: in p.bin and s.bin every If
// node of the main graph becomes the first node of its then-branch (named
// "{If}/openvino_batch_one", taking the If's outputs, with the branch's
// initializers appended to the graph); in v.bin the "/Squeeze" node gains a
// constant axes input; any other name is copied unchanged.
std::expected<std::string, error::Error> specialize_openvino_bytes(std::string_view model,
                                                                   std::string_view file);

// Writes the specialised copy of `source` to `target`, creating missing
// folders. The copy is written to a unique sibling, synced and renamed into
// place, so `target` is either absent or complete; a failed write leaves no
// sibling behind.
std::expected<void, error::Error> specialize_openvino_model(const std::filesystem::path& source,
                                                            const std::filesystem::path& target,
                                                            std::string_view file);

}  // namespace quorvantel::onnx

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/provider.hpp"

// A voice model is a folder with `info.toml` and the four model files t.bin
// (timing), p.bin (pitch), s.bin (melspec) and v.bin (vocoder); the engine
// writes only the OpenVINO copies in its `openvino` subfolder.
namespace quorvantel::onnx {

// The keys of `info.toml` the engine reads; every other key is ignored.
struct SingerInfo {
    std::int64_t bottom_key = 0;
    std::int64_t top_key = 0;
    bool operator==(const SingerInfo&) const = default;
};

// The singer's MIDI key range: 0 <= bottom_key <= top_key <= 127.
struct SingerRange {
    std::uint8_t bottom_key = 0;
    std::uint8_t top_key = 0;
    bool operator==(const SingerRange&) const = default;
};

// The model file a stage loads from `folder`. For p.bin, s.bin and v.bin on
// an OpenVINO provider it is the regular file openvino/<file>; when that is
// missing the folder's own file is specialised into it, and when that is
// impossible the answer is ModelLoad naming the openvino path. Every other
// case answers folder/<file> unchecked (a missing file fails at session
// creation).
std::expected<std::filesystem::path, error::Error> model_path(const std::filesystem::path& folder,
                                                              std::string_view stage,
                                                              std::string_view file,
                                                              ComputeProvider provider);

// The singer range from folder/info.toml; every failure is SingerMetadata.
std::expected<SingerRange, error::Error> load_singer_range(const std::filesystem::path& folder);

}  // namespace quorvantel::onnx

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/session.hpp"

namespace quorvantel::onnx {

// The pitch model's bytes with a `seed` float attribute appended to every
// random node (RandomNormal, RandomUniform, RandomNormalLike,
// RandomUniformLike, any domain) of every top-level graph. Nodes inside
// subgraphs are not visited. A random node that already has a seed, or a
// model without random nodes, is ModelContract; so is a model, graph or node
// that does not parse.
std::expected<std::string, error::Error> seed_pitch_model(std::string_view model,
                                                          std::uint32_t seed);

// A pitch session built from p.bin with the seed written into its random
// nodes; the file itself is never changed.
//
// Repeatability: the runtime's random kernels advance their state on every
// run, so a chosen seed repeats the sequence of runs of a freshly loaded
// session. The first run of two fresh sessions with one seed agree; a
// session kept loaded across requests continues its sequence instead.
std::expected<Session, error::Error> load_seeded_pitch_session(const std::filesystem::path& path,
                                                               std::uint32_t seed,
                                                               const LoadOptions& options);

}  // namespace quorvantel::onnx

#pragma once

// The setup wizard's steps, in the order they are walked, with the titles
// of the step header.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::setup {

enum class SetupStep : std::uint8_t { Welcome, Eula, Onnx, Voices, Ready };

inline constexpr std::size_t setup_step_count = 5;

// "Welcome", "EULA", "ONNX", "Voices", "Continue".
std::string_view step_title(SetupStep step);

}  // namespace velmora::setup

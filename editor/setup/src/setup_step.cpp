/*
 * Finds a step's title by its enum value, so the titles must keep the enumerators' order.
 */
#include "velmora/setup/setup_step.hpp"

#include <array>

namespace velmora::setup {

std::string_view step_title(SetupStep step) {
    static constexpr std::array<std::string_view, setup_step_count> titles{
        "Welcome", "EULA", "ONNX", "Voices", "Continue"};
    return titles[static_cast<std::size_t>(step)];
}

}  // namespace velmora::setup

/*
 * Decides what follows a finished language preview and numbers the engine preview after it.
 */
#include "velmora/main_window/central_preview.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace velmora::main_window {

PreviewIntake preview_intake(std::uint64_t generation, std::size_t phones,
                             std::span<const std::string> messages, bool capture_armed) {
    PreviewIntake intake;
    // No phones without any message is not a failure; it is labelled as 0 phones.
    intake.failed = phones == 0 && !messages.empty();
    intake.finish_label = intake.failed
                              ? fmt::format("preview gen {} failed — no language plan", generation)
                              : fmt::format("preview gen {} ({} phones)", generation, phones);
    intake.schedule_engine = !capture_armed && phones > 0;
    return intake;
}

std::uint64_t engine_preview_generation(std::uint64_t orchestration, std::uint64_t engine_counter) {
    // Stays at the maximum instead of wrapping to 0.
    const std::uint64_t next = engine_counter == std::numeric_limits<std::uint64_t>::max()
                                   ? engine_counter
                                   : engine_counter + 1;
    // Never below either source: 5 and a counter of 7 give 8, while 9 and 7 give 9.
    return std::max(orchestration, next);
}

}  // namespace velmora::main_window

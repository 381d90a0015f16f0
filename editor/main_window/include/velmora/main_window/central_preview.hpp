#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace velmora::main_window {

// What the central panel does with an accepted phone orchestration answer
// of `generation` with `phones` phones and its `messages`.
struct PreviewIntake {
    // The plan failed: messages and no phones. The status and a warning
    // take the first message, and the engine previews are forgotten.
    bool failed = false;
    // The run's last line: "preview gen {} failed — no language plan" with
    // no phones and a message, else "preview gen {} ({} phones)".
    std::string finish_label;
    // Arm the engine preview: some phone, and no screen capture armed.
    bool schedule_engine = false;

    friend bool operator==(const PreviewIntake&, const PreviewIntake&) = default;
};

[[nodiscard]] PreviewIntake preview_intake(std::uint64_t generation, std::size_t phones,
                                           std::span<const std::string> messages,
                                           bool capture_armed);

// The generation the engine preview is asked for after an orchestration
// answer: the orchestration's, unless the engine counter, which mode
// switches and refreshes also raise, is already there; then one past it, so
// that the counter never falls back to a number an older request had.
[[nodiscard]] std::uint64_t engine_preview_generation(std::uint64_t orchestration,
                                                      std::uint64_t engine_counter);

}  // namespace velmora::main_window

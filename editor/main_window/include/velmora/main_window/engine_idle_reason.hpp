#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmora::main_window {

// Why the piano roll's engine lanes are empty; the values are those the
// piano roll reads.
enum class EngineIdleReason : std::uint8_t {
    NothingToInfer = 1,  // no phones, and no message names a language problem
    NoLanguagePlan = 2,  // no phones, and a message names the language plan
    Running = 3,         // a preview is armed or out
    NotRequested = 4,    // phones, and no engine preview armed or out
};

struct EngineIdleInputs {
    bool has_phones = false;
    bool timing_deadline = false;         // armed
    bool pitch_deadline = false;          // armed
    bool engine_preview_running = false;  // an engine preview job runs or waits
    bool plan_preview_in_flight = false;
    bool plan_preview_stale = false;
    std::span<const std::string> plan_messages;
};

// With phones: NotRequested unless a deadline is armed or an engine preview
// runs (Running). Without: Running while the phone orchestration is asked
// for or awaited, else NoLanguagePlan when a message contains "language
// plugin" or "Language plan" (case-sensitive), else NothingToInfer.
[[nodiscard]] EngineIdleReason engine_idle_reason(const EngineIdleInputs& in);

}  // namespace velmora::main_window

/*
 * Explains why the engine shows no work, testing phones first, then a pending plan, then the
 * plan's messages.
 */
#include "velmora/main_window/engine_idle_reason.hpp"

#include <algorithm>

namespace velmora::main_window {

EngineIdleReason engine_idle_reason(const EngineIdleInputs& in) {
    if (in.has_phones) {
        const bool armed = in.timing_deadline || in.pitch_deadline || in.engine_preview_running;
        return armed ? EngineIdleReason::Running : EngineIdleReason::NotRequested;
    }
    if (in.plan_preview_in_flight || in.plan_preview_stale) {
        return EngineIdleReason::Running;
    }
    // The cause is recognised by message wording and case, so rewording those messages changes the
    // answer here.
    const bool language = std::ranges::any_of(in.plan_messages, [](const std::string& m) {
        return m.contains("language plugin") || m.contains("Language plan");
    });
    return language ? EngineIdleReason::NoLanguagePlan : EngineIdleReason::NothingToInfer;
}

}  // namespace velmora::main_window

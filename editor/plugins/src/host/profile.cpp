/*
 * Builds the settings for each kind of guest session and reads the clock chosen for a time budget.
 */
#include "velmora/plugins/host/profile.hpp"

#include <time.h>

#include <chrono>

namespace velmora::plugins::host {

// The two clocks count from unrelated starting points, so only the difference between two readings
// of the same clock has a meaning.
std::chrono::nanoseconds clock_reading(BudgetClock clock) {
    if (clock == BudgetClock::ThreadCpu) {
        timespec now{};
        if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
            // A failed read is reported as zero, which a caller cannot tell from a real reading of
            // zero.
            return std::chrono::nanoseconds::zero();
        }
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
    return std::chrono::steady_clock::now().time_since_epoch();
}

Profile Profile::post_pitch(std::chrono::milliseconds budget) {
    return Profile{default_memory_limit, budget, VectorMath::Required, ErrorForm::Binding};
}

Profile Profile::language_module(std::size_t memory_limit, std::chrono::milliseconds budget,
                                 BudgetClock clock) {
    // Memory limit and clock come from the caller here; the other factories use the default limit
    // and name no clock.
    return Profile{memory_limit, budget, VectorMath::Optional, ErrorForm::MessageOrBinding, clock};
}

Profile Profile::describe(std::chrono::milliseconds budget) {
    return Profile{default_memory_limit, budget, VectorMath::Optional, ErrorForm::Detail};
}

Profile Profile::import_export(std::chrono::milliseconds budget) {
    return Profile{default_memory_limit, budget, VectorMath::Absent, ErrorForm::Binding};
}

}  // namespace velmora::plugins::host

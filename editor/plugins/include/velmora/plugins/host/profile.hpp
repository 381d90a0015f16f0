#pragma once

// What each caller of the guest runtime sets on its runtime.

#include <chrono>
#include <cstddef>

#include "velmora/plugins/guest_error.hpp"

namespace velmora::plugins::host {

inline constexpr std::size_t default_memory_limit = std::size_t{128} * 1024 * 1024;
inline constexpr std::chrono::milliseconds default_budget{10'000};

// Whether set-up step 4 installs `console` and the vector-math object.
enum class VectorMath {
    Required,  // installed; a failure ends the call
    Optional,  // installed; a failure is ignored
    Absent,    // not installed
};

// What the budget counts.
enum class BudgetClock {
    Wall,       // monotonic wall-clock time
    ThreadCpu,  // the calling thread's own CPU time: waiting for a core costs nothing
};

// What `clock` reads now on the calling thread, from an origin of its own:
// two readings on one thread differ by what a budget of that clock counts
// between them. A thread CPU time the system cannot tell reads zero.
[[nodiscard]] std::chrono::nanoseconds clock_reading(BudgetClock clock);

struct Profile {
    std::size_t memory_limit = default_memory_limit;
    // The time for everything done in the runtime, from the moment the
    // limits are set, as `clock` counts it.
    std::chrono::milliseconds budget = default_budget;
    VectorMath vector_math = VectorMath::Absent;
    // How engine errors read in the set-up's failure texts.
    ErrorForm errors = ErrorForm::Binding;
    BudgetClock clock = BudgetClock::Wall;

    // A voice's post-pitch layers.
    static Profile post_pitch(std::chrono::milliseconds budget = default_budget);
    // A language module's calls, with the module handle's settings; timed by
    // the calling thread's own CPU time unless `clock` says otherwise.
    static Profile language_module(std::size_t memory_limit = default_memory_limit,
                                   std::chrono::milliseconds budget = default_budget,
                                   BudgetClock clock = BudgetClock::ThreadCpu);
    // The describe call of package loading. It is limited like the others:
    // an unlimited package would freeze or exhaust the editor at every load.
    static Profile describe(std::chrono::milliseconds budget = default_budget);
    // The plugin import and export formats.
    static Profile import_export(std::chrono::milliseconds budget = default_budget);

    bool operator==(const Profile&) const = default;
};

}  // namespace velmora::plugins::host

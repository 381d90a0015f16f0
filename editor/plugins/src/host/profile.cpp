#include "velmora/plugins/host/profile.hpp"

namespace velmora::plugins::host {

Profile Profile::post_pitch(std::chrono::milliseconds budget) {
    return Profile{default_memory_limit, budget, VectorMath::Required, ErrorForm::Binding};
}

Profile Profile::language_module(std::size_t memory_limit, std::chrono::milliseconds budget,
                                 BudgetClock clock) {
    return Profile{memory_limit, budget, VectorMath::Optional, ErrorForm::MessageOrBinding, clock};
}

Profile Profile::describe(std::chrono::milliseconds budget) {
    return Profile{default_memory_limit, budget, VectorMath::Optional, ErrorForm::Detail};
}

Profile Profile::import_export(std::chrono::milliseconds budget) {
    return Profile{default_memory_limit, budget, VectorMath::Absent, ErrorForm::Binding};
}

}  // namespace velmora::plugins::host

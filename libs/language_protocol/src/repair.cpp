#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "velmora/language/plan.hpp"

namespace velmora::language {

std::size_t PhonePlan::repair_legacy_source_counts() {
    struct Owner {
        std::uint32_t needed = 0;  // one more than the highest source index
        bool marked = false;       // some phone's index is not below its count
    };
    // Keys view the phones' owner ids, which the repair leaves alone.
    std::unordered_map<std::string_view, Owner> owners;
    bool any_marked = false;
    for (const PlannedPhone& phone : phones) {
        if (phone.source_index == std::numeric_limits<std::uint32_t>::max()) {
            continue;
        }
        const std::uint32_t needed = phone.source_index + 1;
        auto [it, inserted] = owners.try_emplace(phone.owner_id, Owner{needed, false});
        if (!inserted) {
            it->second.needed = std::max(it->second.needed, needed);
        }
        if (phone.source_index >= phone.source_count) {
            it->second.marked = true;
            any_marked = true;
        }
    }
    if (!any_marked) {
        return 0;
    }
    std::size_t changed = 0;
    for (PlannedPhone& phone : phones) {
        const auto it = owners.find(phone.owner_id);
        if (it == owners.end() || !it->second.marked) {
            continue;
        }
        if (phone.source_count != it->second.needed) {
            phone.source_count = it->second.needed;
            ++changed;
        }
    }
    return changed;
}

}  // namespace velmora::language

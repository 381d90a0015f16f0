#pragma once

// The render settings the engine advertises in the handshake: for each, its
// value type, bounds, default and which cached stages a change invalidates.

#include <cstdint>
#include <vector>

#include "velmora/studio/records.hpp"

namespace quorvantel::studio {

// The eleven settings in their fixed order, with this machine's CPU-worker
// default (the logical processor count, 1 when unknown, at most 12).
std::vector<velmora::studio::CapabilityDescriptor> capabilities();
// The same list for a machine reporting `logical_processors` (0: unknown).
std::vector<velmora::studio::CapabilityDescriptor> capabilities_for(
    std::uint32_t logical_processors);

}  // namespace quorvantel::studio

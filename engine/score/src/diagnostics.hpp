#pragma once

// The target of the score preparation's debug events. Their fields are built
// only when the installed logger takes debug events of this target.

#include <string_view>

#include "velmora/base/log.hpp"

namespace quorvantel::score::detail {

inline constexpr std::string_view kLogTarget = "quorvantel::score";

inline bool debug_enabled() {
    return velmora::base::log_enabled(velmora::base::LogLevel::Debug, kLogTarget);
}

}  // namespace quorvantel::score::detail

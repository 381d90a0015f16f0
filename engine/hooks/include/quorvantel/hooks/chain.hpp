#pragma once

// The post-pitch hook chain: resolved from a voice's pitch settings, run over
// one phrase's F0 with a report per hook, and keyed for the render cache.

#include <string>
#include <string_view>

#include "velmora/json/value.hpp"

namespace quorvantel::hooks {

// The log target of every line of the chain.
inline constexpr std::string_view kLogTarget = "quorvantel::hooks";

// One-line text of a hook's parameters for logs: "key=value" joined by ", "
// in key order ("{}" for none); long values are cut after 45 bytes with "…".
std::string compact_params(const velmora::json::Object& params);

}  // namespace quorvantel::hooks

#pragma once

#include <string_view>
#include <vector>

#include "velmora/diagnostics/parsed_log_line.hpp"

namespace velmora::plugins::store {

// The target of the loader's diagnostics entries.
inline constexpr std::string_view plugin_loader_target = "velmora::plugin-loader";
// The target of the store's log events.
inline constexpr std::string_view store_log_target = "velmora::plugins::store";

// The one way the loader and the registry report a problem: a warning event
// "[plugin-loader] {text}" on the process log (target
// "velmora::plugins::store"), and the bare text appended to `diagnostics` at
// warning level with the target "velmora::plugin-loader". The editor attaches
// no log output, so the list is what reaches the user.
void plugin_warning(std::vector<diagnostics::ParsedLogLine>& diagnostics, std::string_view text);

}  // namespace velmora::plugins::store

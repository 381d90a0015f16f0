/*
 * Sends one warning to two places: the log, with a `[plugin-loader]` prefix, and the caller's
 * diagnostics list, with the bare text and a different target.
 */
#include "velmora/plugins/store/plugin_warning.hpp"

#include "velmora/base/log.hpp"

namespace velmora::plugins::store {

void plugin_warning(std::vector<diagnostics::ParsedLogLine>& diagnostics, std::string_view text) {
    base::log_event(base::LogLevel::Warn, store_log_target,
                    std::string("[plugin-loader] ").append(text));
    diagnostics.push_back(diagnostics::ParsedLogLine{
        std::string(text), std::string(plugin_loader_target), base::LogLevel::Warn});
}

}  // namespace velmora::plugins::store

#pragma once

// Package folders for the store's tests, written into a scratch folder.

#include <chrono>
#include <string>
#include <string_view>

#include "velmora/base/log.hpp"
#include "velmora/plugins/host/profile.hpp"
#include "velmora/plugins/store/package_loader.hpp"
#include "velmora/test_support/process_log.hpp"

namespace velmora::plugins::testing {

// The unit's one process log: debug for every target.
inline base::LogCapture& plugins_log() {
    return test_support::process_log(base::LogFilter(base::LevelFilter::Debug, {}));
}

// Describe with a short budget, so that a looping package ends quickly.
inline store::LoadOptions test_load_options() {
    store::LoadOptions options;
    options.profile = host::Profile::describe(std::chrono::milliseconds(1000));
    return options;
}

// A plugin.toml: the id, version "1.0.0", name "Name {id}", the role (a hook
// gets the stage post_pitch), then `extra` (further top-level keys first,
// then tables).
inline std::string manifest(std::string_view id, std::string_view role = "hook",
                            std::string_view extra = "") {
    std::string text = "id = \"" + std::string(id) + "\"\nversion = \"1.0.0\"\nname = \"Name " +
                       std::string(id) + "\"\nrole = \"" + std::string(role) + "\"\n";
    if (role == "hook") {
        text += "stage = \"post_pitch\"\n";
    }
    return text + std::string(extra);
}

// An entry script answering every request with the describe answer of `id`
// and `role`, with `extra` (",key: value…") added to the answer object.
inline std::string describing(std::string_view id, std::string_view role = "hook",
                              std::string_view extra = "") {
    return "globalThis.__velmoraInvoke = (request) => JSON.stringify({protocol: "
           "'velmora.plugin/v1', id: '" +
           std::string(id) + "', version: '1.0.0', name: 'Named " + std::string(id) + "', role: '" +
           std::string(role) + "'" + std::string(extra) + "});\n";
}

}  // namespace velmora::plugins::testing

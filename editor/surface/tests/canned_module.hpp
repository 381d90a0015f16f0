#pragma once

// Canned language modules for the nozzle's tests: package folders written
// into a scratch plugins folder, and nozzles built straight from a script.

#include <string>
#include <string_view>

#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::surface::testing {

// A language package whose script registers `definition` (a JavaScript
// object text) through the host prelude.
inline std::string registering(std::string_view definition) {
    return "plugin(" + std::string(definition) + ");\n";
}

// A describing language module of that id: plan answers an empty plan.
inline std::string language_module(std::string_view id) {
    return registering("{id: '" + std::string(id) +
                       "', version: '2.0.0', role: 'language', plan() { return {}; }}");
}

// Writes the package `folder` with its plugin.toml and entry script; `digest`
// (when not empty) is written as the manifest's sha256, "actual" standing for
// the script's own digest.
inline void write_package(const test_support::ScratchFolder& plugins, std::string_view folder,
                          std::string_view id, std::string_view script,
                          std::string_view digest = "", std::string_view extra = "") {
    std::string manifest = "id = \"" + std::string(id) +
                           "\"\nversion = \"1.0.0\"\nname = \"Canned\"\nrole = \"language\"\n"
                           "enabled_by_default = true\n" +
                           std::string(extra);
    if (!digest.empty()) {
        const std::string written =
            digest == "actual" ? plugins::store::hex_sha256(script) : std::string(digest);
        manifest += "\n[verification]\nsha256 = \"" + written + "\"\n";
    }
    plugins.file(std::string(folder) + "/plugin.toml", manifest);
    plugins.file(std::string(folder) + "/plugin.iife.js", script);
}

// A nozzle over a script, never discovered: the guest files are empty.
inline SorvaneNozzle nozzle_of(std::string script, std::string id = "lang.vi.canned") {
    SorvaneNozzle nozzle;
    nozzle.source = std::move(script);
    nozzle.plugin_id = std::move(id);
    nozzle.entry_path = "/canned/plugin.iife.js";
    return nozzle;
}

}  // namespace velmora::surface::testing

// plugin_host_probe registry DIR
//
// Loads the plugin registry of the plugins folder DIR as the editor does and
// prints one line "{id} {version} {role} {status}" per record, in id order,
// then one line "warning: {text}" per warning of the load. The exit status
// is 0 whenever the load ran, warnings or not; 2 for a wrong command line.

#include <fmt/format.h>

#include <cstdio>
#include <string_view>

#include "velmora/plugin/roles.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"

namespace {

namespace store = velmora::plugins::store;

int registry(const char* dir) {
    const store::PluginRegistry loaded = store::load_registry(dir);
    for (const store::PluginRecord& record : loaded.records) {
        fmt::print("{} {} {} {}\n", record.manifest.id, record.manifest.version,
                   velmora::plugin::text(record.describe.role), record.status);
    }
    for (const auto& line : loaded.diagnostics) {
        fmt::print("warning: {}\n", line.message);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "registry") {
        return registry(argv[2]);
    }
    std::fputs("usage: plugin_host_probe registry DIR\n", stderr);
    return 2;
}

// libFuzzer target for the plugin.toml reader (package manifests are outside
// input). Every input must give a manifest or an error with a message; a
// manifest that writes out must read back and write again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/plugin/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace plugin = velmora::plugin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = plugin::parse_manifest(text);
    if (!manifest) {
        if (manifest.error().display().empty()) {
            std::abort();
        }
        return 0;
    }
    const auto written = manifest->to_toml_string();
    if (!written) {
        return 0;
    }
    const auto back = plugin::parse_manifest(*written);
    if (!back) {
        std::abort();
    }
    const auto again = back->to_toml_string();
    if (!again || *again != *written) {
        std::abort();
    }
    return 0;
}

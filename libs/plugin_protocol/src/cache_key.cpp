#include "velmora/plugin/cache_key.hpp"

#include "config_json.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/json/write.hpp"

namespace velmora::plugin {

namespace {

template <typename Map>
std::string fragment(std::string_view id, std::string_view version, const Map& params) {
    // The compact writer cannot fail on a map of text keys and JSON values,
    // so the "{}" a failed write would hash never arises.
    std::string text;
    text.reserve(128);
    json::CompactWriter w(text);
    detail::write_config(w, params);
    std::string out;
    out.reserve(id.size() + version.size() + 2 + 64);
    out.append(id).append("@").append(version).append(":").append(base::blake3_hex(text));
    return out;
}

}  // namespace

std::string plugin_cache_fragment(std::string_view id, std::string_view version,
                                  const PluginConfig& params) {
    return fragment(id, version, params);
}

std::string plugin_cache_fragment(std::string_view id, std::string_view version,
                                  const json::Object& params) {
    return fragment(id, version, params);
}

std::string plugins_cache_key(std::span<const std::string> fragments) {
    std::string out;
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        if (i != 0) {
            out.push_back('|');
        }
        out.append(fragments[i]);
    }
    return out;
}

}  // namespace velmora::plugin

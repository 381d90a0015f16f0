#pragma once

#include "velmora/json/write.hpp"
#include "velmora/plugin/request.hpp"

namespace velmora::plugin::detail {

// A parameter map as one compact JSON object, keys in byte order. Requests
// and cache fragments write it alike, so the hashed bytes are the request's.
template <typename Map>
void write_config(json::CompactWriter& w, const Map& config) {
    w.begin_object();
    for (const auto& [key, value] : config) {
        w.key(key).value(value);
    }
    w.end_object();
}

}  // namespace velmora::plugin::detail

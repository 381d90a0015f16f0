#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/json/decode.hpp"

// Small pieces shared by the manifest, control and answer readers.
namespace velmora::plugin::detail {

// Stores a read value in `out`, or passes the failure on.
template <typename T>
json::Result<void> assign(T& out, json::Result<T> r) {
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    out = std::move(*r);
    return {};
}

// An enumeration given by its texts (or the one-key object form).
template <typename E, std::size_t N>
json::Result<E> read_enum(json::Decoder& d, const std::array<std::string_view, N>& texts,
                          std::string_view expected) {
    json::Result<std::size_t> i = json::read_variant(d, texts, expected);
    if (!i) {
        return std::unexpected(std::move(i.error()));
    }
    return static_cast<E>(*i);
}

// A list of strings, read through any decoder (TOML or JSON).
json::Result<std::vector<std::string>> read_strings(json::Decoder& d);

}  // namespace velmora::plugin::detail

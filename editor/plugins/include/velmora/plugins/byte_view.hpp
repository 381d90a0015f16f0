#pragma once

// The host's view of the bytes behind a guest Uint8Array or ArrayBuffer.

#include <quickjs.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmora::plugins {

// Bytes owned by the engine: valid until guest code runs again.
struct ByteView {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The bytes a Uint8Array views (the caller has checked its class), or
// nullopt for a detached one or one whose range no longer lies inside its
// buffer. Leaves no exception pending.
std::optional<ByteView> uint8_view(JSContext* ctx, JSValueConst array);
// The bytes of an ArrayBuffer (the caller has checked its class), or nullopt
// for a detached one. Leaves no exception pending.
std::optional<ByteView> buffer_view(JSContext* ctx, JSValueConst buffer);

}  // namespace velmora::plugins

#pragma once

// Fetching a byte buffer that a plugin's answer names by reference
// ({"_ref": "Uint8Array" or "ArrayBuffer", "_id": n}) out of the call's
// context.

#include <quickjs.h>

#include <cstdint>
#include <expected>
#include <string_view>

#include "velmora/im_export/io_error.hpp"
#include "velmora/json/value.hpp"

namespace velmora::im_export::plugin_call {

// The bytes of out-buffer `id` as a JSON array of numbers 0 to 255, in
// order. The steps, each with its failure (all Failed):
//  1. the global `__getOutBuf`, which must be a function
//                                          "missing __getOutBuf: {error}"
//  2. called with the id as a number       "__getOutBuf({id}): {error}"
//  3. the normaliser "(function (b) { if (b instanceof Uint8Array) return
//     b; return new Uint8Array(b); })"     "eval byte normalizer: {error}"
//  4. called with the buffer               "normalize out buffer: {error}"
//  5. the result, which must be a Uint8Array by its class (a script cannot
//     fake it)                             "resolve {ref} out buffer: {error}"
//     whose storage is still attached      "detached out buffer"
//  6. its bytes copied out.
// With the host prelude, an id it does not hold gives []. Every value taken
// from the context is released, on every path.
[[nodiscard]] std::expected<json::Value, IoError> fetch_out_buffer(JSContext* ctx, std::uint64_t id,
                                                                   std::string_view ref);

// Replaces, depth first, every object of the answer whose "_ref" is
// "Uint8Array" or "ArrayBuffer" and whose "_id" is a non-negative integer by
// the fetched bytes. Other objects ("_ref" "Float32Array" included) and
// arrays are walked; the first failed fetch ends the walk with its error.
[[nodiscard]] std::expected<void, IoError> resolve_native_out_buffers(JSContext* ctx,
                                                                      json::Value& answer);

}  // namespace velmora::im_export::plugin_call

#pragma once

#include "velmora/json/value.hpp"
#include "velmora/ron/error.hpp"
#include "velmora/ron/reader.hpp"
#include "velmora/ron/value.hpp"
#include "velmora/ron/writer.hpp"

namespace velmora::ron {

// JSON values in RON. Written: null as `()`, booleans, integers, floats by
// the RON float rule, strings, arrays as lists and objects as maps with
// quoted keys in ascending byte order (an insertion-ordered object is
// written sorted, its later repeat of a key winning).
//
// Read from any RON value of those shapes: `()` and `None` are null,
// `Some(v)` is v, lists are arrays, maps with string keys are sorted objects
// (a repeated key keeps the later value), unnamed structs are objects and
// unnamed tuples arrays; a float that is not finite becomes null. Byte
// strings, chars, non-string map keys, named structs and tuples and bare
// identifiers have no JSON counterpart and fail with "Expected a JSON value
// but found ... instead". Integers beyond 64 bits are out of bounds.
Status read_json(Reader& reader, json::Value& out);
void write_json(Writer& writer, const json::Value& value);

// The same conversion between the generic RON value and the JSON value; the
// failures of to_json carry no position.
Result<json::Value> to_json(const Value& value);
Value from_json(const json::Value& value);

}  // namespace velmora::ron

#pragma once

#include <map>
#include <string>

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

// read_json in one pass over the text, for the plain values most texts
// hold: ASCII white space, no comments, strings without escapes, decimal
// numbers, `true`, `false`, `()`, lists and maps with string keys. When the
// value is not plain, the answer is false and nothing has been read: the
// caller reads the value the general way (read_json falls back so), which
// also gives the failures. The result and the nesting limit are read_json's.
bool read_plain_json(Reader& reader, json::Value& out);

// A map of string keys to maps of string keys to JSON values, read as
// read_plain_json reads: false, having read nothing, unless the text is a
// plain map of plain maps.
using JsonMaps = std::map<std::string, std::map<std::string, json::Value>>;
bool read_plain_json_maps(Reader& reader, JsonMaps& out);

void write_json(Writer& writer, const json::Value& value);

// The same conversion between the generic RON value and the JSON value; the
// failures of to_json carry no position.
Result<json::Value> to_json(const Value& value);
Value from_json(const json::Value& value);

}  // namespace velmora::ron

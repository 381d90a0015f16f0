/*
 * Stores unsigned integers up to 2^63 - 1 as std::int64_t and larger ones unchanged, and wraps
 * present options as a one-element list.
 */
#include "velmora/ron/value.hpp"

#include <limits>

namespace velmora::ron {

Value Value::unsigned_integer(std::uint64_t v) {
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Value(Data(static_cast<std::int64_t>(v)));
    return Value(Data(v));
}

Value Value::some(Value v) {
    Option o;
    o.some.push_back(std::move(v));
    return Value(Data(std::move(o)));
}

}  // namespace velmora::ron

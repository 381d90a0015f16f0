#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "velmora/json/value.hpp"

// The compact JSON writer: no white space, minimal string escapes (the
// base library's JSON escaper), floats in the base library's compact-JSON
// form (positional for decimal exponents -5 to 15, else 1e+16 / 1.5e-6;
// integral values with ".0"), non-finite floats as null. Objects are written
// in their own order: sorted objects by key bytes, ordered ones as inserted.
// The bytes are hashed into cache keys, so they must not change.
namespace velmora::json {

void append_compact(std::string& out, const Value& value);
std::string to_compact(const Value& value);

// The same values and texts laid out for reading: one member or element per
// line, two spaces per level, `": "` after a key, `[]` and `{}` for empty
// containers, no final line feed.
std::string to_pretty(const Value& value);

// A streaming writer into a caller's buffer, for records written field by
// field. Commas and colons are placed by the writer; the caller keeps the
// calls balanced.
class CompactWriter {
  public:
    explicit CompactWriter(std::string& out) : out_(out) {}

    CompactWriter& begin_object();
    CompactWriter& end_object();
    CompactWriter& begin_array();
    CompactWriter& end_array();
    // A member key; the next value written is its value.
    CompactWriter& key(std::string_view key);

    CompactWriter& null();
    CompactWriter& boolean(bool b);
    CompactWriter& integer(std::int64_t i);
    CompactWriter& unsigned_integer(std::uint64_t u);
    // Shortest digits of the double; of the f32 value for a float (440.1f
    // is written 440.1).
    CompactWriter& number(double f);
    CompactWriter& number(float f);
    CompactWriter& string(std::string_view s);
    CompactWriter& value(const Value& v);
    // Text that is already one compact JSON value.
    CompactWriter& raw(std::string_view json);

    std::string& buffer() { return out_; }

  private:
    void separate() {
        if (need_comma_) {
            out_.push_back(',');
        }
    }

    std::string& out_;
    bool need_comma_ = false;
};

}  // namespace velmora::json

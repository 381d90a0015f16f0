/*
 * Writes JSON text in three ways: a whole value compactly, a whole value indented, or piece by
 * piece through CompactWriter. The compact path reserves the longest possible text of each piece
 * in Output, writes it through a raw cursor and trims the string at the end. The indented path
 * handles only arrays and objects itself and leaves scalars to the compact one. CompactWriter
 * places commas with a single flag and does not check nesting, so its caller must make matching
 * calls in a valid order.
 */
#include "velmora/json/write.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "velmora/base/escape.hpp"
#include "velmora/base/float_text.hpp"

namespace velmora::json {

namespace {

// The compact writer's output: the caller's string, grown geometrically and
// written through a cursor. The cursor is passed along by value (each step
// takes it and returns the one after what it wrote), so it stays in a
// register: a position kept in memory would be reloaded after every byte
// stored, as a char store may alias anything. While writing, the string's
// size is its whole buffer; finish() cuts it to what was written.
class Output {
  public:
    // Starts at the string's present end, so existing text is kept. No room is left at first, and
    // the first reservation goes through grow.
    explicit Output(std::string& out) : out_(out), end_(out.data() + out.size()) {}

    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    [[nodiscard]] char* start() const { return end_; }

    // Room for `count` more bytes at `at`; returns where to write them.
    char* room(char* at, std::size_t count) {
        // The cursor never passes end_, because each step writes no more than it reserved; the
        // difference is therefore never negative. Callers must go on with the returned pointer, as
        // growing may move the buffer.
        if (static_cast<std::size_t>(end_ - at) >= count) [[likely]] {
            return at;
        }
        return grow(at, count);
    }

    void finish(char* at) { out_.resize(static_cast<std::size_t>(at - out_.data())); }

  private:
    [[gnu::noinline]] char* grow(char* at, std::size_t count) {
        // Taken before the resize, which can invalidate the cursor; the offset survives the move.
        const auto used = static_cast<std::size_t>(at - out_.data());
        // At least doubles the buffer. With 250 of 256 bytes used and 20 wanted, the choice is
        // between 270, 512 and 256, and 512 wins.
        const std::size_t size = std::max({used + count, 2 * out_.size(), std::size_t{256}});
        // The bytes past `used` are written before they are read.
        out_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
        end_ = out_.data() + out_.size();
        return out_.data() + used;
    }

    std::string& out_;
    char* end_;
};

// Does no bounds check: the caller must have reserved text.size() bytes.
char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// The longest integer text: "-9223372036854775808" or 20 digits.
constexpr std::size_t max_integer_size = 20;

template <typename Integer>
char* put_integer(Output& o, char* at, Integer i) {
    // Reserving the maximum means to_chars cannot run out of room. Bytes it leaves unused are not
    // lost, since the next reservation counts from the returned cursor.
    at = o.room(at, max_integer_size);
    return std::to_chars(at, at + max_integer_size, i).ptr;
}

char* put_string(Output& o, char* at, std::string_view s) {
    // Reserves for the longest escaped form up front, so the string is written without further
    // checks.
    at = o.room(at, base::json_string_max_size(s.size()));
    return base::write_json_string(at, s);
}

// Declared early because write_members and write call each other for nested values.
char* write(Output& o, char* at, const Value& v);

// Either object flavour, members in the order the object keeps them.
template <typename Members>
char* write_members(Output& o, char* at, const Members& members) {
    at = o.room(at, 1);
    *at++ = '{';
    bool first = true;
    for (const auto& [k, e] : members) {
        // The comma, the key and its colon in one reservation.
        at = o.room(at, base::json_string_max_size(k.size()) + 2);
        if (!first) {
            *at++ = ',';
        }
        first = false;
        at = base::write_json_string(at, k);
        *at++ = ':';
        // The nested write may have moved the buffer, so only the cursor it returns may be used
        // afterwards.
        at = write(o, at, e);
    }
    at = o.room(at, 1);
    *at++ = '}';
    return at;
}

// Returns the cursor after the value's text. Recursion goes as deep as the value is nested.
char* write(Output& o, char* at, const Value& v) {
    switch (v.kind()) {
        case Kind::Null:
            return put(o.room(at, 4), "null");
        case Kind::Bool:
            // Five bytes cover the longer word, `false`.
            return put(o.room(at, 5), *v.get_if<bool>() ? "true" : "false");
        case Kind::Int:
            return put_integer(o, at, *v.get_if<std::int64_t>());
        case Kind::UInt:
            return put_integer(o, at, *v.get_if<std::uint64_t>());
        case Kind::Float:
            return base::write_json_float(o.room(at, base::json_float_max_size),
                                          *v.get_if<double>());
        case Kind::String:
            return put_string(o, at, *v.as_string());
        case Kind::Array: {
            at = o.room(at, 1);
            *at++ = '[';
            bool first = true;
            for (const Value& e : *v.as_array()) {
                if (!first) {
                    at = o.room(at, 1);
                    *at++ = ',';
                }
                first = false;
                at = write(o, at, e);
            }
            at = o.room(at, 1);
            *at++ = ']';
            return at;
        }
        case Kind::Object:
            return write_members(o, at, *v.as_object());
        case Kind::OrderedObject:
            return write_members(o, at, *v.as_ordered_object());
    }
    return at;
}

void append_unsigned(std::string& out, std::uint64_t u) {
    char buf[max_integer_size];
    const auto r = std::to_chars(buf, buf + sizeof buf, u);
    out.append(buf, r.ptr);
}

void append_signed(std::string& out, std::int64_t i) {
    char buf[max_integer_size];
    const auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
}

// Appends to out; its size is right again only once finish has trimmed it.
void write(std::string& out, const Value& v) {
    Output o(out);
    o.finish(write(o, o.start(), v));
}

// Declared early for the mutual recursion with write_pretty_members.
void write_pretty(std::string& out, const Value& v, std::size_t depth);

// Two spaces per level: depth 2 gives a line break and four spaces.
void new_line(std::string& out, std::size_t depth) {
    out.push_back('\n');
    out.append(2 * depth, ' ');
}

template <typename Members>
void write_pretty_members(std::string& out, const Members& members, std::size_t depth) {
    // An empty object stays on one line as `{}`, with no line break inside.
    if (members.empty()) {
        out.append("{}");
        return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& [k, e] : members) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        // Members sit one level deeper than their braces. At depth 0, `{"a":1}` becomes `{`, then
        // `"a": 1` indented by two spaces, then `}` at the margin.
        new_line(out, depth + 1);
        base::append_json_string(out, k);
        out.append(": ");
        write_pretty(out, e, depth + 1);
    }
    new_line(out, depth);
    out.push_back('}');
}

void write_pretty(std::string& out, const Value& v, std::size_t depth) {
    switch (v.kind()) {
        case Kind::Array: {
            const Array& elements = *v.as_array();
            if (elements.empty()) {
                out.append("[]");
                return;
            }
            out.push_back('[');
            bool first = true;
            for (const Value& e : elements) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                new_line(out, depth + 1);
                write_pretty(out, e, depth + 1);
            }
            new_line(out, depth);
            out.push_back(']');
            return;
        }
        case Kind::Object:
            write_pretty_members(out, *v.as_object(), depth);
            return;
        case Kind::OrderedObject:
            write_pretty_members(out, *v.as_ordered_object(), depth);
            return;
        default:
            // Scalars look the same in both styles, so the compact writer does them.
            write(out, v);
            return;
    }
}

}  // namespace

std::string to_pretty(const Value& value) {
    std::string out;
    write_pretty(out, value, 0);
    return out;
}

void append_compact(std::string& out, const Value& value) {
    write(out, value);
}

std::string to_compact(const Value& value) {
    std::string out;
    write(out, value);
    return out;
}

CompactWriter& CompactWriter::begin_object() {
    separate();
    // The new object has no members yet, so the flag is cleared to keep a comma from following the
    // brace.
    out_.push_back('{');
    need_comma_ = false;
    return *this;
}

// No separate() here, as a closing brace takes no comma before it. The finished object is itself
// an item, so a sibling after it needs one.
CompactWriter& CompactWriter::end_object() {
    out_.push_back('}');
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::begin_array() {
    separate();
    out_.push_back('[');
    need_comma_ = false;
    return *this;
}

CompactWriter& CompactWriter::end_array() {
    out_.push_back(']');
    need_comma_ = true;
    return *this;
}

// Clearing the flag keeps a comma out between the colon and the value; the value then sets it
// again for the next key. So key a, integer 1, key b gives `"a":1,"b":`.
CompactWriter& CompactWriter::key(std::string_view key) {
    separate();
    base::append_json_string(out_, key);
    out_.push_back(':');
    need_comma_ = false;
    return *this;
}

CompactWriter& CompactWriter::null() {
    separate();
    out_.append("null");
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::boolean(bool b) {
    separate();
    out_.append(b ? "true" : "false");
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::integer(std::int64_t i) {
    separate();
    append_signed(out_, i);
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::unsigned_integer(std::uint64_t u) {
    separate();
    append_unsigned(out_, u);
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::number(double f) {
    separate();
    base::append_json_float(out_, f);
    need_comma_ = true;
    return *this;
}

// Passes the float on unwidened: 0.1f as a double is 0.10000000149011612, which would need far
// more digits.
CompactWriter& CompactWriter::number(float f) {
    separate();
    base::append_json_float(out_, f);
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::string(std::string_view s) {
    separate();
    base::append_json_string(out_, s);
    need_comma_ = true;
    return *this;
}

// Writes a whole tree as one item; commas inside it are handled by write, not by the flag.
CompactWriter& CompactWriter::value(const Value& v) {
    separate();
    write(out_, v);
    need_comma_ = true;
    return *this;
}

// Copies the text unchecked and unescaped, so it must be exactly one complete JSON value.
CompactWriter& CompactWriter::raw(std::string_view json) {
    separate();
    out_.append(json);
    need_comma_ = true;
    return *this;
}

}  // namespace velmora::json

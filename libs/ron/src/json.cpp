/*
 * Moves data between RON text, the generic RON value and JSON values. Reading first tries
 * PlainScanner, which takes plain text byte by byte and gives up on anything unusual; the reader
 * has not moved then, so parse_any with JsonBuilder reads the same value again in full and words
 * the errors. Writing and converting visit the variant inside a value and recurse through
 * containers. On the way to JSON, unit, `None` and non-finite floats become null, options are
 * unwrapped, and chars, byte strings, bare identifiers and named structs or tuples are errors.
 */
#include "velmora/ron/json.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <string_view>
#include <tuple>

#include "any.hpp"
#include "numbers.hpp"

namespace velmora::ron {

namespace {

// Fills the `name` of the type errors made here, which then read "Expected a JSON value but found
// ... instead".
constexpr std::string_view kExpected = "a JSON value";

// Builds phrases such as "the struct `Foo`" for the `found` part of a type error.
std::string described(std::string_view what, std::string_view name) {
    return std::string(what) + " `" + std::string(name) + "`";
}

// JSON has no notation for infinity or NaN, so both turn into null.
json::Value json_float(double d) {
    if (!std::isfinite(d))
        return json::Value(nullptr);
    return json::Value(d);
}

// Negates in unsigned arithmetic, which wraps and so reaches the lowest value too: for magnitude
// 2^63, 0 - 2^63 is 2^63 modulo 2^64, and the cast gives -2^63. Callers must have refused negative
// magnitudes above 2^63. `-0` takes the second path and becomes an unsigned 0.
json::Value json_integer(bool negative, std::uint64_t magnitude) {
    if (negative && magnitude != 0)
        return json::Value(static_cast<std::int64_t>(std::uint64_t{0} - magnitude));
    return json::Value(magnitude);
}

// Builder for parse_any that produces JSON values. The hooks that begin a container put an empty
// array or object into `out`; push, item, insert and field count on that and dereference it
// without a check.
struct JsonBuilder {
    using Out = json::Value;
    Reader& r;

    Error type_error(Range range, std::string found) const {
        return r.error_at(ErrorCode::InvalidValueForType, range, std::string(kExpected),
                          std::move(found));
    }

    Status number(Out& out, const Token& t) {
        // parse_any sends `inf` and `NaN` here as identifier tokens. They take the float path and
        // become null in json_float.
        if (t.is(TokenKind::Identifier) || detail::is_float_literal(t.text)) {
            double v = 0;
            if (const auto code = detail::scan_float(t.text, v))
                return std::unexpected(detail::ReaderAccess::token_error(r, *code, t));
            out = json_float(v);
            return {};
        }
        detail::IntegerParts parts;
        if (const auto code = detail::scan_integer(t.text, parts))
            return std::unexpected(detail::ReaderAccess::token_error(r, *code, t));
        // Negative numbers reach down to -2^63 and positive ones up to 2^64 - 1:
        // -9223372036854775808 passes, -9223372036854775809 is out of bounds.
        if (parts.overflow || (parts.negative && parts.magnitude > (std::uint64_t{1} << 63)))
            return std::unexpected(
                r.error_at(ErrorCode::IntegerOutOfBounds, Range{t.begin, t.end}));
        out = json_integer(parts.negative, parts.magnitude);
        return {};
    }
    Status string(Out& out, const Token& t) {
        std::string s;
        VELMORA_RON_TRY(detail::decode_token(r, t, s));
        out = json::Value(std::move(s));
        return {};
    }
    Status bytes(Out&, const Token& t) {
        return std::unexpected(type_error(Range{t.begin, t.end}, "a byte string"));
    }
    Status chr(Out&, const Token& t) {
        return std::unexpected(type_error(Range{t.begin, t.end}, "a char"));
    }
    // parse_any has already dealt with names that have a meaning of their own, such as `true` and
    // `None`, so what arrives is a name with no JSON counterpart.
    Status identifier(Out&, const Token& t) {
        return std::unexpected(
            type_error(Range{t.begin, t.end}, described("the identifier", t.text)));
    }
    void boolean(Out& out, bool v) { out = json::Value(v); }
    void unit(Out& out) { out = json::Value(nullptr); }
    void none(Out& out) { out = json::Value(nullptr); }
    // The wrapper leaves no trace: `Some(5)` gives 5, and `Some(None)` gives the same null as
    // `None`.
    void some(Out& out, Out&& inner) { out = std::move(inner); }
    void begin_list(Out& out) { out = json::Value(json::Array{}); }
    void push(Out& out, Out&& v) { out.as_array()->push_back(std::move(v)); }
    void begin_map(Out& out) { out = json::Value(json::Object{}); }
    // The key was parsed like any other value, so its type is checked here. Its tokens are
    // consumed by now, hence the range handed in for the error.
    Status insert(Out& out, Out&& k, Out&& v, Range key_range) {
        std::string* key = k.get_if<std::string>();
        if (key == nullptr)
            return std::unexpected(type_error(key_range, "a non-string map key"));
        json::Object& object = *out.as_object();
        // The end hint makes keys in ascending order cheap to add. A key seen before has its value
        // replaced, so the later entry stands.
        object.insert_or_assign(object.end(), std::move(*key), std::move(v));
        return {};
    }
    // JSON has no place for the name, so a named struct is refused before its fields are read. An
    // unnamed `(a: 1)` becomes an object with the member `a`.
    Status begin_struct(Out& out, std::string_view name, Range name_range) {
        if (!name.empty())
            return std::unexpected(type_error(name_range, described("the struct", name)));
        out = json::Value(json::Object{});
        return {};
    }
    void field(Out& out, std::string_view key, Out&& v) {
        json::Object& object = *out.as_object();
        object.insert_or_assign(object.end(), std::string(key), std::move(v));
    }
    // An unnamed tuple becomes an array, so `(1, "a")` and `[1, "a"]` give the same result.
    Status begin_tuple(Out& out, std::string_view name, Range name_range) {
        if (!name.empty())
            return std::unexpected(type_error(name_range, described("the named tuple", name)));
        out = json::Value(json::Array{});
        return {};
    }
    void item(Out& out, Out&& v) { out.as_array()->push_back(std::move(v)); }
};

// For errors found in a value tree, which keeps no text offsets, so no span is set.
Error unpositioned_type_error(std::string found) {
    Error e;
    e.code = ErrorCode::InvalidValueForType;
    e.name = std::string(kExpected);
    e.found = std::move(found);
    return e;
}

// Writes the members in byte order of their keys instead of their stored order, so two objects
// that differ just in member order give the same text. The map holds views and pointers into `o`,
// which must stay unchanged while it is in use.
void write_object(Writer& w, const json::OrderedObject& o) {
    std::map<std::string_view, const json::Value*> sorted;
    for (const auto& [key, value] : o)
        sorted.insert_or_assign(key, &value);
    w.begin_map();
    for (const auto& [key, value] : sorted) {
        w.map_key(key);
        write_json(w, *value);
    }
    w.end_map();
}

// The plain values of read_plain_json, scanned byte by byte. Any byte
// outside that grammar stops the scan (`false`); the general reader then
// starts again from the same place. Depth is counted as the reader counts
// it: one level for a container, one for each key and value inside it.
class PlainScanner {
  public:
    // `begin` is a byte offset into `text`. `depth` is the level the reader has already reached,
    // so the limit covers the whole document and not this value alone.
    PlainScanner(std::string_view text, std::size_t begin, std::size_t depth, std::size_t limit)
        : text_(text), p_(begin), depth_(depth), limit_(limit) {}

    std::size_t offset() const { return p_; }
    std::size_t last_close() const { return last_close_; }

    // Reads one value at `p_`. False means that the general reader must take over; `p_`, `depth_`
    // and `out` are then of no further use.
    bool value(json::Value& out) {
        if (p_ >= text_.size()) {
            return false;
        }
        switch (text_[p_]) {
            case '"': {
                std::string_view body;
                if (!string(body)) {
                    return false;
                }
                out = json::Value(std::string(body));
                return true;
            }
            case '[':
                return list(out);
            case '{':
                return map(out);
            // Of the parenthesised forms the scan takes the unit `()`, with white space allowed
            // inside. A struct or tuple goes to the general reader.
            case '(':
                ++p_;
                space();
                if (p_ >= text_.size() || text_[p_] != ')') {
                    return false;
                }
                ++p_;
                out = json::Value(nullptr);
                return ended();
            case 't':
                return word("true", out, true);
            case 'f':
                return word("false", out, false);
            // Other first bytes land here too: `None`, `inf` or a raw string fails at the check
            // for a first digit.
            default:
                return number(out);
        }
    }

  private:
    void space() {
        while (p_ < text_.size()) {
            const char c = text_[p_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                return;
            }
            ++p_;
        }
    }
    // What may follow a scalar: the end, white space or punctuation.
    bool ended() const {
        // Without this check `trueish` would be read as `true` and `0x10` as 0. A `/` that could
        // open a comment is not accepted either, so such text takes the general path.
        if (p_ >= text_.size()) {
            return true;
        }
        switch (text_[p_]) {
            case ' ':
            case '\n':
            case '\r':
            case '\t':
            case ',':
            case ']':
            case '}':
            case ')':
                return true;
            default:
                return false;
        }
    }
    // Reaching the limit is no error by itself here: the scan fails, and the general reader,
    // counting the same way, reports it.
    bool enter() {
        if (depth_ >= limit_) {
            return false;
        }
        ++depth_;
        return true;
    }
    // Takes a string without escapes as a view into the text. A backslash stops it, because the
    // body would then need decoding. `p_` moves on success alone, to just behind the closing
    // quote.
    bool string(std::string_view& body) {
        const std::size_t begin = p_ + 1;
        std::size_t end = begin;
        while (end < text_.size() && text_[end] != '"' && text_[end] != '\\') {
            ++end;
        }
        if (end >= text_.size() || text_[end] != '"') {
            return false;
        }
        body = text_.substr(begin, end - begin);
        p_ = end + 1;
        return true;
    }
    bool word(std::string_view w, json::Value& out, bool v) {
        if (text_.substr(p_, w.size()) != w) {
            return false;
        }
        p_ += w.size();
        out = json::Value(v);
        return ended();
    }
    // Answers whether there was at least one digit, which rules out `-`, `1.` and `1e`.
    bool digits() {
        const std::size_t begin = p_;
        while (p_ < text_.size() && text_[p_] >= '0' && text_[p_] <= '9') {
            ++p_;
        }
        return p_ > begin;
    }
    // Needs `p_` inside the text, which value has checked. A leading `+`, underscores, prefixes
    // such as `0x` and a bare `.5` are outside this grammar and end the scan.
    bool number(json::Value& out) {
        const std::size_t begin = p_;
        if (text_[p_] == '-') {
            ++p_;
        }
        if (!digits()) {
            return false;
        }
        bool fraction = false;
        if (p_ < text_.size() && text_[p_] == '.') {
            ++p_;
            fraction = true;
            if (!digits()) {
                return false;
            }
        }
        if (p_ < text_.size() && (text_[p_] == 'e' || text_[p_] == 'E')) {
            ++p_;
            // An exponent makes the number a float even without a point, so `1e2` becomes 100.0
            // and not an integer.
            fraction = true;
            if (p_ < text_.size() && (text_[p_] == '+' || text_[p_] == '-')) {
                ++p_;
            }
            if (!digits()) {
                return false;
            }
        }
        if (!ended()) {
            return false;
        }
        const std::string_view literal = text_.substr(begin, p_ - begin);
        if (fraction) {
            double v = 0;
            if (detail::scan_float(literal, v)) {
                return false;
            }
            out = json_float(v);
            return true;
        }
        detail::IntegerParts parts;
        // Integers out of range fail without a message here, so that the general reader can report
        // them with their position. The bounds are those of JsonBuilder::number.
        if (detail::scan_integer(literal, parts) || parts.overflow ||
            (parts.negative && parts.magnitude > (std::uint64_t{1} << 63))) {
            return false;
        }
        out = json_integer(parts.negative, parts.magnitude);
        return true;
    }
    // After an element: `,` then the closer or the next element, or the
    // closer. Answers whether the container ended; `ok` false on anything else.
    bool closed(char closer, bool& ok) {
        // In `[1, 2,]` the comma after 1 leads to `2`, so the answer is false; the comma after 2
        // leads to `]`, so it is true.
        space();
        if (p_ < text_.size() && text_[p_] == ',') {
            ++p_;
            space();
        } else if (p_ >= text_.size() || text_[p_] != closer) {
            // Answering true ends the caller's loop, and `ok` tells it that the container did not
            // close properly.
            ok = false;
            return true;
        }
        if (p_ < text_.size() && text_[p_] == closer) {
            // Inner containers close first and are overwritten, so after a full scan this is the
            // outermost closer, the one the reader has to know.
            last_close_ = p_;
            ++p_;
            // Gives back the container's own level; the loop has already returned the element's.
            --depth_;
            return true;
        }
        return false;
    }
    // Starts with `p_` at `[`. The list takes one level and each element one more while it is
    // read, so from depth 0 `[1]` goes through 1, 2, 1 and 0.
    bool list(json::Value& out) {
        ++p_;
        if (!enter()) {
            return false;
        }
        json::Array items;
        space();
        bool ok = true;
        if (p_ < text_.size() && text_[p_] == ']') {
            last_close_ = p_;
            ++p_;
            --depth_;
        } else {
            do {
                if (!enter()) {
                    return false;
                }
                // The element is read in place at the back of the array. The reference holds
                // through the recursion because nested lists fill arrays of their own.
                if (!value(items.emplace_back())) {
                    return false;
                }
                --depth_;
            } while (!closed(']', ok));
        }
        out = json::Value(std::move(items));
        return ok;
    }
    bool map(json::Value& out) {
        json::Object members;
        if (!map_into(members, [&](json::Value& item) { return value(item); })) {
            return false;
        }
        out = json::Value(std::move(members));
        return true;
    }

  public:
    // A map at `{` with string keys into `members`, each value read by
    // `item(mapped&)`.
    template <class Map, class Item>
    bool map_into(Map& members, Item&& item) {
        // read_plain_json_maps comes here without having looked at the byte, both for the outer
        // map and for each inner one, so the brace is tested here.
        if (p_ >= text_.size() || text_[p_] != '{') {
            return false;
        }
        ++p_;
        if (!enter()) {
            return false;
        }
        space();
        if (p_ < text_.size() && text_[p_] == '}') {
            last_close_ = p_;
            ++p_;
            --depth_;
            return true;
        }
        bool ok = true;
        do {
            std::string_view key;
            // Keys of other kinds, which the general reader can parse, stop the scan.
            if (p_ >= text_.size() || text_[p_] != '"' || !string(key)) {
                return false;
            }
            space();
            if (p_ >= text_.size() || text_[p_] != ':') {
                return false;
            }
            ++p_;
            space();
            // The key and the value each take the level below the map.
            if (!enter()) {
                return false;
            }
            // The value is read into its node. Keys usually come in byte
            // order: the end hint spares the search; a repeated key starts
            // again from an empty value, so the later one is kept.
            typename Map::iterator at;
            // `empty` is tested first because std::prev needs an element to step back to. With the
            // keys a, c, b the first two use the hint and b takes the lookup below.
            if (members.empty() || std::prev(members.end())->first < key) {
                at = members.emplace_hint(members.end(), std::piecewise_construct,
                                          std::forward_as_tuple(key), std::forward_as_tuple());
            } else {
                at = members.try_emplace(std::string(key)).first;
                // Needed because `item` may add to what it is given: reading `{"a": {"x": 1}, "a":
                // {"y": 2}}` through nested map_into calls would otherwise leave both x and y
                // under a.
                at->second = typename Map::mapped_type{};
            }
            if (!item(at->second)) {
                return false;
            }
            --depth_;
        } while (!closed('}', ok));
        return ok;
    }

  private:
    std::string_view text_;
    std::size_t p_;
    std::size_t depth_;
    std::size_t limit_;
    std::size_t last_close_ = 0;
};

// Scans from the reader's next token by `scan(PlainScanner&)`; on success
// the reader goes on after what was scanned.
template <class Scan>
bool scan_plain(Reader& reader, Scan&& scan) {
    using A = detail::ReaderAccess;
    Lexer& lexer = A::lexer(reader);
    const Token& next = reader.peek();
    // There is no value to scan; the general reader turns either case into an error.
    if (next.kind == TokenKind::End || next.kind == TokenKind::Invalid) {
        return false;
    }
    // Starts at the token's first byte, so whatever the lexer skips before a token is already
    // passed.
    PlainScanner scanner(lexer.text(), next.begin, A::depth(reader), A::recursion_limit(reader));
    bool container = false;
    if (!scan(scanner, container)) {
        return false;
    }
    // The first change to the reader's position: a scan that failed above leaves the next token as
    // it was, which the fallback in read_json relies on.
    lexer.seek(scanner.offset());
    if (container) {
        A::closed_at(reader, scanner.last_close());
    }
    return true;
}

}  // namespace

bool read_plain_json(Reader& reader, json::Value& out) {
    // Filled apart from `out`, so a failed scan leaves the caller's value as it was.
    json::Value value;
    if (!scan_plain(reader, [&](PlainScanner& s, bool& container) {
            if (!s.value(value)) {
                return false;
            }
            container = value.is_array() || value.is_object();
            return true;
        })) {
        return false;
    }
    out = std::move(value);
    return true;
}

bool read_plain_json_maps(Reader& reader, JsonMaps& out) {
    JsonMaps maps;
    if (!scan_plain(reader, [&](PlainScanner& s, bool& container) {
            // Set before the outcome is known, because scan_plain looks at it after a success, and
            // success here means that a map was read.
            container = true;
            // Both levels use map_into. One inner value that is not a plain map fails the whole
            // scan, so `out` gets everything or nothing.
            return s.map_into(maps, [&](std::map<std::string, json::Value>& inner) {
                return s.map_into(inner, [&](json::Value& item) { return s.value(item); });
            });
        })) {
        return false;
    }
    out = std::move(maps);
    return true;
}

// The second attempt starts from the same token as the first. If it fails too, `out` may hold a
// half-built value, unlike after a failed plain scan.
Status read_json(Reader& reader, json::Value& out) {
    if (read_plain_json(reader, out)) {
        return {};
    }
    JsonBuilder builder{reader};
    return detail::parse_any(reader, builder, out);
}

void write_json(Writer& w, const json::Value& value) {
    struct Visitor {
        Writer& w;
        // Null is written as unit, which both reading paths turn back into null.
        void operator()(std::nullptr_t) { w.unit(); }
        void operator()(bool b) { w.value(b); }
        void operator()(std::int64_t i) { w.value(i); }
        void operator()(std::uint64_t u) { w.value(u); }
        // A float JSON cannot hold is written as the null it reads back as,
        // so that writing what was read gives the same bytes.
        void operator()(double d) {
            if (std::isfinite(d)) {
                w.value(d);
            } else {
                w.unit();
            }
        }
        void operator()(const std::string& s) { w.value(std::string_view(s)); }
        void operator()(const json::Array& a) {
            w.begin_list();
            for (const json::Value& item : a)
                write_json(w, item);
            w.end_list();
        }
        // Written as a RON map in the object's own key order, even if the members were read from
        // an unnamed struct such as `(a: 1)`.
        void operator()(const json::Object& o) {
            w.begin_map();
            for (const auto& [key, item] : o) {
                w.map_key(key);
                write_json(w, item);
            }
            w.end_map();
        }
        void operator()(const json::OrderedObject& o) { write_object(w, o); }
    };
    std::visit(Visitor{w}, value.storage());
}

namespace {

// Applies the rules of JsonBuilder to a finished tree. Each container is assembled in a local and
// moved into `out` at the end, so a member that fails leaves `out` untouched.
Status convert(const Value& value, json::Value& out) {
    struct Visitor {
        json::Value& out;
        Status operator()(const Unit&) {
            out = nullptr;
            return {};
        }
        Status operator()(bool b) {
            out = b;
            return {};
        }
        Status operator()(std::int64_t i) {
            out = i;
            return {};
        }
        Status operator()(std::uint64_t u) {
            out = u;
            return {};
        }
        Status operator()(double d) {
            out = json_float(d);
            return {};
        }
        Status operator()(char32_t) { return std::unexpected(unpositioned_type_error("a char")); }
        Status operator()(const std::string& s) {
            out = s;
            return {};
        }
        Status operator()(const Bytes&) {
            return std::unexpected(unpositioned_type_error("a byte string"));
        }
        Status operator()(const Identifier& id) {
            return std::unexpected(unpositioned_type_error(described("the identifier", id.name)));
        }
        Status operator()(const Option& o) {
            if (o.some.empty()) {
                out = nullptr;
                return {};
            }
            // The inner value goes straight into `out`, so nested options collapse:
            // `Some(Some(3))` gives 3.
            return convert(o.some.front(), out);
        }
        Status operator()(const List& l) { return items(l.items); }
        Status operator()(const Map& m) {
            json::Object object;
            for (const auto& [k, v] : m.entries) {
                // Tested before the value is converted, so if both are unsuitable the key is what
                // gets reported.
                if (!k.is<std::string>())
                    return std::unexpected(unpositioned_type_error("a non-string map key"));
                json::Value item;
                VELMORA_RON_TRY(convert(v, item));
                // Map can hold the same key twice; here the later entry replaces the earlier one.
                object.insert_or_assign(k.as<std::string>(), std::move(item));
            }
            out = std::move(object);
            return {};
        }
        Status operator()(const Struct& s) {
            if (!s.name.empty())
                return std::unexpected(unpositioned_type_error(described("the struct", s.name)));
            json::Object object;
            for (const auto& [k, v] : s.fields) {
                json::Value item;
                VELMORA_RON_TRY(convert(v, item));
                object.insert_or_assign(k, std::move(item));
            }
            out = std::move(object);
            return {};
        }
        Status operator()(const Tuple& t) {
            if (!t.name.empty())
                return std::unexpected(
                    unpositioned_type_error(described("the named tuple", t.name)));
            return items(t.items);
        }
        Status items(const std::vector<Value>& values) {
            // Sized up front so that each value is converted into its own slot. An empty list
            // gives an empty array, not null.
            json::Array array(values.size());
            for (std::size_t i = 0; i < values.size(); ++i)
                VELMORA_RON_TRY(convert(values[i], array[i]));
            out = std::move(array);
            return {};
        }
    };
    return std::visit(Visitor{out}, value.data);
}

}  // namespace

Result<json::Value> to_json(const Value& value) {
    // Starts as a success with a default value inside for convert to write into. On failure a
    // separate error result is returned and this one is dropped.
    Result<json::Value> out(std::in_place);
    if (Status s = convert(value, *out); !s)
        return std::unexpected(std::move(s).error());
    return out;
}

// Has no failure path, since each JSON kind has a RON form. A round trip does not bring back the
// original kinds: null becomes unit even where `None` was read, and an object becomes a map even
// where a struct was.
Value from_json(const json::Value& value) {
    struct Visitor {
        Value operator()(std::nullptr_t) { return Value(); }
        Value operator()(bool b) { return Value::boolean(b); }
        Value operator()(std::int64_t i) { return Value::integer(i); }
        // Goes through unsigned_integer for the canonical form: an unsigned 5 must be held as i64,
        // or it would be unequal to the 5 that integer() makes.
        Value operator()(std::uint64_t u) { return Value::unsigned_integer(u); }
        Value operator()(double d) { return Value::floating(d); }
        Value operator()(const std::string& s) { return Value::string(s); }
        Value operator()(const json::Array& a) {
            List list;
            list.items.reserve(a.size());
            for (const json::Value& item : a)
                list.items.push_back(from_json(item));
            return Value(Value::Data(std::move(list)));
        }
        Value operator()(const json::Object& o) {
            Map map;
            for (const auto& [key, item] : o)
                map.entries.emplace_back(Value::string(key), from_json(item));
            return Value(Value::Data(std::move(map)));
        }
        // Sorted first, because Map compares its entries in order and two objects with the same
        // members should give equal values.
        Value operator()(const json::OrderedObject& o) { return from_json(json::to_sorted(o)); }
    };
    return std::visit(Visitor{}, value.storage());
}

}  // namespace velmora::ron

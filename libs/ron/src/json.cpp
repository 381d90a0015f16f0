#include "velmora/ron/json.hpp"

#include <cmath>
#include <map>

#include "any.hpp"
#include "numbers.hpp"

namespace velmora::ron {

namespace {

constexpr std::string_view kExpected = "a JSON value";

std::string described(std::string_view what, std::string_view name) {
    return std::string(what) + " `" + std::string(name) + "`";
}

json::Value json_float(double d) {
    if (!std::isfinite(d))
        return json::Value(nullptr);
    return json::Value(d);
}

json::Value json_integer(bool negative, std::uint64_t magnitude) {
    if (negative && magnitude != 0)
        return json::Value(static_cast<std::int64_t>(std::uint64_t{0} - magnitude));
    return json::Value(magnitude);
}

struct JsonBuilder {
    using Out = json::Value;
    Reader& r;

    Error type_error(Range range, std::string found) const {
        return r.error_at(ErrorCode::InvalidValueForType, range, std::string(kExpected),
                          std::move(found));
    }

    Status number(Out& out, const Token& t) {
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
    Status identifier(Out&, const Token& t) {
        return std::unexpected(
            type_error(Range{t.begin, t.end}, described("the identifier", t.text)));
    }
    void boolean(Out& out, bool v) { out = json::Value(v); }
    void unit(Out& out) { out = json::Value(nullptr); }
    void none(Out& out) { out = json::Value(nullptr); }
    void some(Out& out, Out&& inner) { out = std::move(inner); }
    void begin_list(Out& out) { out = json::Value(json::Array{}); }
    void push(Out& out, Out&& v) { out.as_array()->push_back(std::move(v)); }
    void begin_map(Out& out) { out = json::Value(json::Object{}); }
    Status insert(Out& out, Out&& k, Out&& v, Range key_range) {
        std::string* key = k.get_if<std::string>();
        if (key == nullptr)
            return std::unexpected(type_error(key_range, "a non-string map key"));
        json::Object& object = *out.as_object();
        object.insert_or_assign(object.end(), std::move(*key), std::move(v));
        return {};
    }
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
    Status begin_tuple(Out& out, std::string_view name, Range name_range) {
        if (!name.empty())
            return std::unexpected(type_error(name_range, described("the named tuple", name)));
        out = json::Value(json::Array{});
        return {};
    }
    void item(Out& out, Out&& v) { out.as_array()->push_back(std::move(v)); }
};

Error unpositioned_type_error(std::string found) {
    Error e;
    e.code = ErrorCode::InvalidValueForType;
    e.name = std::string(kExpected);
    e.found = std::move(found);
    return e;
}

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

}  // namespace

Status read_json(Reader& reader, json::Value& out) {
    JsonBuilder builder{reader};
    return detail::parse_any(reader, builder, out);
}

void write_json(Writer& w, const json::Value& value) {
    struct Visitor {
        Writer& w;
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
            return convert(o.some.front(), out);
        }
        Status operator()(const List& l) { return items(l.items); }
        Status operator()(const Map& m) {
            json::Object object;
            for (const auto& [k, v] : m.entries) {
                if (!k.is<std::string>())
                    return std::unexpected(unpositioned_type_error("a non-string map key"));
                json::Value item;
                VELMORA_RON_TRY(convert(v, item));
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
    Result<json::Value> out(std::in_place);
    if (Status s = convert(value, *out); !s)
        return std::unexpected(std::move(s).error());
    return out;
}

Value from_json(const json::Value& value) {
    struct Visitor {
        Value operator()(std::nullptr_t) { return Value(); }
        Value operator()(bool b) { return Value::boolean(b); }
        Value operator()(std::int64_t i) { return Value::integer(i); }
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
        Value operator()(const json::OrderedObject& o) { return from_json(json::to_sorted(o)); }
    };
    return std::visit(Visitor{}, value.storage());
}

}  // namespace velmora::ron

#pragma once

// The forms of the members of field-table records: how each member type is
// read from RON and JSON, written as RON and compact JSON, and made a JSON
// value. A unit names its own codec template next to its table template,
//
//     template <class T> struct Table;
//     VELMORA_FIELD_TABLE(Table);
//     VELMORA_FIELD_CODECS(Table, Codec);
//
// which gives Codec<M> for strings, booleans, integers, floats, free-form
// JSON values and maps, lists, options, fixed-size arrays and every record
// with a table; the unit specialises Codec for its own value types (an
// explicit specialisation wins over these). Only the operations a form uses
// are instantiated.
//
// Readers fill a record that starts from its reading defaults
// (Table<T>::initial(), else T{}): a key the text leaves out keeps that
// value. A field definition may carry `emit` to say when writing leaves it
// out; without one every field is written.

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/json/decode.hpp"
#include "velmora/json/value.hpp"
#include "velmora/json/write.hpp"
#include "velmora/ron/field_table.hpp"
#include "velmora/ron/json.hpp"
#include "velmora/ron/reader.hpp"
#include "velmora/ron/writer.hpp"

namespace velmora::ron::field_table {

// When writing leaves a field out.
enum class Emit : std::uint8_t {
    Always,
    UnlessDefault,  // left out when empty, absent or (flags) all false
};

// The record a reader starts from.
template <template <class> class Table, class T>
T initial_record() {
    if constexpr (requires { Table<T>::initial(); }) {
        return Table<T>::initial();
    } else {
        return T{};
    }
}

template <class T>
bool is_default(const T& value) {
    if constexpr (requires { value.has_value(); }) {
        return !value.has_value();
    } else if constexpr (requires { value.empty(); }) {
        return value.empty();
    } else {
        return value == T{};
    }
}

// A float as a JSON number, widened exactly; null when not finite.
inline json::Value float_value(double f) {
    return std::isfinite(f) ? json::Value(f) : json::Value();
}

// Passes the error of a failed json::Result on, or stores its value.
template <class V, class M>
json::Result<void> store(json::Result<V>&& result, M& out) {
    if (!result) {
        return std::unexpected(std::move(result).error());
    }
    out = static_cast<M>(std::move(*result));
    return {};
}

// ---------------------------------------------------------------------------
// Scalars and free-form values.

template <class T>
concept BasicType = std::same_as<T, std::string> || std::same_as<T, bool> || std::integral<T> ||
    std::same_as<T, float> || std::same_as<T, double> || std::same_as<T, json::Value> ||
    std::same_as<T, json::Object>;

template <class T>
struct BasicCodec;

template <>
struct BasicCodec<std::string> {
    static Status read_ron(Reader& r, std::string& out) { return r.read(out); }
    static void write_ron(Writer& w, const std::string& v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, std::string& out) {
        json::Result<std::string_view> s = d.read_string("a string");
        if (!s) {
            return std::unexpected(std::move(s.error()));
        }
        out.assign(*s);
        return {};
    }
    static void write_compact(json::CompactWriter& w, const std::string& v) { w.string(v); }
    static json::Value to_value(const std::string& v) { return json::Value(v); }
};

template <>
struct BasicCodec<bool> {
    static Status read_ron(Reader& r, bool& out) { return r.read(out); }
    static void write_ron(Writer& w, bool v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, bool& out) {
        return store(json::read_bool(d), out);
    }
    static void write_compact(json::CompactWriter& w, bool v) { w.boolean(v); }
    static json::Value to_value(bool v) { return json::Value(v); }
};

// Integers must fit the width and sign of the field.
template <std::integral T>
requires(!std::same_as<T, bool>) struct BasicCodec<T> {
    static Status read_ron(Reader& r, T& out) { return r.read(out); }
    static void write_ron(Writer& w, T v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, T& out) {
        return store(json::read_integer<T>(d), out);
    }
    static void write_compact(json::CompactWriter& w, T v) {
        if constexpr (std::is_signed_v<T>) {
            w.integer(v);
        } else {
            w.unsigned_integer(v);
        }
    }
    static json::Value to_value(T v) { return json::Value(v); }
};

// A 64- or 32-bit float; the readers convert the decimal text straight to
// the nearest value of the width, so the writers' shortest text reads back to
// the same bits.
template <std::floating_point T>
struct BasicCodec<T> {
    static Status read_ron(Reader& r, T& out) { return r.read(out); }
    static void write_ron(Writer& w, T v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, T& out) {
        if constexpr (std::same_as<T, float>) {
            return store(json::read_f32(d), out);
        } else {
            return store(json::read_f64(d), out);
        }
    }
    static void write_compact(json::CompactWriter& w, T v) { w.number(v); }
    static json::Value to_value(T v) { return float_value(v); }
};

// A free-form JSON value, carried unchanged. The readers give sorted objects,
// so the compact text lists every member in key order.
template <>
struct BasicCodec<json::Value> {
    static Status read_ron(Reader& r, json::Value& out) { return ron::read_json(r, out); }
    static void write_ron(Writer& w, const json::Value& v) { ron::write_json(w, v); }
    static json::Result<void> read_json(json::Decoder& d, json::Value& out) {
        return store(d.read_value(), out);
    }
    static void write_compact(json::CompactWriter& w, const json::Value& v) { w.value(v); }
    static json::Value to_value(const json::Value& v) { return v; }
};

// A text-keyed map of JSON values; of a repeated key the later value stays.
template <>
struct BasicCodec<json::Object> {
    static Status read_ron(Reader& r, json::Object& out) {
        out.clear();
        return r.read_string_map([&](std::string_view key, Range) -> Status {
            json::Value v;
            VELMORA_RON_TRY(ron::read_json(r, v));
            out.insert_or_assign(std::string(key), std::move(v));
            return {};
        });
    }
    static void write_ron(Writer& w, const json::Object& v) {
        w.begin_map();
        for (const auto& [key, value] : v) {
            w.map_key(key);
            ron::write_json(w, value);
        }
        w.end_map();
    }
    static json::Result<void> read_json(json::Decoder& d, json::Object& out) {
        out.clear();
        return json::read_map(d,
                              [&](std::string_view key, json::Decoder& dd) -> json::Result<void> {
                                  json::Result<json::Value> v = dd.read_value();
                                  if (!v) {
                                      return std::unexpected(std::move(v.error()));
                                  }
                                  out.insert_or_assign(std::string(key), std::move(*v));
                                  return {};
                              });
    }
    static void write_compact(json::CompactWriter& w, const json::Object& v) {
        w.begin_object();
        for (const auto& [key, value] : v) {
            w.key(key).value(value);
        }
        w.end_object();
    }
    static json::Value to_value(const json::Object& v) { return json::Value(v); }
};

// ---------------------------------------------------------------------------
// Containers, their elements read by the unit's Codec.

// A new last element holding the reading defaults.
template <template <class> class Table, class E>
E& append_initial(std::vector<E>& out) {
    if constexpr (requires { Table<E>::initial(); }) {
        return out.emplace_back(Table<E>::initial());
    } else {
        return out.emplace_back();
    }
}

template <template <class> class Table, template <class> class Codec, class E>
struct ListCodec {
    static Status read_ron(Reader& r, std::vector<E>& out) {
        out.clear();
        return r.read_list([&] { return Codec<E>::read_ron(r, append_initial<Table>(out)); });
    }
    static void write_ron(Writer& w, const std::vector<E>& v) {
        w.begin_list();
        for (const E& e : v) {
            Codec<E>::write_ron(w, e);
        }
        w.end_list();
    }
    static json::Result<void> read_json(json::Decoder& d, std::vector<E>& out) {
        out.clear();
        return json::read_sequence(d, [&](json::Decoder& dd) {
            return Codec<E>::read_json(dd, append_initial<Table>(out));
        });
    }
    static void write_compact(json::CompactWriter& w, const std::vector<E>& v) {
        w.begin_array();
        for (const E& e : v) {
            Codec<E>::write_compact(w, e);
        }
        w.end_array();
    }
    static json::Value to_value(const std::vector<E>& v) {
        json::Array out;
        out.reserve(v.size());
        for (const E& e : v) {
            out.push_back(Codec<E>::to_value(e));
        }
        return json::Value(std::move(out));
    }
};

// RON `None` or `Some(value)` (a bare value under implicit_some); JSON null
// or the value itself.
template <template <class> class Table, template <class> class Codec, class E>
struct OptionalCodec {
    static Status read_ron(Reader& r, std::optional<E>& out) {
        E value = initial_record<Table, E>();
        Result<bool> present = r.read_option([&] { return Codec<E>::read_ron(r, value); });
        if (!present) {
            return std::unexpected(std::move(present).error());
        }
        out.reset();
        if (*present) {
            out = std::move(value);
        }
        return {};
    }
    static void write_ron(Writer& w, const std::optional<E>& v) {
        if (!v) {
            w.none();
            return;
        }
        w.begin_some();
        Codec<E>::write_ron(w, *v);
        w.end_some();
    }
    static json::Result<void> read_json(json::Decoder& d, std::optional<E>& out) {
        json::Result<json::Token> t = d.peek();
        if (!t) {
            return std::unexpected(std::move(t).error());
        }
        out.reset();
        if (*t == json::Token::Null) {
            return d.read_null("null");
        }
        out = initial_record<Table, E>();
        return Codec<E>::read_json(d, *out);
    }
    static void write_compact(json::CompactWriter& w, const std::optional<E>& v) {
        if (v) {
            Codec<E>::write_compact(w, *v);
        } else {
            w.null();
        }
    }
    static json::Value to_value(const std::optional<E>& v) {
        return v ? Codec<E>::to_value(*v) : json::Value();
    }
};

// Exactly N values: a RON tuple, a JSON array.
template <template <class> class Table, template <class> class Codec, class E, std::size_t N>
struct ArrayCodec {
    static Status read_ron(Reader& r, std::array<E, N>& out) {
        return r.read_tuple_of(N, [&](std::size_t k) { return Codec<E>::read_ron(r, out[k]); });
    }
    static void write_ron(Writer& w, const std::array<E, N>& v) {
        w.begin_tuple();
        for (const E& e : v) {
            Codec<E>::write_ron(w, e);
        }
        w.end_tuple();
    }
    // Fewer values fail with "invalid length {n}, expected an array of
    // length N"; a further value fails as a record array's would.
    static json::Result<void> read_json(json::Decoder& d, std::array<E, N>& out) {
        static const std::string expected = "an array of length " + std::to_string(N);
        if (json::Result<void> r = d.begin_array(expected); !r) {
            return r;
        }
        for (std::size_t k = 0; k < N; ++k) {
            json::Result<bool> more = d.next_element();
            if (!more) {
                return std::unexpected(std::move(more.error()));
            }
            if (!*more) {
                return std::unexpected(d.error(json::messages::invalid_length(k, expected)));
            }
            if (json::Result<void> r = Codec<E>::read_json(d, out[k]); !r) {
                return r;
            }
        }
        return d.end_record_array(N);
    }
    static void write_compact(json::CompactWriter& w, const std::array<E, N>& v) {
        w.begin_array();
        for (const E& e : v) {
            Codec<E>::write_compact(w, e);
        }
        w.end_array();
    }
    static json::Value to_value(const std::array<E, N>& v) {
        json::Array out;
        out.reserve(N);
        for (const E& e : v) {
            out.push_back(Codec<E>::to_value(e));
        }
        return json::Value(std::move(out));
    }
};

// ---------------------------------------------------------------------------
// Records with a table.

// The index of a key in the table, or field_count.
template <template <class> class Table, class T>
std::size_t find_field(std::string_view key) {
    constexpr auto& fields = json_fields<Table, T>;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) {
            return i;
        }
    }
    return fields.size();
}

// The JSON shape of a record: unknown keys as Table<T>::unknown_keys says
// (else skipped), an array of the values accepted unless Table<T>::
// array_form says not.
template <template <class> class Table, class T>
constexpr json::RecordShape make_json_shape() {
    json::RecordShape shape{Table<T>::name, json_fields<Table, T>};
    if constexpr (requires { Table<T>::unknown_keys; }) {
        shape.unknown = Table<T>::unknown_keys;
    }
    if constexpr (requires { Table<T>::array_form; }) {
        shape.array_form = Table<T>::array_form;
    }
    return shape;
}

template <template <class> class Table, class T>
inline constexpr json::RecordShape json_shape = make_json_shape<Table, T>();

template <template <class> class Table, template <class> class Codec, class T>
json::Result<void> read_json_field(json::Decoder& d, T& out, std::size_t index) {
    return with_field<Table, T, json::Result<void>>(index, [&](const auto& field) {
        using M = typename std::decay_t<decltype(field)>::member_type;
        return Codec<M>::read_json(d, out.*field.member);
    });
}

template <template <class> class Table, template <class> class Codec, class T>
Status read_ron_field(Reader& r, T& out, std::size_t index) {
    return with_field<Table, T, Status>(index, [&](const auto& field) {
        using M = typename std::decay_t<decltype(field)>::member_type;
        return Codec<M>::read_ron(r, out.*field.member);
    });
}

// Whether writing gives the field of a record.
template <class F, class T>
bool emitted(const F& field, const T& record) {
    if constexpr (requires { field.emit; }) {
        return field.emit == Emit::Always || !is_default(record.*field.member);
    } else {
        return true;
    }
}

// Calls f(field, member) for every field writing gives, in table order.
template <template <class> class Table, class T, class F>
void for_each_written(const T& v, F&& f) {
    for_each_field<Table, T>([&](const auto& field) {
        if (emitted(field, v)) {
            f(field, v.*field.member);
        }
    });
}

// The written fields of a record, without the braces (shared with records
// that add members of their own after them).
template <template <class> class Table, template <class> class Codec, class T>
void write_compact_fields(json::CompactWriter& w, const T& v) {
    for_each_written<Table>(v, [&](const auto& field, const auto& member) {
        w.key(field.name);
        Codec<std::decay_t<decltype(member)>>::write_compact(w, member);
    });
}

template <template <class> class Table, template <class> class Codec, class T>
void write_ron_fields(Writer& w, const T& v) {
    for_each_written<Table>(v, [&](const auto& field, const auto& member) {
        w.key(field.name);
        Codec<std::decay_t<decltype(member)>>::write_ron(w, member);
    });
}

// The written fields as a JSON object, keys in byte order.
template <template <class> class Table, template <class> class Codec, class T>
json::Object to_object_fields(const T& v) {
    json::Object out;
    for_each_written<Table>(v, [&](const auto& field, const auto& member) {
        out.emplace(std::string(field.name),
                    Codec<std::decay_t<decltype(member)>>::to_value(member));
    });
    return out;
}

// RON: a struct, its name optional on reading and written as the writer's
// settings say; JSON: an object of its keys or an array of its values.
template <template <class> class Table, template <class> class Codec, class T>
struct RecordCodec {
    static Status read_ron(Reader& r, T& out) {
        return r.read_struct(Table<T>::name, ron_fields<Table, T>, [&](std::size_t index) {
            return read_ron_field<Table, Codec>(r, out, index);
        });
    }
    static void write_ron(Writer& w, const T& v) {
        w.begin_struct(Table<T>::name);
        write_ron_fields<Table, Codec>(w, v);
        w.end_struct();
    }
    static json::Result<void> read_json(json::Decoder& d, T& out) {
        return json::read_record(d, json_shape<Table, T>,
                                 [&](std::size_t index, json::Decoder& dd) {
                                     return read_json_field<Table, Codec>(dd, out, index);
                                 });
    }
    static void write_compact(json::CompactWriter& w, const T& v) {
        w.begin_object();
        write_compact_fields<Table, Codec>(w, v);
        w.end_object();
    }
    static json::Value to_value(const T& v) {
        return json::Value(to_object_fields<Table, Codec>(v));
    }
};

}  // namespace velmora::ron::field_table

// Declares, in the enclosing namespace and after VELMORA_FIELD_TABLE(Table),
// the codec template `Codec` with the codecs above, and initial_record<T>().
#define VELMORA_FIELD_CODECS(Table, Codec)                                                         \
    template <class T>                                                                             \
    struct Codec;                                                                                  \
    template <::velmora::ron::field_table::BasicType T>                                            \
    struct Codec<T> : ::velmora::ron::field_table::BasicCodec<T> {};                               \
    template <class E>                                                                             \
    struct Codec<std::vector<E>> : ::velmora::ron::field_table::ListCodec<Table, Codec, E> {};     \
    template <class E>                                                                             \
    struct Codec<std::optional<E>> : ::velmora::ron::field_table::OptionalCodec<Table, Codec, E> { \
    };                                                                                             \
    template <class E, std::size_t N>                                                              \
    struct Codec<std::array<E, N>> : ::velmora::ron::field_table::ArrayCodec<Table, Codec, E, N> { \
    };                                                                                             \
    template <HasTable T>                                                                          \
    struct Codec<T> : ::velmora::ron::field_table::RecordCodec<Table, Codec, T> {};                \
    template <class T>                                                                             \
    T initial_record() {                                                                           \
        return ::velmora::ron::field_table::initial_record<Table, T>();                            \
    }

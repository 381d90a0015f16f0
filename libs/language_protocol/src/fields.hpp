#pragma once

// Field tables: every record of the protocol describes its fields once (wire
// name, what a missing key means, when the field is left out on writing) and
// every text form walks that table, so the order and the rules cannot drift
// apart between the forms.
//
// A record type T opts in with a specialisation of Table<T>:
//
//     template <> struct Table<TempoPoint> {
//         static constexpr std::string_view name = "TempoPoint";
//         static constexpr bool array_form = true;   // JSON array of values
//         static constexpr auto fields = std::tuple{
//             required("tick", &TempoPoint::tick),
//             required("bpm", &TempoPoint::bpm)};
//     };
//
// Each member type has a Codec<M> with the forms it is used in; records with
// a table get theirs from the table.

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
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

namespace velmora::language::detail {

using ron::field_table::Presence;

// When writing leaves the field out.
enum class Emit : std::uint8_t {
    Always,
    UnlessDefault,  // left out when empty, absent or (flags) all false
};

template <class Record, class Member>
struct FieldDef {
    using record_type = Record;
    using member_type = Member;

    std::string_view name;
    Member Record::*member;
    Presence presence;
    Emit emit;
};

template <class R, class M>
constexpr FieldDef<R, M> required(std::string_view name, M R::*member) {
    return {name, member, Presence::Required, Emit::Always};
}

// Missing or null/None: absent; left out when absent unless `emit` says always.
template <class R, class M>
constexpr FieldDef<R, M> optional(std::string_view name, M R::*member,
                                  Emit emit = Emit::UnlessDefault) {
    return {name, member, Presence::Optional, emit};
}

// Missing: the member's default. `emit` says whether the default is written.
template <class R, class M>
constexpr FieldDef<R, M> defaulted(std::string_view name, M R::*member, Emit emit) {
    return {name, member, Presence::Defaulted, emit};
}

template <class T>
struct Table;

VELMORA_FIELD_TABLE(Table);

// The index of a key in the table, or field_count<T>.
template <class T>
std::size_t find_field(std::string_view key) {
    constexpr auto& fields = json_fields<T>;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) {
            return i;
        }
    }
    return fields.size();
}

// ---------------------------------------------------------------------------
// Codecs: one per member type. Only the operations a form uses are
// instantiated.

template <class T>
struct Codec;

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

inline json::Value float_value(double f) {
    if (!std::isfinite(f)) {
        return json::Value();
    }
    return json::Value(f);
}

template <>
struct Codec<std::string> {
    static ron::Status read_ron(ron::Reader& r, std::string& out) { return r.read(out); }
    static void write_ron(ron::Writer& w, const std::string& v) { w.value(v); }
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
struct Codec<bool> {
    static ron::Status read_ron(ron::Reader& r, bool& out) { return r.read(out); }
    static void write_ron(ron::Writer& w, bool v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, bool& out) {
        json::Result<bool> b = d.read_bool("a boolean");
        if (!b) {
            return std::unexpected(std::move(b.error()));
        }
        out = *b;
        return {};
    }
    static void write_compact(json::CompactWriter& w, bool v) { w.boolean(v); }
    static json::Value to_value(bool v) { return json::Value(v); }
};

template <std::integral T>
requires(!std::same_as<T, bool>) struct Codec<T> {
    static ron::Status read_ron(ron::Reader& r, T& out) { return r.read(out); }
    static void write_ron(ron::Writer& w, T v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, T& out) {
        json::Result<T> v = json::read_integer<T>(d);
        if (!v) {
            return std::unexpected(std::move(v.error()));
        }
        out = *v;
        return {};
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

template <>
struct Codec<double> {
    static ron::Status read_ron(ron::Reader& r, double& out) { return r.read(out); }
    static void write_ron(ron::Writer& w, double v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, double& out) {
        json::Result<double> v = json::read_f64(d);
        if (!v) {
            return std::unexpected(std::move(v.error()));
        }
        out = *v;
        return {};
    }
    static void write_compact(json::CompactWriter& w, double v) { w.number(v); }
    static json::Value to_value(double v) { return float_value(v); }
};

// A 32-bit float; the readers convert the decimal text straight to the
// nearest float, so the writers' shortest text reads back to the same bits.
template <>
struct Codec<float> {
    static ron::Status read_ron(ron::Reader& r, float& out) { return r.read(out); }
    static void write_ron(ron::Writer& w, float v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, float& out) {
        json::Result<float> v = json::read_f32(d);
        if (!v) {
            return std::unexpected(std::move(v.error()));
        }
        out = *v;
        return {};
    }
    static void write_compact(json::CompactWriter& w, float v) { w.number(v); }
    static json::Value to_value(float v) { return float_value(v); }
};

// Exactly N values: a RON tuple, a JSON array.
template <class E, std::size_t N>
struct Codec<std::array<E, N>> {
    static ron::Status read_ron(ron::Reader& r, std::array<E, N>& out) {
        return r.read_tuple_of(N, [&](std::size_t k) { return Codec<E>::read_ron(r, out[k]); });
    }
    static void write_ron(ron::Writer& w, const std::array<E, N>& v) {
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

// A free-form JSON value, carried unchanged. The readers give sorted objects,
// so the compact text lists every member in key order.
template <>
struct Codec<json::Value> {
    static ron::Status read_ron(ron::Reader& r, json::Value& out) { return ron::read_json(r, out); }
    static void write_ron(ron::Writer& w, const json::Value& v) { ron::write_json(w, v); }
    static json::Result<void> read_json(json::Decoder& d, json::Value& out) {
        json::Result<json::Value> v = d.read_value();
        if (!v) {
            return std::unexpected(std::move(v.error()));
        }
        out = std::move(*v);
        return {};
    }
    static void write_compact(json::CompactWriter& w, const json::Value& v) { w.value(v); }
    static json::Value to_value(const json::Value& v) { return v; }
};

// A text-keyed map of JSON values; of a repeated key the later value stays.
template <>
struct Codec<json::Object> {
    static ron::Status read_ron(ron::Reader& r, json::Object& out) {
        out.clear();
        return r.read_string_map([&](std::string_view key, ron::Range) -> ron::Status {
            json::Value v;
            VELMORA_RON_TRY(ron::read_json(r, v));
            out.insert_or_assign(std::string(key), std::move(v));
            return {};
        });
    }
    static void write_ron(ron::Writer& w, const json::Object& v) {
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

template <class E>
struct Codec<std::vector<E>> {
    static ron::Status read_ron(ron::Reader& r, std::vector<E>& out) {
        out.clear();
        return r.read_list([&] { return Codec<E>::read_ron(r, out.emplace_back()); });
    }
    static void write_ron(ron::Writer& w, const std::vector<E>& v) {
        w.begin_list();
        for (const E& e : v) {
            Codec<E>::write_ron(w, e);
        }
        w.end_list();
    }
    static json::Result<void> read_json(json::Decoder& d, std::vector<E>& out) {
        out.clear();
        return json::read_sequence(
            d, [&](json::Decoder& dd) { return Codec<E>::read_json(dd, out.emplace_back()); });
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

// Absent is JSON null; a present value is written bare.
// RON: `None` or `Some(value)`, never a bare value.
template <class E>
struct Codec<std::optional<E>> {
    static ron::Status read_ron(ron::Reader& r, std::optional<E>& out) {
        E value{};
        ron::Result<bool> present = r.read_option([&] { return Codec<E>::read_ron(r, value); });
        if (!present) {
            return std::unexpected(std::move(present.error()));
        }
        if (*present) {
            out = std::move(value);
        } else {
            out.reset();
        }
        return {};
    }
    static void write_ron(ron::Writer& w, const std::optional<E>& v) {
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
            return std::unexpected(std::move(t.error()));
        }
        if (*t == json::Token::Null) {
            out.reset();
            return d.read_null("null");
        }
        return Codec<E>::read_json(d, out.emplace());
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

// ---------------------------------------------------------------------------
// Enumerations: exact lower-case words, in declaration order.

template <class E>
struct EnumTable;

template <class E>
concept HasEnumTable = std::is_enum_v<E> && requires {
    EnumTable<E>::name;
    EnumTable<E>::words;
};

template <class E>
std::string_view enum_word(E value) {
    return EnumTable<E>::words[static_cast<std::size_t>(value)];
}

// RON: a bare identifier (a quoted word fails).
template <HasEnumTable E>
struct Codec<E> {
    static ron::Status read_ron(ron::Reader& r, E& out) {
        ron::Result<std::size_t> i = r.read_enum(EnumTable<E>::name, EnumTable<E>::words);
        if (!i) {
            return std::unexpected(std::move(i.error()));
        }
        out = static_cast<E>(*i);
        return {};
    }
    static void write_ron(ron::Writer& w, E v) { w.identifier(enum_word(v)); }
    static json::Result<void> read_json(json::Decoder& d, E& out) {
        static const std::string expected = "enum " + std::string(EnumTable<E>::name);
        json::Result<std::size_t> i = json::read_variant(d, EnumTable<E>::words, expected);
        if (!i) {
            return std::unexpected(std::move(i.error()));
        }
        out = static_cast<E>(*i);
        return {};
    }
    static void write_compact(json::CompactWriter& w, E v) { w.string(enum_word(v)); }
    static json::Value to_value(E v) { return json::Value(enum_word(v)); }
};

// ---------------------------------------------------------------------------
// Records with a table.

template <class T>
inline constexpr json::RecordShape json_shape{Table<T>::name, json_fields<T>,
                                              json::UnknownKeys::Skip, Table<T>::array_form};

template <class T>
json::Result<void> read_json_field(json::Decoder& d, T& out, std::size_t index) {
    return with_field<T, json::Result<void>>(index, [&](const auto& field) {
        using M = typename std::decay_t<decltype(field)>::member_type;
        return Codec<M>::read_json(d, out.*field.member);
    });
}

template <class T>
ron::Status read_ron_field(ron::Reader& r, T& out, std::size_t index) {
    return with_field<T, ron::Status>(index, [&](const auto& field) {
        using M = typename std::decay_t<decltype(field)>::member_type;
        return Codec<M>::read_ron(r, out.*field.member);
    });
}

template <class T>
bool emitted(const auto& field, const T& record) {
    return field.emit == Emit::Always || !is_default(record.*field.member);
}

// The declared fields of a record, without the braces (shared with records
// that add members of their own after them).
template <class T>
void write_compact_fields(json::CompactWriter& w, const T& v) {
    for_each_field<T>([&](const auto& field) {
        using M = typename std::decay_t<decltype(field)>::member_type;
        if (emitted(field, v)) {
            w.key(field.name);
            Codec<M>::write_compact(w, v.*field.member);
        }
    });
}

template <class T>
void write_ron_fields(ron::Writer& w, const T& v) {
    for_each_field<T>([&](const auto& field) {
        using M = typename std::decay_t<decltype(field)>::member_type;
        if (emitted(field, v)) {
            w.key(field.name);
            Codec<M>::write_ron(w, v.*field.member);
        }
    });
}

template <class T>
json::Object to_object_fields(const T& v) {
    json::Object out;
    for_each_field<T>([&](const auto& field) {
        using M = typename std::decay_t<decltype(field)>::member_type;
        if (emitted(field, v)) {
            out.emplace(std::string(field.name), Codec<M>::to_value(v.*field.member));
        }
    });
    return out;
}

// RON: a struct, its name optional on reading and written as the writer's
// settings say.
template <HasTable T>
struct Codec<T> {
    static ron::Status read_ron(ron::Reader& r, T& out) {
        return r.read_struct(Table<T>::name, ron_fields<T>,
                             [&](std::size_t index) { return read_ron_field(r, out, index); });
    }
    static void write_ron(ron::Writer& w, const T& v) {
        w.begin_struct(Table<T>::name);
        write_ron_fields(w, v);
        w.end_struct();
    }
    static json::Result<void> read_json(json::Decoder& d, T& out) {
        return json::read_record(d, json_shape<T>, [&](std::size_t index, json::Decoder& dd) {
            return read_json_field(dd, out, index);
        });
    }
    static void write_compact(json::CompactWriter& w, const T& v) {
        w.begin_object();
        write_compact_fields(w, v);
        w.end_object();
    }
    static json::Value to_value(const T& v) { return json::Value(to_object_fields(v)); }
};

}  // namespace velmora::language::detail

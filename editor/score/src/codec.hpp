#pragma once

// How the score's records are read from RON and JSON, written as RON, and how
// a note becomes a JSON value.
//
// Every record describes its fields once, in declared order, in a Table<T>:
// key, member and what a missing key means. The RON reader and writer, the
// JSON reader (text or parsed value) and the note's JSON value all walk that
// table, so
// key names, order and defaults cannot drift apart between the forms. Each
// member type has a Codec<M> with the operations the forms need; only those
// a form uses are instantiated.
//
// Readers fill a record that starts from its reading defaults (Table<T>::
// initial, else T{}): a key the text leaves out keeps that value.

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/json/decode.hpp"
#include "velmora/json/value.hpp"
#include "velmora/ron/field_table.hpp"
#include "velmora/ron/reader.hpp"
#include "velmora/ron/writer.hpp"

namespace velmora::score::detail {

using ron::field_table::Presence;

template <class Record, class Member>
struct FieldDef {
    using member_type = Member;

    std::string_view name;
    Member Record::*member;
    Presence presence;
};

template <class R, class M>
constexpr FieldDef<R, M> field(std::string_view name, M R::*member, Presence presence) {
    return {name, member, presence};
}

template <class T>
struct Table;

VELMORA_FIELD_TABLE(Table);

// The record a reader starts from.
template <class T>
T initial_record() {
    if constexpr (requires { Table<T>::initial(); }) {
        return Table<T>::initial();
    } else {
        return T{};
    }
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

// A float as a JSON number, widened exactly; null when not finite.
inline json::Value float_value(double f) {
    return std::isfinite(f) ? json::Value(f) : json::Value();
}

// ---------------------------------------------------------------------------
// Scalars, lists and options.

template <class T>
struct Codec;

template <>
struct Codec<bool> {
    static ron::Status read_ron(ron::Reader& r, bool& out) { return r.read(out); }
    static void write_ron(ron::Writer& w, bool v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, bool& out) {
        return store(json::read_bool(d), out);
    }
    static json::Value to_json(bool v) { return json::Value(v); }
};

// Integers must fit the width and sign of the field.
template <std::integral T>
requires(!std::same_as<T, bool>) struct Codec<T> {
    static ron::Status read_ron(ron::Reader& r, T& out) { return r.read(out); }
    static void write_ron(ron::Writer& w, T v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, T& out) {
        return store(json::read_integer<T>(d), out);
    }
    static json::Value to_json(T v) { return json::Value(v); }
};

// f32 fields take the f32 nearest to the number's text.
template <>
struct Codec<float> {
    static ron::Status read_ron(ron::Reader& r, float& out) { return r.read(out); }
    static void write_ron(ron::Writer& w, float v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, float& out) {
        return store(json::read_f32(d), out);
    }
    static json::Value to_json(float v) { return float_value(v); }
};

template <>
struct Codec<double> {
    static ron::Status read_ron(ron::Reader& r, double& out) { return r.read(out); }
    static void write_ron(ron::Writer& w, double v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, double& out) {
        return store(json::read_f64(d), out);
    }
};

template <>
struct Codec<std::string> {
    static ron::Status read_ron(ron::Reader& r, std::string& out) { return r.read(out); }
    static void write_ron(ron::Writer& w, const std::string& v) { w.value(v); }
    static json::Result<void> read_json(json::Decoder& d, std::string& out) {
        return store(json::read_string(d), out);
    }
    static json::Value to_json(const std::string& v) { return json::Value(v); }
};

template <class E>
struct Codec<std::vector<E>> {
    static ron::Status read_ron(ron::Reader& r, std::vector<E>& out) {
        out.clear();
        return r.read_list([&] {
            out.push_back(initial_record<E>());
            return Codec<E>::read_ron(r, out.back());
        });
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
        return json::read_sequence(d, [&](json::Decoder& dd) {
            out.push_back(initial_record<E>());
            return Codec<E>::read_json(dd, out.back());
        });
    }
    static json::Value to_json(const std::vector<E>& v) {
        json::Array out;
        out.reserve(v.size());
        for (const E& e : v) {
            out.push_back(Codec<E>::to_json(e));
        }
        return json::Value(std::move(out));
    }
};

// RON `None` or `Some(value)` (a bare value under implicit_some); JSON null
// or the value itself.
template <class E>
struct Codec<std::optional<E>> {
    static ron::Status read_ron(ron::Reader& r, std::optional<E>& out) {
        E value = initial_record<E>();
        ron::Result<bool> present = r.read_option([&] { return Codec<E>::read_ron(r, value); });
        if (!present) {
            return std::unexpected(std::move(present).error());
        }
        out.reset();
        if (*present) {
            out = std::move(value);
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
            return std::unexpected(std::move(t).error());
        }
        out.reset();
        if (*t == json::Token::Null) {
            return d.read_null("null");
        }
        out = initial_record<E>();
        return Codec<E>::read_json(d, *out);
    }
    static json::Value to_json(const std::optional<E>& v) {
        return v ? Codec<E>::to_json(*v) : json::Value();
    }
};

// ---------------------------------------------------------------------------
// Records with a table: a RON struct whose name is optional on reading and
// written with every field in declared order, a JSON object of their keys or
// an array of their values.

template <HasTable T>
struct Codec<T> {
    static ron::Status read_ron(ron::Reader& r, T& out) {
        return r.read_struct(Table<T>::name, ron_fields<T>, [&](std::size_t index) {
            return with_field<T, ron::Status>(index, [&](const auto& def) {
                using M = typename std::decay_t<decltype(def)>::member_type;
                return Codec<M>::read_ron(r, out.*def.member);
            });
        });
    }
    static void write_ron(ron::Writer& w, const T& v) {
        w.begin_struct(Table<T>::name);
        for_each_field<T>([&](const auto& def) {
            using M = typename std::decay_t<decltype(def)>::member_type;
            w.key(def.name);
            Codec<M>::write_ron(w, v.*def.member);
        });
        w.end_struct();
    }
    static json::Result<void> read_json(json::Decoder& d, T& out) {
        static constexpr json::RecordShape shape{Table<T>::name, json_fields<T>};
        return json::read_record(d, shape, [&](std::size_t index, json::Decoder& dd) {
            return with_field<T, json::Result<void>>(index, [&](const auto& def) {
                using M = typename std::decay_t<decltype(def)>::member_type;
                return Codec<M>::read_json(dd, out.*def.member);
            });
        });
    }
    // Every field, keys in byte order.
    static json::Value to_json(const T& v) {
        json::Object out;
        for_each_field<T>([&](const auto& def) {
            using M = typename std::decay_t<decltype(def)>::member_type;
            out.emplace(std::string(def.name), Codec<M>::to_json(v.*def.member));
        });
        return json::Value(std::move(out));
    }
};

}  // namespace velmora::score::detail

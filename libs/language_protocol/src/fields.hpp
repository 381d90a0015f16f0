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
// Each member type has a Codec<M> with the forms it is used in (the shared
// field codecs, the enumerations below and the unit's own); records with a
// table get theirs from the table.

#include <array>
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
#include "velmora/json/write.hpp"
#include "velmora/ron/field_codec.hpp"
#include "velmora/ron/field_table.hpp"
#include "velmora/ron/json.hpp"
#include "velmora/ron/reader.hpp"
#include "velmora/ron/writer.hpp"

namespace velmora::language::detail {

using ron::field_table::Emit;
using ron::field_table::Presence;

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

VELMORA_FIELD_CODECS(Table, Codec);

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

}  // namespace velmora::language::detail

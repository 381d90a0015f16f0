#pragma once

// How the score's records are read from RON and JSON, written as RON, and how
// a note becomes a JSON value.
//
// Every record describes its fields once, in declared order, in a Table<T>:
// key, member and what a missing key means; every field is written. The RON
// reader and writer, the JSON reader (text or parsed value) and the note's
// JSON value all walk that table through the shared field codecs, so key
// names, order and defaults cannot drift apart between the forms. The
// score's own value types have their Codec<M> in tables.hpp.
//
// Readers fill a record that starts from its reading defaults (Table<T>::
// initial, else T{}): a key the text leaves out keeps that value.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "velmora/json/decode.hpp"
#include "velmora/ron/field_codec.hpp"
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

VELMORA_FIELD_CODECS(Table, Codec);

using ron::field_table::store;

}  // namespace velmora::score::detail

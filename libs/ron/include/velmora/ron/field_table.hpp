#pragma once

// The ron unit: the RON reader (reader.hpp) and writers (writer.hpp; byte-exact, hashed), and the
// one field-table framework the records of other units are read and written through: this header
// (a record's fields, their presence and walks) and field_codec.hpp (each member type's RON and
// JSON readers and writers).
//
// Field tables of records read and written in RON and JSON. A unit describes
// each record once, in a specialisation of its own table template:
//
//     template <class T> struct Table;
//     template <> struct Table<TempoPoint> {
//         static constexpr std::string_view name = "TempoPoint";
//         static constexpr auto fields = std::tuple{
//             FieldDef{"tick", &TempoPoint::tick, Presence::Required}, ...};
//     };
//
// and every text form walks that table through the functions below, named
// with the unit's table template; VELMORA_FIELD_TABLE(Table) gives them the
// unit's own short names. A field definition needs `name` and `presence`;
// units add what their own forms need (the member, when a field is left out
// on writing, and so on).

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "velmora/json/decode.hpp"
#include "velmora/ron/reader.hpp"

namespace velmora::ron::field_table {

// What reading does when a key is missing: Required fails; Optional leaves
// the field absent, though a JSON record array still needs the value;
// Defaulted keeps the record's default, also for a missing trailing value of
// a JSON record array.
enum class Presence : std::uint8_t { Required, Optional, Defaulted };

template <template <class> class Table, class T>
concept HasTable = requires {
    Table<T>::name;
    Table<T>::fields;
};

template <template <class> class Table, class T>
inline constexpr std::size_t field_count =
    std::tuple_size_v<std::decay_t<decltype(Table<T>::fields)>>;

// Calls f(field) for every field in table order.
template <template <class> class Table, class T, class F>
constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... field) { (f(field), ...); }, Table<T>::fields);
}

// Calls f(field) for the field at `index` and answers what it answers.
template <template <class> class Table, class T, class Ret, class F>
Ret with_field(std::size_t index, F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        Ret result{};
        (void)((index == I ? (result = f(std::get<I>(Table<T>::fields)), true) : false) || ...);
        return result;
    }
    (std::make_index_sequence<field_count<Table, T>>{});
}

// The keys of a record for the RON reader: each required unless it may be
// missing.
template <template <class> class Table, class T>
constexpr auto make_ron_fields() {
    std::array<ron::Field, field_count<Table, T>> out{};
    std::size_t i = 0;
    for_each_field<Table, T>([&](const auto& field) {
        out[i++] = ron::Field{field.name, field.presence == Presence::Required};
    });
    return out;
}

// The keys of a record for the JSON record reader, with their presence.
template <template <class> class Table, class T>
constexpr auto make_json_fields() {
    std::array<json::Field, field_count<Table, T>> out{};
    std::size_t i = 0;
    for_each_field<Table, T>([&](const auto& field) {
        json::Presence p = json::Presence::Required;
        if (field.presence == Presence::Optional) {
            p = json::Presence::Optional;
        } else if (field.presence == Presence::Defaulted) {
            p = json::Presence::Defaulted;
        }
        out[i++] = json::Field{field.name, p};
    });
    return out;
}

template <template <class> class Table, class T>
inline constexpr auto ron_fields = make_ron_fields<Table, T>();
template <template <class> class Table, class T>
inline constexpr auto json_fields = make_json_fields<Table, T>();

}  // namespace velmora::ron::field_table

// Declares, in the enclosing namespace, the walks of the records of the
// table template `Table`: HasTable<T>, field_count<T>, for_each_field<T>(f),
// with_field<T, Ret>(index, f), ron_fields<T> and json_fields<T>.
#define VELMORA_FIELD_TABLE(Table)                                                                 \
    template <class T>                                                                             \
    concept HasTable = ::velmora::ron::field_table::HasTable<Table, T>;                            \
    template <class T>                                                                             \
    inline constexpr std::size_t field_count = ::velmora::ron::field_table::field_count<Table, T>; \
    template <class T, class F>                                                                    \
    constexpr void for_each_field(F&& f) {                                                         \
        ::velmora::ron::field_table::for_each_field<Table, T>(std::forward<F>(f));                 \
    }                                                                                              \
    template <class T, class Ret, class F>                                                         \
    Ret with_field(std::size_t index, F&& f) {                                                     \
        return ::velmora::ron::field_table::with_field<Table, T, Ret>(index, std::forward<F>(f));  \
    }                                                                                              \
    template <class T>                                                                             \
    inline constexpr const auto& ron_fields = ::velmora::ron::field_table::ron_fields<Table, T>;   \
    template <class T>                                                                             \
    inline constexpr const auto& json_fields = ::velmora::ron::field_table::json_fields<Table, T>

#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmora::ron {

struct Value;

struct Unit {
    bool operator==(const Unit&) const = default;
};
// A unit struct or a unit enum variant: a bare identifier.
struct Identifier {
    std::string name;
    bool operator==(const Identifier&) const = default;
};
struct Bytes {
    std::string data;
    bool operator==(const Bytes&) const = default;
};
// `None` when empty, else `Some(some[0])`.
struct Option {
    std::vector<Value> some;
    bool operator==(const Option& other) const;
};
struct List {
    std::vector<Value> items;
    bool operator==(const List& other) const;
};
// Entries in the order read or built; written in that order.
struct Map {
    std::vector<std::pair<Value, Value>> entries;
    bool operator==(const Map& other) const;
};
// `Name(key: value, ...)`; `name` is empty for an unnamed struct.
struct Struct {
    std::string name;
    std::vector<std::pair<std::string, Value>> fields;
    bool operator==(const Struct& other) const;
};
// `Name(a, b, ...)`; `name` is empty for a plain tuple.
struct Tuple {
    std::string name;
    std::vector<Value> items;
    bool operator==(const Tuple& other) const;
};

// A generic RON value. Integers that fit i64 are held as std::int64_t, larger
// ones as std::uint64_t, so each integer has one form; equality is by
// structure (a NaN float is unequal to itself).
struct Value {
    using Data = std::variant<Unit, bool, std::int64_t, std::uint64_t, double, char32_t,
                              std::string, Bytes, Identifier, Option, List, Map, Struct, Tuple>;
    Data data;

    Value() = default;
    Value(Data d) : data(std::move(d)) {}  // NOLINT: implicit, for building trees

    static Value integer(std::int64_t v) { return Value(Data(v)); }
    static Value unsigned_integer(std::uint64_t v);  // canonical form
    static Value floating(double v) { return Value(Data(v)); }
    static Value boolean(bool v) { return Value(Data(v)); }
    static Value character(char32_t c) { return Value(Data(c)); }
    static Value string(std::string s) { return Value(Data(std::move(s))); }
    static Value none() { return Value(Data(Option{})); }
    static Value some(Value v);

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(data);
    }
    template <class T>
    const T& as() const {
        return std::get<T>(data);
    }
    template <class T>
    T& as() {
        return std::get<T>(data);
    }

    bool operator==(const Value&) const = default;
};

// The containers compare once Value is complete.
inline bool Option::operator==(const Option& other) const {
    return some == other.some;
}
inline bool List::operator==(const List& other) const {
    return items == other.items;
}
inline bool Map::operator==(const Map& other) const {
    return entries == other.entries;
}
inline bool Struct::operator==(const Struct& other) const {
    return name == other.name && fields == other.fields;
}
inline bool Tuple::operator==(const Tuple& other) const {
    return name == other.name && items == other.items;
}

}  // namespace velmora::ron

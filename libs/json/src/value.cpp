/*
 * Looks up and converts JSON values held in memory. Objects come in two flavours: OrderedObject
 * keeps its members in the order they were added, duplicates included, while Object is a keyed
 * container. to_sorted turns the first into the second throughout a tree, and both it and find let
 * the last duplicate win.
 */
#include "velmora/json/value.hpp"

#include <cmath>
#include <limits>

namespace velmora::json {

OrderedObject::OrderedObject(std::initializer_list<Member> members) : members_(members) {}

void OrderedObject::push_back(std::string key, Value value) {
    members_.emplace_back(std::move(key), std::move(value));
}

const Value* OrderedObject::find(std::string_view key) const {
    // Searching from the back makes the last duplicate win: with `a` added as 1 and then as 2, the
    // result is 2.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
        if (it->first == key) {
            return &it->second;
        }
    }
    return nullptr;
}

Value* OrderedObject::find(std::string_view key) {
    return const_cast<Value*>(std::as_const(*this).find(key));
}

// Compares member by member, so order and duplicates count.
bool operator==(const OrderedObject& a, const OrderedObject& b) {
    return a.members_ == b.members_;
}

std::optional<bool> Value::as_bool() const {
    if (const bool* b = get_if<bool>()) {
        return *b;
    }
    return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const {
    if (const std::int64_t* i = get_if<std::int64_t>()) {
        return *i;
    }
    if (const std::uint64_t* u = get_if<std::uint64_t>()) {
        // An unsigned value converts only up to 9223372036854775807; one more gives nothing rather
        // than a negative number.
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(*u);
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
    if (const std::uint64_t* u = get_if<std::uint64_t>()) {
        return *u;
    }
    return std::nullopt;
}

// Integers convert too, and may round beyond 2^53: 9007199254740993 becomes 9007199254740992.
std::optional<double> Value::as_f64() const {
    if (const double* f = get_if<double>()) {
        return *f;
    }
    if (const std::int64_t* i = get_if<std::int64_t>()) {
        return static_cast<double>(*i);
    }
    if (const std::uint64_t* u = get_if<std::uint64_t>()) {
        return static_cast<double>(*u);
    }
    return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
    if (const Object* o = as_object()) {
        auto it = o->find(key);
        return it == o->end() ? nullptr : &it->second;
    }
    if (const OrderedObject* o = as_ordered_object()) {
        return o->find(key);
    }
    return nullptr;
}

// Arrays and sorted objects are updated in place, children first; only an ordered object is
// rebuilt.
Value to_sorted(Value&& value) {
    if (Array* a = value.as_array()) {
        for (Value& v : *a) {
            v = to_sorted(std::move(v));
        }
        return std::move(value);
    }
    if (Object* o = value.as_object()) {
        for (auto& [key, v] : *o) {
            v = to_sorted(std::move(v));
        }
        return std::move(value);
    }
    if (OrderedObject* o = value.as_ordered_object()) {
        Object sorted;
        for (auto& [key, v] : o->members()) {
            // Members come in order, so a later duplicate replaces the earlier one, as in
            // OrderedObject::find.
            sorted.insert_or_assign(std::move(key), to_sorted(std::move(v)));
        }
        return Value(std::move(sorted));
    }
    return std::move(value);
}

Value to_sorted(const Value& value) {
    // The copy is what gets taken apart, so the caller's value stays as it was.
    return to_sorted(Value(value));
}

}  // namespace velmora::json

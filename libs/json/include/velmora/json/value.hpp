#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velmora::json {

class Value;

// Array of values.
using Array = std::vector<Value>;

// Object whose members are held sorted by the UTF-8 bytes of their keys (the
// flavour of every generic value: plugin parameters, free-form record fields).
// std::string compares as unsigned bytes, so the order is byte order.
using Object = std::map<std::string, Value, std::less<>>;

// Object whose members are held in insertion order. Used for records written
// in declaration order and for the parser's source-order form, which keeps
// every member of the text, repeated keys included.
class OrderedObject {
  public:
    using Member = std::pair<std::string, Value>;

    OrderedObject() = default;
    OrderedObject(std::initializer_list<Member> members);

    // Appends a member; an existing member with the same key stays.
    void push_back(std::string key, Value value);
    // The last member with this key, or null.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);

    // Defined below, once Value is complete.
    std::size_t size() const;
    bool empty() const;
    std::vector<Member>::const_iterator begin() const;
    std::vector<Member>::const_iterator end() const;
    std::vector<Member>::iterator begin();
    std::vector<Member>::iterator end();
    const std::vector<Member>& members() const { return members_; }
    std::vector<Member>& members() { return members_; }

    friend bool operator==(const OrderedObject&, const OrderedObject&);

  private:
    std::vector<Member> members_;
};

// The kinds a value can have. Integers are held as unsigned when they are not
// negative and as signed otherwise, so equal integers compare equal whatever
// type they were made from.
enum class Kind : std::uint8_t {
    Null,
    Bool,
    Int,    // negative integer (std::int64_t)
    UInt,   // non-negative integer (std::uint64_t)
    Float,  // double
    String,
    Array,
    Object,
    OrderedObject,
};

// A JSON value: null, boolean, integer (signed or unsigned 64-bit), 64-bit
// float, string, array or object (sorted or insertion-ordered).
//
// Equality is kind-sensitive: an integer never equals a float, integers
// compare by value, floats numerically (NaN differs from itself, -0.0 equals
// 0.0), a sorted object never equals an ordered one. Non-finite floats may be
// held; every writer turns them into null.
class Value {
  public:
    using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double,
                                 std::string, Array, Object, OrderedObject>;

    Value() : data_(nullptr) {}
    Value(std::nullptr_t) : data_(nullptr) {}
    Value(bool b) : data_(b) {}
    template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T i) {
        if (i < 0) {
            data_ = static_cast<std::int64_t>(i);
        } else {
            data_ = static_cast<std::uint64_t>(i);
        }
    }
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) Value(T u) : data_(static_cast<std::uint64_t>(u)) {}
    // A float argument is widened exactly (0.3f is held as 0.30000001192092896).
    template <std::floating_point T>
    Value(T f) : data_(static_cast<double>(f)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}
    Value(OrderedObject o) : data_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_integer() const { return kind() == Kind::Int || kind() == Kind::UInt; }
    bool is_float() const { return kind() == Kind::Float; }
    bool is_number() const { return is_integer() || is_float(); }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    // Either object flavour.
    bool is_object() const { return kind() == Kind::Object || kind() == Kind::OrderedObject; }

    // The held alternative, or null when the value holds another one.
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&data_);
    }
    template <typename T>
    T* get_if() {
        return std::get_if<T>(&data_);
    }

    const std::string* as_string() const { return get_if<std::string>(); }
    const Array* as_array() const { return get_if<Array>(); }
    Array* as_array() { return get_if<Array>(); }
    const Object* as_object() const { return get_if<Object>(); }
    Object* as_object() { return get_if<Object>(); }
    const OrderedObject* as_ordered_object() const { return get_if<OrderedObject>(); }
    OrderedObject* as_ordered_object() { return get_if<OrderedObject>(); }
    std::optional<bool> as_bool() const;
    // Integers that fit the type; floats are never converted.
    std::optional<std::int64_t> as_i64() const;
    std::optional<std::uint64_t> as_u64() const;
    // Any number, integers converted to the nearest double.
    std::optional<double> as_f64() const;

    // Member lookup in either object flavour (the last member of that key in
    // an ordered object); null for a missing key or a value that is no object.
    const Value* find(std::string_view key) const;

    const Storage& storage() const { return data_; }
    Storage& storage() { return data_; }

    friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

  private:
    Storage data_;
};

inline std::size_t OrderedObject::size() const {
    return members_.size();
}
inline bool OrderedObject::empty() const {
    return members_.empty();
}
inline std::vector<OrderedObject::Member>::const_iterator OrderedObject::begin() const {
    return members_.begin();
}
inline std::vector<OrderedObject::Member>::const_iterator OrderedObject::end() const {
    return members_.end();
}
inline std::vector<OrderedObject::Member>::iterator OrderedObject::begin() {
    return members_.begin();
}
inline std::vector<OrderedObject::Member>::iterator OrderedObject::end() {
    return members_.end();
}

// The sorted form of a value: every ordered object, at any depth, becomes a
// sorted object; of repeated keys the later member wins.
Value to_sorted(const Value& value);
Value to_sorted(Value&& value);

}  // namespace velmora::json

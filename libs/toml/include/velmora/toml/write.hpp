#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/json/value.hpp"

// The TOML writer: a document tree built in insertion order, written in a
// fixed pretty layout.
//
// - The root's plain key-value lines come first, then every table in
//   depth-first insertion order. Within a table its plain lines come first,
//   then its sub-tables.
// - A table value gets a "[path]" header; a non-empty array made only of
//   tables becomes "[[path]]" blocks. A table holding entries but no plain
//   line of its own is implicit and gets no header; an empty table keeps its
//   header. Tables inside an array that stays an array are inline tables.
// - Each header is preceded by an empty line, except on the first line.
// - Arrays of two or more elements are laid out one element per line,
//   indented by four spaces with a comma after each; shorter ones stay on
//   one line ("[]", "[x]").
// - Strings take the base library's TOML forms (basic, literal, escaped);
//   keys are bare when made only of ASCII letters, digits, "_" and "-", and
//   otherwise quoted like a one-line string.
// - Floats: shortest digits, never an exponent, ".0" on whole numbers; nan,
//   -nan, inf, -inf. Every line ends with a line feed.
namespace velmora::toml {

class Value;
using Array = std::vector<Value>;

// A table whose entries keep their insertion order.
class Table {
  public:
    using Entry = std::pair<std::string, Value>;

    Table() = default;
    Table(std::initializer_list<Entry> entries);

    // Appends an entry; the caller keeps keys unique.
    Table& insert(std::string key, Value value);
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const;

  private:
    std::vector<Entry> entries_;
};

class Value {
  public:
    using Storage = std::variant<std::string, std::int64_t, double, bool, Array, Table>;

    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T i) : data_(static_cast<std::int64_t>(i)) {}
    Value(double f) : data_(f) {}
    Value(bool b) : data_(b) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Table t) : data_(std::move(t)) {}

    const Storage& storage() const { return data_; }

  private:
    Storage data_;
};

// Defined here, where Value is complete.
inline bool Table::empty() const {
    return entries_.empty();
}

// A failure of the writer, with its fixed message.
struct WriteError {
    std::string message;

    friend bool operator==(const WriteError&, const WriteError&) = default;
};

// The TOML value of a JSON value: booleans, integers, floats, strings and
// arrays alike, objects as tables member by member in their own order. Null
// fails with "unsupported unit type", an unsigned integer above the signed
// 64-bit maximum with "out-of-range value for u64 type".
std::expected<Value, WriteError> from_json(const json::Value& value);

// The text of a document.
std::string write(const Table& root);

}  // namespace velmora::toml

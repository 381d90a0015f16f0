/*
 * Offers the decoding calls over a Value tree already in memory instead of over text. current_
 * points at the value to read next and is null when there is none: a successful read clears it,
 * next_element and next_key set it. Open containers sit on the frames_ stack, each with its own
 * place. The decoder only borrows the tree, which must outlive it and the string views it returns.
 */
#include "velmora/json/decode.hpp"

namespace velmora::json {

// Place within one open container. Only one of the two cursors moves: the index for arrays and
// ordered objects, the iterator for sorted ones.
struct ValueDecoder::Frame {
    const Value* container = nullptr;
    std::size_t index = 0;          // arrays and ordered objects
    Object::const_iterator member;  // sorted objects
};

namespace {

// Signed and unsigned integers share one token, as do both object flavours, so callers need not
// know how the tree stores them.
Token token_of(const Value& v) {
    switch (v.kind()) {
        case Kind::Null:
            return Token::Null;
        case Kind::Bool:
            return Token::Bool;
        case Kind::Int:
        case Kind::UInt:
            return Token::Integer;
        case Kind::Float:
            return Token::Float;
        case Kind::String:
            return Token::String;
        case Kind::Array:
            return Token::Array;
        case Kind::Object:
        case Kind::OrderedObject:
            return Token::Object;
    }
    return Token::Null;
}

// Expects a number; any other value would come back as an untouched default Number, so read_number
// and describe check the kind first.
Number number_of(const Value& v) {
    Number n;
    if (const auto* u = v.get_if<std::uint64_t>()) {
        n.kind = Number::Kind::UInt;
        n.u = *u;
    } else if (const auto* i = v.get_if<std::int64_t>()) {
        n.kind = Number::Kind::Int;
        n.i = *i;
    } else if (const auto* f = v.get_if<double>()) {
        n.kind = Number::Kind::Float;
        n.f = *f;
    }
    return n;
}

std::string describe(const Value& v) {
    switch (v.kind()) {
        case Kind::Null:
            return std::string(messages::found_null);
        case Kind::Bool:
            // kind() has already settled which alternative is held, so the pointers dereferenced
            // in this switch are not null.
            return messages::found_bool(*v.get_if<bool>());
        case Kind::Int:
        case Kind::UInt:
        case Kind::Float:
            return number_of(v).describe();
        case Kind::String:
            return messages::found_string(*v.as_string());
        case Kind::Array:
            return std::string(messages::found_sequence);
        case Kind::Object:
        case Kind::OrderedObject:
            return std::string(messages::found_map);
    }
    return std::string();
}

// Returned when a read comes with no value waiting, for instance two reads in a row without a
// next_element or next_key between them.
Error missing_value() {
    return Error{"no value to read", {}};
}

}  // namespace

ValueDecoder::ValueDecoder(const Value& value) : current_(&value) {}

ValueDecoder::~ValueDecoder() = default;

Result<Token> ValueDecoder::peek() {
    if (current_ == nullptr) {
        return std::unexpected(missing_value());
    }
    return token_of(*current_);
}

Result<void> ValueDecoder::read_null(std::string_view expected) {
    if (current_ == nullptr) {
        return std::unexpected(missing_value());
    }
    if (!current_->is_null()) {
        // The message is built while current_ still points at the value. It is not cleared on a
        // mismatch, so the same value can be tried as another type.
        return std::unexpected(error(messages::invalid_type(describe(*current_), expected)));
    }
    current_ = nullptr;
    return {};
}

Result<bool> ValueDecoder::read_bool(std::string_view expected) {
    if (current_ == nullptr) {
        return std::unexpected(missing_value());
    }
    const bool* b = current_->get_if<bool>();
    if (b == nullptr) {
        return std::unexpected(error(messages::invalid_type(describe(*current_), expected)));
    }
    // Clearing current_ marks the value as consumed; b points into the tree and stays good for the
    // return.
    current_ = nullptr;
    return *b;
}

Result<Number> ValueDecoder::read_number(std::string_view expected) {
    if (current_ == nullptr) {
        return std::unexpected(missing_value());
    }
    if (!current_->is_number()) {
        return std::unexpected(error(messages::invalid_type(describe(*current_), expected)));
    }
    Number n = number_of(*current_);
    current_ = nullptr;
    return n;
}

Result<std::string_view> ValueDecoder::read_string(std::string_view expected) {
    if (current_ == nullptr) {
        return std::unexpected(missing_value());
    }
    const std::string* s = current_->as_string();
    if (s == nullptr) {
        return std::unexpected(error(messages::invalid_type(describe(*current_), expected)));
    }
    current_ = nullptr;
    // The view refers to the string inside the tree, so it lasts as long as the tree is unchanged.
    return std::string_view(*s);
}

Result<void> ValueDecoder::begin_array(std::string_view expected) {
    if (current_ == nullptr) {
        return std::unexpected(missing_value());
    }
    if (!current_->is_array()) {
        return std::unexpected(error(messages::invalid_type(describe(*current_), expected)));
    }
    frames_.push_back(Frame{current_, 0, {}});
    // The array itself counts as read, and there is nothing to read until next_element supplies an
    // element.
    current_ = nullptr;
    return {};
}

Result<void> ValueDecoder::begin_object(std::string_view expected) {
    if (current_ == nullptr) {
        return std::unexpected(missing_value());
    }
    if (!current_->is_object()) {
        return std::unexpected(error(messages::invalid_type(describe(*current_), expected)));
    }
    Frame f{current_, 0, {}};
    // Only a sorted object needs an iterator. An ordered one is walked by index, and its member
    // stays unset and unused.
    if (const Object* o = current_->as_object()) {
        f.member = o->begin();
    }
    frames_.push_back(f);
    current_ = nullptr;
    return {};
}

Result<Token> ValueDecoder::begin_aggregate(std::string_view expected) {
    if (current_ == nullptr) {
        return std::unexpected(missing_value());
    }
    if (current_->is_array()) {
        if (Result<void> r = begin_array(expected); !r) {
            return std::unexpected(std::move(r.error()));
        }
        return Token::Array;
    }
    // Anything that is not an array goes to begin_object, whose own check produces the mismatch
    // error.
    if (Result<void> r = begin_object(expected); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return Token::Object;
}

// Moves to the next element whether or not the previous one was read, so unread elements are
// simply passed over. The innermost open container must be an array.
Result<bool> ValueDecoder::next_element() {
    Frame& f = frames_.back();
    const Array& a = *f.container->as_array();
    if (f.index < a.size()) {
        current_ = &a[f.index++];
        return true;
    }
    // Popping ends the lifetime of the frame f refers to, so f must not be used from here on.
    frames_.pop_back();
    current_ = nullptr;
    return false;
}

// Sets current_ to the member's value along with returning the key. The key view points into the
// tree, so it outlasts later calls. An ordered object yields its duplicates one by one.
Result<std::optional<std::string_view>> ValueDecoder::next_key() {
    Frame& f = frames_.back();
    if (const Object* o = f.container->as_object()) {
        if (f.member != o->end()) {
            current_ = &f.member->second;
            std::string_view key = f.member->first;
            // Advanced only after key and value were taken, since both come from the iterator.
            ++f.member;
            return std::optional<std::string_view>(key);
        }
    } else {
        const auto& members = f.container->as_ordered_object()->members();
        if (f.index < members.size()) {
            const auto& m = members[f.index++];
            current_ = &m.second;
            return std::optional<std::string_view>(m.first);
        }
    }
    frames_.pop_back();
    current_ = nullptr;
    return std::optional<std::string_view>();
}

Result<void> ValueDecoder::end_record_array(std::size_t) {
    Frame& f = frames_.back();
    const Array& a = *f.container->as_array();
    // Any element not yet handed out is an error that names the full length: with two of three
    // taken, index 2 is below 3 and the message says 3. The frame then stays open.
    if (f.index < a.size()) {
        return std::unexpected(error(messages::invalid_length(a.size(), messages::fewer_elements)));
    }
    frames_.pop_back();
    current_ = nullptr;
    return {};
}

// Drops the pointer without descending, so the cost does not depend on the value's size.
Result<void> ValueDecoder::skip() {
    if (current_ == nullptr) {
        return std::unexpected(missing_value());
    }
    current_ = nullptr;
    return {};
}

Result<Value> ValueDecoder::read_value() {
    if (current_ == nullptr) {
        return std::unexpected(missing_value());
    }
    // Copies the value and sorts the copy; the tree being decoded keeps its member order.
    Value v = to_sorted(*current_);
    current_ = nullptr;
    return v;
}

Result<void> ValueDecoder::read_unit(std::string_view expected) {
    return read_null(expected);
}

Error ValueDecoder::not_enumeration(std::string_view expected) {
    if (current_ == nullptr) {
        return missing_value();
    }
    return error(messages::invalid_type(describe(*current_), expected));
}

// Only the message is filled in, as a value in memory has no text offset to point at.
Error ValueDecoder::error(std::string message) const {
    return Error{std::move(message), {}};
}

}  // namespace velmora::json

/*
 * Reads JSON text piece by piece on request, without building a tree unless read_value or skip is
 * called. The read and begin calls peek at the value under the lexer's position, check its kind,
 * then consume it or turn the mismatch into an error. begin_array and begin_object push a frame;
 * next_element or next_key must then be called, with each value read in between, until it reports
 * the end and pops that frame. An oversized text is noted at construction and reported by the
 * first peek, read or finish.
 */
#include <deque>
#include <optional>

#include "lexer.hpp"
#include "velmora/json/decode.hpp"

namespace velmora::json {

namespace {

// Tells, for each open container, whether next_element or next_key has run on it yet. In a First
// state a value or the closing bracket may come at once; in a Next state a comma or the closing
// bracket has to come first.
enum class Frame : std::uint8_t { ArrayFirst, ArrayNext, ObjectFirst, ObjectNext };

// An offset no position in the text can equal, so the first number is lexed even when it stands at
// offset 0.
constexpr std::size_t no_number = static_cast<std::size_t>(-1);

}  // namespace

// The lexer's position is the one cursor all calls share: "the current place" below is always
// lex.pos().
struct TextDecoder::State {
    explicit State(std::string_view text) : lex(text) {}

    detail::Lexer lex;
    // Handed to the lexer by describe, read_string and read_value alike, so callers should count
    // on a view from read_string only until the next read.
    std::string scratch;
    // One key buffer per nesting level, so that a key stays valid while its
    // value (and whatever it nests) is read. A deque keeps the buffers in
    // place as deeper levels are added.
    std::deque<std::string> keys;
    // One entry per open container, innermost last. Its size is the nesting depth and picks the
    // key buffer in next_key.
    std::vector<Frame> frames;
    std::optional<Error> refused;  // the text exceeded the size cap
    // A number lexed by peek, kept for the read that follows.
    std::size_t number_at = no_number;
    // Offset just past the number cached at number_at. Setting the lexer to it consumes the number
    // without lexing it twice.
    std::size_t number_end = 0;
    detail::NumberToken number;

    Error at(std::size_t offset, std::string_view message) const {
        return lex.error_at(offset, message);
    }

    // Names the next value without consuming it. For anything but a number only the first
    // character decides, so a misspelt `nul` still counts as Null here and fails later, when the
    // literal is read.
    Result<Token> peek() {
        if (refused) {
            return std::unexpected(*refused);
        }
        // describe and read_bool index the text at lex.pos() after a peek, so they count on the
        // position resting on the character returned here.
        const int c = lex.peek();
        switch (c) {
            case -1:
                return std::unexpected(at(lex.pos(), detail::eof_value));
            case 'n':
                return Token::Null;
            case 't':
            case 'f':
                return Token::Bool;
            case '"':
                return Token::String;
            case '[':
                return Token::Array;
            case '{':
                return Token::Object;
            default:
                break;
        }
        // The first character cannot tell an integer from a float, so the whole number is lexed
        // now and kept for read_number.
        if (c == '-' || (c >= '0' && c <= '9')) {
            Result<detail::NumberToken*> n = lex_number();
            if (!n) {
                return std::unexpected(std::move(n.error()));
            }
            return (*n)->kind == detail::NumberToken::Kind::Float ? Token::Float : Token::Integer;
        }
        return std::unexpected(at(lex.pos(), "expected value"));
    }

    // Lexes the number at the current place without consuming it.
    Result<detail::NumberToken*> lex_number() {
        const std::size_t start = lex.pos();
        // Peeking again at the same offset reuses the token. In `[12, 3]` the first peek at 12
        // sets number_at to 1 and number_end to 3 and puts the position back to 1; read_number
        // then just jumps to 3.
        if (number_at != start) {
            auto n = lex.number();
            if (!n) {
                // number_at is left alone on failure, so a bad number is never taken for a cached
                // one and fails again on the next peek.
                lex.set_pos(start);
                return std::unexpected(std::move(n.error()));
            }
            number = *n;
            number_at = start;
            number_end = lex.pos();
            lex.set_pos(start);
        }
        // Points at the single cached token, which the next number lexed at another offset
        // overwrites.
        return &number;
    }

    // Consumes the scalar at the current place and names it; an array or an
    // object stays unread and is named "sequence" or "map".
    Result<std::string> describe(Token t) {
        // The token must be the one peek gave for this very place, since each branch reads the
        // text on that assumption.
        switch (t) {
            case Token::Null:
                if (auto r = lex.literal("null"); !r) {
                    return std::unexpected(std::move(r.error()));
                }
                return std::string(messages::found_null);
            case Token::Bool: {
                // The first letter only picks which word to expect; literal() still has to match
                // all of it.
                const bool b = lex.text()[lex.pos()] == 't';
                if (auto r = lex.literal(b ? "true" : "false"); !r) {
                    return std::unexpected(std::move(r.error()));
                }
                return messages::found_bool(b);
            }
            case Token::Integer:
            case Token::Float: {
                // After a peek this is a cache hit. It leaves the position at the number's start,
                // hence the explicit jump to number_end.
                Result<detail::NumberToken*> n = lex_number();
                if (!n) {
                    return std::unexpected(std::move(n.error()));
                }
                lex.set_pos(number_end);
                return to_number(**n).describe();
            }
            case Token::String: {
                auto s = lex.string(scratch);
                if (!s) {
                    return std::unexpected(std::move(s.error()));
                }
                return messages::found_string(*s);
            }
            case Token::Array:
                return std::string(messages::found_sequence);
            case Token::Object:
                return std::string(messages::found_map);
        }
        return std::string();
    }

    // The cast holds only while both Kind enums list their enumerators with the same values; a
    // change to one must be made in the other.
    static Number to_number(const detail::NumberToken& t) {
        Number n;
        n.kind = static_cast<Number::Kind>(t.kind);
        n.u = t.u;
        n.i = t.i;
        n.f = t.f;
        n.text = t.text;
        return n;
    }

    // Error placed on the last consumed byte. After reading `true` at offset 0 the position is 4
    // and the error points at 3; at position 0 it stays at 0.
    Error last(std::string_view message) const {
        const std::size_t p = lex.pos();
        return at(p > 0 ? p - 1 : 0, message);
    }

    // "invalid type" for the value at the current place.
    Error invalid(Token t, std::string_view expected) {
        const std::size_t start = lex.pos();
        Result<std::string> found = describe(t);
        // A malformed scalar reports its own syntax error, which takes precedence over the type
        // mismatch.
        if (!found) {
            return std::move(found.error());
        }
        const std::string message = messages::invalid_type(*found, expected);
        // An array or object was not consumed, so its opening bracket is the place to report. A
        // scalar was, so the error goes on its last byte: offset 4 for `"abc"` at offset 0.
        if (t == Token::Array || t == Token::Object) {
            return at(start, message);
        }
        return last(message);
    }

    // For callers that hold no token yet. If peek itself fails, its error is returned instead of
    // the mismatch.
    Error invalid_here(std::string_view expected) {
        Result<Token> t = peek();
        if (!t) {
            return std::move(t.error());
        }
        return invalid(*t, expected);
    }

    // Enters a container whose opening bracket is at the current place. lex.enter() comes first
    // because it can refuse; then neither the bracket is consumed nor a frame pushed.
    Result<void> open(Frame frame) {
        if (auto r = lex.enter(); !r) {
            return r;
        }
        lex.bump();
        frames.push_back(frame);
        // Arrays take a slot too, which keeps the buffer index equal to depth minus one. The deque
        // never shrinks, so later containers at the same depth reuse the buffers.
        if (keys.size() < frames.size()) {
            keys.resize(frames.size());
        }
        return {};
    }

    // Undoes open(). The caller must have seen the closing bracket at the current place, because
    // it is consumed unchecked.
    void close() {
        lex.bump();
        lex.leave();
        frames.pop_back();
    }
};

TextDecoder::TextDecoder(std::string_view text, const ParseOptions& options)
    : state_(std::make_unique<State>(text)) {
    // A constructor cannot return a Result, so the refusal is stored. Frames are only pushed after
    // a successful peek, so the next_ calls need no check of their own.
    if (Result<void> r = detail::check_size(text, options); !r) {
        state_->refused = std::move(r.error());
    }
}

// Defined here because destroying state_ needs the complete State type.
TextDecoder::~TextDecoder() = default;

std::size_t TextDecoder::offset() const {
    return state_->lex.pos();
}

// To be called once the top-level value has been read; whatever follows the current place is left
// to expect_end to judge.
Result<void> TextDecoder::finish() {
    if (state_->refused) {
        return std::unexpected(*state_->refused);
    }
    return expect_end(state_->lex.text(), state_->lex.pos());
}

Result<Token> TextDecoder::peek() {
    return state_->peek();
}

Result<void> TextDecoder::read_null(std::string_view expected) {
    Result<Token> t = state_->peek();
    if (!t) {
        return std::unexpected(std::move(t.error()));
    }
    if (*t != Token::Null) {
        // Describing a scalar consumes it, so after this error the same value cannot be tried as
        // another type. The other typed reads behave alike.
        return std::unexpected(state_->invalid(*t, expected));
    }
    return state_->lex.literal("null");
}

Result<bool> TextDecoder::read_bool(std::string_view expected) {
    Result<Token> t = state_->peek();
    if (!t) {
        return std::unexpected(std::move(t.error()));
    }
    if (*t != Token::Bool) {
        return std::unexpected(state_->invalid(*t, expected));
    }
    const bool b = state_->lex.text()[state_->lex.pos()] == 't';
    if (auto r = state_->lex.literal(b ? "true" : "false"); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return b;
}

Result<Number> TextDecoder::read_number(std::string_view expected) {
    Result<Token> t = state_->peek();
    if (!t) {
        return std::unexpected(std::move(t.error()));
    }
    if (*t != Token::Integer && *t != Token::Float) {
        return std::unexpected(state_->invalid(*t, expected));
    }
    // peek lexed it already
    state_->lex.set_pos(state_->number_end);
    // The token stays cached, but the position has moved past number_at, so the next number is
    // lexed afresh.
    return State::to_number(state_->number);
}

Result<std::string_view> TextDecoder::read_string(std::string_view expected) {
    Result<Token> t = state_->peek();
    if (!t) {
        return std::unexpected(std::move(t.error()));
    }
    if (*t != Token::String) {
        return std::unexpected(state_->invalid(*t, expected));
    }
    return state_->lex.string(state_->scratch);
}

Result<void> TextDecoder::begin_array(std::string_view expected) {
    Result<Token> t = state_->peek();
    if (!t) {
        return std::unexpected(std::move(t.error()));
    }
    if (*t != Token::Array) {
        return std::unexpected(state_->invalid(*t, expected));
    }
    return state_->open(Frame::ArrayFirst);
}

Result<void> TextDecoder::begin_object(std::string_view expected) {
    Result<Token> t = state_->peek();
    if (!t) {
        return std::unexpected(std::move(t.error()));
    }
    if (*t != Token::Object) {
        return std::unexpected(state_->invalid(*t, expected));
    }
    return state_->open(Frame::ObjectFirst);
}

// Accepts either container. The returned token tells the caller whether next_element or next_key
// must follow.
Result<Token> TextDecoder::begin_aggregate(std::string_view expected) {
    Result<Token> t = state_->peek();
    if (!t) {
        return std::unexpected(std::move(t.error()));
    }
    if (*t != Token::Array && *t != Token::Object) {
        return std::unexpected(state_->invalid(*t, expected));
    }
    if (Result<void> r = state_->open(*t == Token::Array ? Frame::ArrayFirst : Frame::ObjectFirst);
        !r) {
        return std::unexpected(std::move(r.error()));
    }
    return *t;
}

// True means an element is at the current place and must be read before the next call; false means
// the `]` was consumed and the frame popped. For `[1, 2]` the calls see `1`, then the comma and
// `2`, then `]`. The innermost open container must be an array.
Result<bool> TextDecoder::next_element() {
    State& s = *state_;
    const bool first = s.frames.back() == Frame::ArrayFirst;
    s.frames.back() = Frame::ArrayNext;
    int c = s.lex.peek();
    if (!first) {
        if (c == ',') {
            s.lex.bump();
            c = s.lex.peek();
            if (c == ']') {
                return std::unexpected(s.at(s.lex.pos(), "trailing comma"));
            }
            // After a comma a value is due, so the end of the text is reported as a missing value,
            // not as an unclosed list.
            if (c == -1) {
                return std::unexpected(s.at(s.lex.pos(), detail::eof_value));
            }
            return true;
        }
        if (c != ']') {
            if (c == -1) {
                return std::unexpected(s.at(s.lex.pos(), detail::eof_list));
            }
            return std::unexpected(s.at(s.lex.pos(), "expected `,` or `]`"));
        }
    }
    // Reached both for an empty array on the first call and for the `]` after an element.
    if (c == ']') {
        s.close();
        return false;
    }
    if (c == -1) {
        return std::unexpected(s.at(s.lex.pos(), detail::eof_list));
    }
    return true;
}

// Returns the key with the position just past its colon, so the member's value is read next. An
// empty optional means the `}` was consumed and the frame popped. Duplicate keys are handed out as
// they come.
Result<std::optional<std::string_view>> TextDecoder::next_key() {
    State& s = *state_;
    const bool first = s.frames.back() == Frame::ObjectFirst;
    s.frames.back() = Frame::ObjectNext;
    int c = s.lex.peek();
    if (!first) {
        if (c == ',') {
            s.lex.bump();
            c = s.lex.peek();
            if (c == '}') {
                return std::unexpected(s.at(s.lex.pos(), "trailing comma"));
            }
        } else if (c == '}') {
            s.close();
            return std::optional<std::string_view>();
        } else if (c == -1) {
            return std::unexpected(s.at(s.lex.pos(), detail::eof_object));
        } else {
            return std::unexpected(s.at(s.lex.pos(), "expected `,` or `}`"));
        }
    } else if (c == '}') {
        s.close();
        return std::optional<std::string_view>();
    }
    // Both a first member and one after a comma arrive here, so text that ends after the comma is
    // also caught.
    if (c != '"') {
        if (c == -1) {
            return std::unexpected(s.at(s.lex.pos(), detail::eof_object));
        }
        return std::unexpected(s.at(s.lex.pos(), "key must be a string"));
    }
    // Nested objects write to deeper buffers, so this key outlives the reading of its value; the
    // next key at this depth may overwrite it.
    auto key = s.lex.string(s.keys[s.frames.size() - 1]);
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    c = s.lex.peek();
    if (c != ':') {
        if (c == -1) {
            return std::unexpected(s.at(s.lex.pos(), detail::eof_object));
        }
        return std::unexpected(s.at(s.lex.pos(), "expected `:`"));
    }
    s.lex.bump();
    return std::optional<std::string_view>(*key);
}

// Closes an array whose wanted elements have all been read, so anything but `]` is an error. With
// one element read from `[1, 2]`, the comma is consumed and "trailing characters" points at offset
// 4, where the `2` stands.
Result<void> TextDecoder::end_record_array(std::size_t) {
    State& s = *state_;
    const bool first = s.frames.back() == Frame::ArrayFirst;
    int c = s.lex.peek();
    if (c == ']') {
        s.close();
        return {};
    }
    if (c == -1) {
        return std::unexpected(s.at(s.lex.pos(), detail::eof_list));
    }
    if (!first) {
        if (c != ',') {
            return std::unexpected(s.at(s.lex.pos(), "expected `,` or `]`"));
        }
        s.lex.bump();
        c = s.lex.peek();
        if (c == ']') {
            return std::unexpected(s.at(s.lex.pos(), "trailing comma"));
        }
    }
    return std::unexpected(s.at(s.lex.pos(), "trailing characters"));
}

// Parses the value in full and drops it, so a malformed value is rejected even when nobody wants
// it.
Result<void> TextDecoder::skip() {
    Result<Value> v = read_value();
    if (!v) {
        return std::unexpected(std::move(v.error()));
    }
    return {};
}

// Goes to the lexer directly, past peek and the frames, which is why it has to check the refusal
// itself.
Result<Value> TextDecoder::read_value() {
    if (state_->refused) {
        return std::unexpected(*state_->refused);
    }
    return detail::read_value(state_->lex, Objects::Sorted, state_->scratch);
}

Result<void> TextDecoder::read_unit(std::string_view expected) {
    return read_null(expected);
}

Error TextDecoder::not_enumeration(std::string_view expected) {
    return state_->invalid_here(expected);
}

// Points at the last consumed byte, so it should be called right after the offending value was
// read and before anything else is.
Error TextDecoder::error(std::string message) const {
    return state_->last(message);
}

}  // namespace velmora::json

/*
 * Builds a Value tree from JSON text by recursive descent. The size is checked first, then one
 * value is read from the lexer's place, with arrays and objects calling back into the same reader
 * for what they hold. One lexer and one string buffer serve the whole descent, so strings are
 * copied out before reading goes on. Reading a whole text is reading a prefix and then checking
 * that only white space follows.
 */
#include "velmora/json/parse.hpp"

#include <fmt/format.h>

#include "lexer.hpp"

namespace velmora::json {

namespace {

class Parser {
  public:
    Parser(detail::Lexer& lex, Objects objects, std::string& scratch)
        : lex_(lex), objects_(objects), scratch_(scratch) {}

    // Chooses by the first byte after white space. Recursion through array() and members() is
    // bounded by the lexer's depth count.
    std::expected<Value, Error> value() {
        const int c = lex_.peek();
        switch (c) {
            case -1:
                return std::unexpected(lex_.error_at(lex_.pos(), detail::eof_value));
            case 'n':
                if (auto r = lex_.literal("null"); !r) {
                    return std::unexpected(std::move(r.error()));
                }
                return Value();
            case 't':
                if (auto r = lex_.literal("true"); !r) {
                    return std::unexpected(std::move(r.error()));
                }
                return Value(true);
            case 'f':
                if (auto r = lex_.literal("false"); !r) {
                    return std::unexpected(std::move(r.error()));
                }
                return Value(false);
            case '"': {
                auto s = lex_.string(scratch_);
                if (!s) {
                    return std::unexpected(std::move(s.error()));
                }
                // Copy now: the view may point into the shared buffer, which the next string with
                // an escape overwrites.
                return Value(std::string(*s));
            }
            case '[':
                return array();
            case '{':
                // The choice is fixed for the parser, so nested objects are of the same kind as
                // the outer one.
                return objects_ == Objects::Sorted ? sorted_object() : source_object();
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    auto n = lex_.number();
                    if (!n) {
                        return std::unexpected(std::move(n.error()));
                    }
                    switch (n->kind) {
                        case detail::NumberToken::Kind::UInt:
                            return Value(n->u);
                        case detail::NumberToken::Kind::Int:
                            return Value(n->i);
                        case detail::NumberToken::Kind::Float:
                            return Value(n->f);
                    }
                }
                return std::unexpected(lex_.error_at(lex_.pos(), "expected value"));
        }
    }

  private:
    std::expected<Value, Error> array() {
        // On a failure the depth is not wound back; the error ends the whole descent.
        if (auto r = lex_.enter(); !r) {
            return std::unexpected(std::move(r.error()));
        }
        lex_.bump();
        Array out;
        int c = lex_.peek();
        if (c == ']') {
            lex_.bump();
            lex_.leave();
            return std::expected<Value, Error>(std::in_place, std::move(out));
        }
        for (;;) {
            // Catches the end both after the opening bracket and after a comma. Another comma, as
            // in [1,,2], goes on to value(), which answers "expected value".
            if (c == -1) {
                return std::unexpected(lex_.error_at(lex_.pos(), detail::eof_list));
            }
            auto v = value();
            if (!v) {
                return v;
            }
            out.push_back(std::move(*v));
            c = lex_.peek();
            if (c == ',') {
                lex_.bump();
                c = lex_.peek();
                // Looked for here so that [1,] gets its own message, placed at the bracket,
                // instead of "expected value".
                if (c == ']') {
                    return std::unexpected(lex_.error_at(lex_.pos(), "trailing comma"));
                }
                continue;
            }
            if (c == ']') {
                lex_.bump();
                lex_.leave();
                return std::expected<Value, Error>(std::in_place, std::move(out));
            }
            if (c == -1) {
                return std::unexpected(lex_.error_at(lex_.pos(), detail::eof_list));
            }
            return std::unexpected(lex_.error_at(lex_.pos(), "expected `,` or `]`"));
        }
    }

    // Reads the members of an object; `put(key, value)` stores each.
    template <typename Put>
    std::expected<void, Error> members(Put&& put) {
        if (auto r = lex_.enter(); !r) {
            return std::unexpected(std::move(r.error()));
        }
        lex_.bump();
        int c = lex_.peek();
        if (c == '}') {
            lex_.bump();
            lex_.leave();
            return {};
        }
        for (;;) {
            // Serves the first key and those after a comma alike, so {"a":1,5} fails at the 5.
            if (c != '"') {
                if (c == -1) {
                    return std::unexpected(lex_.error_at(lex_.pos(), detail::eof_object));
                }
                return std::unexpected(lex_.error_at(lex_.pos(), "key must be a string"));
            }
            auto k = lex_.string(scratch_);
            if (!k) {
                return std::unexpected(std::move(k.error()));
            }
            // The key must be owned before value() runs, since strings inside the value use the
            // same buffer.
            std::string key(*k);
            c = lex_.peek();
            if (c != ':') {
                if (c == -1) {
                    return std::unexpected(lex_.error_at(lex_.pos(), detail::eof_object));
                }
                return std::unexpected(lex_.error_at(lex_.pos(), "expected `:`"));
            }
            lex_.bump();
            auto v = value();
            if (!v) {
                return std::unexpected(std::move(v.error()));
            }
            put(std::move(key), std::move(*v));
            c = lex_.peek();
            if (c == ',') {
                lex_.bump();
                c = lex_.peek();
                if (c == '}') {
                    return std::unexpected(lex_.error_at(lex_.pos(), "trailing comma"));
                }
                continue;
            }
            if (c == '}') {
                lex_.bump();
                lex_.leave();
                return {};
            }
            if (c == -1) {
                return std::unexpected(lex_.error_at(lex_.pos(), detail::eof_object));
            }
            return std::unexpected(lex_.error_at(lex_.pos(), "expected `,` or `}`"));
        }
    }

    std::expected<Value, Error> sorted_object() {
        Object out;
        auto r = members([&](std::string key, Value v) {
            // Keys often arrive in order: try the end first.
            auto hint = out.end();
            // If the last key is smaller than the new one, the end is the right hint and no search
            // is needed. Otherwise a repeated key takes the later value: {"a":1,"a":2} holds 2.
            // For a new key the hint becomes the first greater key: b arriving after a and c goes
            // in before c.
            if (!out.empty() && std::prev(hint)->first >= key) {
                auto it = out.find(key);
                if (it != out.end()) {
                    it->second = std::move(v);
                    return;
                }
                hint = out.lower_bound(key);
            }
            out.emplace_hint(hint, std::move(key), std::move(v));
        });
        if (!r) {
            return std::unexpected(std::move(r.error()));
        }
        return std::expected<Value, Error>(std::in_place, std::move(out));
    }

    // Appends the members as they come, keeping source order and doing no lookup for repeated keys
    // here.
    std::expected<Value, Error> source_object() {
        OrderedObject out;
        auto r =
            members([&](std::string key, Value v) { out.push_back(std::move(key), std::move(v)); });
        if (!r) {
            return std::unexpected(std::move(r.error()));
        }
        return std::expected<Value, Error>(std::in_place, std::move(out));
    }

    // The lexer and the buffer belong to the caller and must outlive the parser. The place reached
    // stays in the lexer after the parser is gone.
    detail::Lexer& lex_;
    Objects objects_;
    std::string& scratch_;
};

}  // namespace

std::expected<Value, Error> detail::read_value(Lexer& lex, Objects objects, std::string& scratch) {
    return Parser(lex, objects, scratch).value();
}

std::expected<void, Error> detail::check_size(std::string_view text, const ParseOptions& options) {
    // A text of exactly max_size bytes passes. The error gets an empty position because it
    // concerns the whole input, not a place in it.
    if (text.size() > options.max_size) {
        return std::unexpected(Error{fmt::format("input of {} bytes exceeds the limit of {} bytes",
                                                 text.size(), options.max_size),
                                     {}});
    }
    return {};
}

// Reads one value and leaves the rest unread. The end offset is just past the value, before any
// white space: for "12 x" it is 2.
std::expected<Parsed, Error> parse_prefix(std::string_view text, const ParseOptions& options) {
    if (auto r = detail::check_size(text, options); !r) {
        return std::unexpected(std::move(r.error()));
    }
    detail::Lexer lex(text);
    std::string scratch;
    auto v = detail::read_value(lex, options.objects, scratch);
    if (!v) {
        return std::unexpected(std::move(v.error()));
    }
    // Built in place: GCC 12 at -O3 takes a moved temporary's variant for
    // uninitialised.
    return std::expected<Parsed, Error>(std::in_place, std::move(*v), lex.pos());
}

std::expected<Value, Error> parse(std::string_view text, const ParseOptions& options) {
    auto p = parse_prefix(text, options);
    if (!p) {
        return std::unexpected(std::move(p.error()));
    }
    if (auto r = expect_end(text, p->end); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return std::move(p->value);
}

std::expected<void, Error> expect_end(std::string_view text, std::size_t offset) {
    // Takes the whole text, not the remainder, so that line and column count from its start. An
    // offset at or past the end counts as success.
    detail::Lexer lex(text);
    lex.set_pos(offset);
    if (lex.peek() != -1) {
        return std::unexpected(lex.error_at(lex.pos(), "trailing characters"));
    }
    return {};
}

}  // namespace velmora::json

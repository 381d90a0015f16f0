/*
 * Walks one RON value of whatever kind and tells a builder what it meets, so the output type is
 * the caller's choice and the grammar stays in one place. parse_any looks at the next token, hands
 * scalars to the builder and goes into lists, maps, options and parenthesised forms, calling
 * itself for what stands inside. Each nested value is bracketed by the reader's enter and leave,
 * which keep the depth that the recursion limit is held against. An error from the reader or the
 * builder ends the walk at once.
 */
#pragma once

// The one grammar of "any RON value", shared by skipping, the generic value
// and the JSON value reader. A builder turns what is met into its output.

#include <string_view>
#include <utility>

#include "velmora/ron/reader.hpp"

namespace velmora::ron::detail {

// Hands the grammar and the JSON scanner the parts of Reader they need beside its ordinary calls:
// the lexer, the depth and its limit, and the steps for keys, commas and closers.
struct ReaderAccess {
    static Lexer& lexer(Reader& r) { return r.lexer_; }
    static std::string& scratch(Reader& r) { return r.scratch_; }
    static std::size_t depth(const Reader& r) { return r.depth_; }
    static std::size_t recursion_limit(const Reader& r) { return r.options_.recursion_limit; }
    // Notes where the last container closed. A closing bracket is one byte, so `]` at offset 7
    // gives the range 7 to 8. scan_plain calls this after moving the lexer past a whole container,
    // whose closer did not go through the reader's own steps.
    static void closed_at(Reader& r, std::size_t begin) {
        r.last_close_begin_ = begin;
        r.last_close_end_ = begin + 1;
    }
    static Result<Reader::Key> struct_key(Reader& r) { return r.struct_key(); }
    static Result<bool> entry_end(Reader& r, TokenKind closer) { return r.entry_end(closer); }
    static Result<bool> element_start(Reader& r, TokenKind closer, ErrorCode wrong) {
        return r.element_start(closer, wrong);
    }
    static Status expect(Reader& r, TokenKind kind, ErrorCode code) { return r.expect(kind, code); }
    static Status close_paren_after_value(Reader& r) { return r.close_paren_after_value(); }
    static Error token_error(const Reader& r, ErrorCode code, const Token& token,
                             std::string name = {}, std::string found = {}) {
        return r.token_error(code, token, std::move(name), std::move(found));
    }
};

// Whether the token after the next one is `kind` (one token of extra lookahead).
inline bool second_is(Reader& r, TokenKind kind) {
    // The probe is a copy, so stepping it leaves the reader's lexer at its present token. For `a:
    // 1` the probe drops `a` and then peeks `:`.
    Lexer probe = ReaderAccess::lexer(r);
    probe.next();
    return probe.peek().kind == kind;
}

template <class B>
Status parse_any(Reader& r, B& b, typename B::Out& out);

// Comma-separated values up to `closer`, each counted against the nesting
// budget and handed to `take`; `missing_end` names a wrong closing bracket.
template <class B, class Take>
Status parse_items(Reader& r, B& b, TokenKind closer, ErrorCode missing_end, Take take) {
    using A = ReaderAccess;
    // Either check can end the loop: element_start when the closer stands where a value could,
    // entry_end when it follows a value.
    for (;;) {
        Result<bool> closed = A::element_start(r, closer, missing_end);
        if (!closed)
            return std::unexpected(std::move(closed).error());
        if (*closed)
            return {};
        // This level comes on top of the container's own. In a top-level `[[1]]` the outer list is
        // level 1, its element 2, the inner list 3 and the number 4.
        VELMORA_RON_TRY(r.enter());
        typename B::Out v{};
        VELMORA_RON_TRY(parse_any(r, b, v));
        r.leave();
        take(std::move(v));
        closed = A::entry_end(r, closer);
        if (!closed)
            return std::unexpected(std::move(closed).error());
        if (*closed)
            return {};
    }
}

// Reads the parenthesised part after an optional name, with `(` as the next token, and tells unit,
// struct and tuple apart. `name_range` is where the name stood, for builders that refuse names.
template <class B>
Status parse_struct_like(Reader& r, B& b, typename B::Out& out, std::string_view name,
                         Range name_range) {
    using A = ReaderAccess;
    Lexer& lx = A::lexer(r);
    lx.next();  // (
    // `()` without a name is the unit value and takes no nesting level. `Name()` goes on to the
    // struct branch.
    if (name.empty() && r.peek().is(TokenKind::RParen)) {
        lx.next();
        b.unit(out);
        return {};
    }
    VELMORA_RON_TRY(r.enter());
    const Token& first = r.peek();
    // One identifier is not enough to decide: `(a: 1)` is a struct, but `(a, 1)` is a tuple whose
    // first item is the identifier `a`. An empty `Name()` counts as a struct without fields.
    const bool is_struct = (first.is(TokenKind::Identifier) && second_is(r, TokenKind::Colon)) ||
                           (!name.empty() && first.is(TokenKind::RParen));
    if (is_struct) {
        // The builder hears the name before any field is read, so a refusal points at the name and
        // not at something inside.
        VELMORA_RON_TRY(b.begin_struct(out, name, name_range));
        for (;;) {
            auto key = A::struct_key(r);
            if (!key)
                return std::unexpected(std::move(key).error());
            // A closed key means that `)` stood where a field name could, as in `Name()`.
            if (key->closed)
                break;
            VELMORA_RON_TRY(r.enter());
            typename B::Out v{};
            VELMORA_RON_TRY(parse_any(r, b, v));
            r.leave();
            b.field(out, key->name, std::move(v));
            Result<bool> closed = A::entry_end(r, TokenKind::RParen);
            if (!closed)
                return std::unexpected(std::move(closed).error());
            if (*closed)
                break;
        }
    } else {
        VELMORA_RON_TRY(b.begin_tuple(out, name, name_range));
        VELMORA_RON_TRY(parse_items(r, b, TokenKind::RParen, ErrorCode::ExpectedStructLikeEnd,
                                    [&](typename B::Out&& v) { b.item(out, std::move(v)); }));
    }
    r.leave();
    return {};
}

// Reads one value into `out` and leaves the reader after it. On an error `out` may be half built,
// since containers are begun before their contents are read.
template <class B>
Status parse_any(Reader& r, B& b, typename B::Out& out) {
    using A = ReaderAccess;
    Lexer& lx = A::lexer(r);
    // Taken by value: the steps below advance the lexer, while the identifier branch still needs
    // this token's text and range afterwards.
    const Token t = r.peek();
    switch (t.kind) {
        case TokenKind::End:
        case TokenKind::Invalid:
            return std::unexpected(r.error_here(ErrorCode::Eof));
        case TokenKind::Number:
            // A scalar is consumed after the builder has accepted it, so when a number is refused
            // its token is still the next one.
            VELMORA_RON_TRY(b.number(out, t));
            lx.next();
            return {};
        case TokenKind::String:
            VELMORA_RON_TRY(b.string(out, t));
            lx.next();
            return {};
        case TokenKind::ByteString:
            VELMORA_RON_TRY(b.bytes(out, t));
            lx.next();
            return {};
        case TokenKind::Char:
            VELMORA_RON_TRY(b.chr(out, t));
            lx.next();
            return {};
        case TokenKind::LBracket: {
            lx.next();
            VELMORA_RON_TRY(r.enter());
            b.begin_list(out);
            VELMORA_RON_TRY(parse_items(r, b, TokenKind::RBracket, ErrorCode::ExpectedArrayEnd,
                                        [&](typename B::Out&& v) { b.push(out, std::move(v)); }));
            r.leave();
            return {};
        }
        case TokenKind::LBrace: {
            lx.next();
            VELMORA_RON_TRY(r.enter());
            b.begin_map(out);
            for (;;) {
                Result<bool> closed =
                    A::element_start(r, TokenKind::RBrace, ErrorCode::ExpectedMapEnd);
                if (!closed)
                    return std::unexpected(std::move(closed).error());
                if (*closed)
                    break;
                // Kept before the key is parsed, because the reader is past the key when insert
                // may refuse it. It spans the key's first token, so for a key such as `[1, 2]` it
                // covers the `[`.
                const Range key_range{r.peek().begin, r.peek().end};
                VELMORA_RON_TRY(r.enter());
                typename B::Out k{};
                VELMORA_RON_TRY(parse_any(r, b, k));
                r.leave();
                VELMORA_RON_TRY(A::expect(r, TokenKind::Colon, ErrorCode::ExpectedMapColon));
                // The key's level was given back, so key and value sit equally deep: in a
                // top-level `{"a": 1}` the map is level 1 and both of them are level 2.
                VELMORA_RON_TRY(r.enter());
                typename B::Out v{};
                VELMORA_RON_TRY(parse_any(r, b, v));
                r.leave();
                VELMORA_RON_TRY(b.insert(out, std::move(k), std::move(v), key_range));
                closed = A::entry_end(r, TokenKind::RBrace);
                if (!closed)
                    return std::unexpected(std::move(closed).error());
                if (*closed)
                    break;
            }
            r.leave();
            return {};
        }
        case TokenKind::LParen:
            return parse_struct_like(r, b, out, {}, Range{});
        case TokenKind::Identifier: {
            // A raw identifier skips the keyword checks, so `r#true` is a name and not a boolean.
            if (!t.raw) {
                if (t.text == "true" || t.text == "false") {
                    b.boolean(out, t.text == "true");
                    lx.next();
                    return {};
                }
                if (t.text == "None") {
                    b.none(out);
                    lx.next();
                    return {};
                }
                // These arrive as identifier tokens but are floats, so a builder's number hook
                // must accept that token kind too.
                if (t.text == "inf" || t.text == "NaN") {
                    VELMORA_RON_TRY(b.number(out, t));
                    lx.next();
                    return {};
                }
                // Without a `(` after it, `Some` is treated as an ordinary identifier. With one,
                // both tokens are dropped and the content takes a single level.
                if (t.text == "Some" && second_is(r, TokenKind::LParen)) {
                    lx.next();
                    lx.next();
                    VELMORA_RON_TRY(r.enter());
                    typename B::Out inner{};
                    VELMORA_RON_TRY(parse_any(r, b, inner));
                    VELMORA_RON_TRY(A::close_paren_after_value(r));
                    r.leave();
                    b.some(out, std::move(inner));
                    return {};
                }
            }
            // The name has to be consumed to see whether `(` follows, so, unlike a scalar, an
            // identifier is already behind the reader when the builder judges it.
            lx.next();
            if (r.peek().is(TokenKind::LParen))
                return parse_struct_like(r, b, out, t.text, Range{t.begin, t.end});
            return b.identifier(out, t);
        }
        default: {
            // `found` gets the whole token, while the error's range is empty and marks where the
            // token starts.
            const std::string_view text = r.text().substr(t.begin, t.end - t.begin);
            return std::unexpected(r.error_at(ErrorCode::UnexpectedChar, Range{t.begin, t.begin},
                                              {}, std::string(text)));
        }
    }
}

// Consumes any value, checking it is well-formed and within the budget.
struct SkipBuilder {
    // Carries nothing: parse_any needs an output type to create and move even where the value is
    // thrown away.
    struct Out {};
    Reader& r;

    // These four can fail because a token may be malformed within itself. The container hooks
    // below accept whatever they are given, repeated and non-string map keys included.
    Status number(Out&, const Token& t);
    Status string(Out&, const Token& t);
    Status bytes(Out&, const Token& t);
    Status chr(Out&, const Token& t);
    Status identifier(Out&, const Token&) { return {}; }
    void boolean(Out&, bool) {}
    void unit(Out&) {}
    void none(Out&) {}
    void some(Out&, Out&&) {}
    void begin_list(Out&) {}
    void push(Out&, Out&&) {}
    void begin_map(Out&) {}
    Status insert(Out&, Out&&, Out&&, Range) { return {}; }
    Status begin_struct(Out&, std::string_view, Range) { return {}; }
    void field(Out&, std::string_view, Out&&) {}
    Status begin_tuple(Out&, std::string_view, Range) { return {}; }
    void item(Out&, Out&&) {}
};

// Checks a number token (ExpectedInteger / ExpectedFloat / underscores).
Status check_number(const Reader& r, const Token& t);
// Decodes a string, byte string or char token's body (appending to `out`).
Status decode_token(const Reader& r, const Token& t, std::string& out);
Result<char32_t> decode_char_token(const Reader& r, const Token& t);

}  // namespace velmora::ron::detail

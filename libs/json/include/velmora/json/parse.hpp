#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string_view>

#include "velmora/json/error.hpp"
#include "velmora/json/value.hpp"

namespace velmora::json {

// Arrays and objects nested this deep are refused with "recursion limit
// exceeded" at the opening bracket that reaches it; one level less reads.
// Every JSON reader of the project shares this limit, skipped values included.
inline constexpr std::size_t depth_limit = 128;

enum class Objects : std::uint8_t {
    // Sorted objects; of repeated keys the later member wins.
    Sorted,
    // Ordered objects in source order, keeping every member, repeated keys
    // included (for readers that must see duplicates).
    Source,
};

struct ParseOptions {
    Objects objects = Objects::Sorted;
    // Texts longer than this many bytes are refused before anything is read.
    std::size_t max_size = std::numeric_limits<std::size_t>::max();
};

// Reads a text holding exactly one value. Only JSON white space (space, tab,
// line feed, carriage return) may surround it; a byte-order mark is not white
// space and fails like any other unexpected character. Integer literals that
// fit become integers (negative ones signed, others unsigned); longer ones,
// "-0" and literals with a fraction or an exponent become floats; a float
// literal beyond the double range fails ("number out of range").
std::expected<Value, Error> parse(std::string_view text, const ParseOptions& options = {});

// A value read from the start of a text, and the offset just after it.
struct Parsed {
    Value value;
    std::size_t end = 0;
};

// Reads one value from the start of a text (leading white space skipped) and
// leaves what follows it unread, so that the caller can report its own
// failures before trailing text (see expect_end).
std::expected<Parsed, Error> parse_prefix(std::string_view text, const ParseOptions& options = {});

// Succeeds when nothing but JSON white space follows `offset`; otherwise
// fails with "trailing characters" at the first other character.
std::expected<void, Error> expect_end(std::string_view text, std::size_t offset);

}  // namespace velmora::json

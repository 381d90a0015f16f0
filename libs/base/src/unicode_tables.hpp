#pragma once

#include <array>
#include <span>
#include <string_view>

namespace velmora::base::unicode_tables {

// An inclusive range of code points. Every table is sorted and its ranges
// neither overlap nor touch.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

// The full lower-case form of one code point: one to three code points, the
// unused places 0.
struct LowerCaseMapping {
    char32_t code_point;
    std::array<char32_t, 3> lower;
};

// Defined in generated/unicode_tables.cpp (tools/unicode/gen_tables.py).
extern const std::string_view version;
extern const std::span<const CodePointRange> white_space;
extern const std::span<const CodePointRange> not_printable;
extern const std::span<const CodePointRange> grapheme_extend;
extern const std::span<const CodePointRange> alphabetic;
extern const std::span<const CodePointRange> numeric;
// Sorted by code point; only code points whose lower case differs.
extern const std::span<const LowerCaseMapping> lower_case;

}  // namespace velmora::base::unicode_tables

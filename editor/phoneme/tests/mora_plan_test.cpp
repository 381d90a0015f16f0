/*
 * Pins how override text turns into phones and roles, using a table of cases that all run through
 * one parameterized body. Each case passes its text to `parse_phone_override` and expects either
 * an exact phone list or an exact error message. Together the cases fix the role rule: vowels are
 * Anchor, and other phones are Pre before the first vowel but Tail after it or when there is no
 * vowel.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "velmora/phoneme/mora_plan.hpp"

namespace velmora::phoneme::mora_plan {
namespace {

using R = PhoneRole;

struct OverrideCase {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, PhoneRole>> phones;  // empty: fails
    // Read only when `phones` is empty, and then compared in full; the succeeding cases leave it
    // "".
    std::string error;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name; without it a
// failing parameter would be printed as raw bytes.
void PrintTo(const OverrideCase& c, std::ostream* os) {
    *os << c.name;
}

class PhoneOverride : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(PhoneOverride, ReadsPhonesAndRoles) {
    const OverrideCase& c = GetParam();
    const auto result = parse_phone_override(c.text);
    // An empty list can stand for failure because text without phones is itself an error, so no
    // succeeding case needs one.
    if (c.phones.empty()) {
        // Must stop the test here, since reading `error()` of a result that holds a value is
        // undefined.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
        return;
    }
    ASSERT_TRUE(result.has_value()) << result.error();
    // Stops on a length mismatch, which would otherwise let the loop index past the end of the
    // result.
    ASSERT_EQ(result->size(), c.phones.size());
    for (std::size_t i = 0; i < c.phones.size(); ++i) {
        const TimedPhonePlan& got = (*result)[i];
        EXPECT_EQ(got.phone, c.phones[i].first) << i;
        EXPECT_EQ(debug_name(got.role), debug_name(c.phones[i].second)) << i;
        EXPECT_EQ(got.weight, 1.0) << i;
        EXPECT_FALSE(got.ghost) << i;
        EXPECT_FALSE(got.vacuum) << i;
    }
}

// An unsupported-phones message lists just the bad phones, repeats included: "x,k,q,x" gives "x,
// q, x". White space is matched by code point, not by byte: U+0085 is the bytes C2 85 and
// separates, while U+0105 is C4 85 and stays inside its phone.
INSTANTIATE_TEST_SUITE_P(
    phone_override, PhoneOverride,
    ::testing::Values(
        OverrideCase{"empty_text", "", {}, "empty phoneme override"},
        OverrideCase{"only_separators", " ,| ,\t|\n", {}, "empty phoneme override"},
        OverrideCase{"comma_and_space", "k, a", {{"k", R::Pre}, {"a", R::Anchor}}, ""},
        OverrideCase{"extra_commas", ",,k , a,,", {{"k", R::Pre}, {"a", R::Anchor}}, ""},
        OverrideCase{"bar", "k|a", {{"k", R::Pre}, {"a", R::Anchor}}, ""},
        OverrideCase{"spaces", "s a N", {{"s", R::Pre}, {"a", R::Anchor}, {"N", R::Tail}}, ""},
        OverrideCase{"single_vowel", "a", {{"a", R::Anchor}}, ""},
        OverrideCase{"moraic_nasal_alone", "N", {{"N", R::Tail}}, ""},
        OverrideCase{"pause_alone", "pau", {{"pau", R::Tail}}, ""},
        OverrideCase{"no_vowel", "k,cl,N", {{"k", R::Tail}, {"cl", R::Tail}, {"N", R::Tail}}, ""},
        OverrideCase{
            "two_letter_onset", "ky,o,N", {{"ky", R::Pre}, {"o", R::Anchor}, {"N", R::Tail}}, ""},
        OverrideCase{"second_vowel_anchors",
                     "s,a,i",
                     {{"s", R::Pre}, {"a", R::Anchor}, {"i", R::Anchor}},
                     ""},
        OverrideCase{"after_the_vowel",
                     "o a N cl",
                     {{"o", R::Anchor}, {"a", R::Anchor}, {"N", R::Tail}, {"cl", R::Tail}},
                     ""},
        OverrideCase{"consonant_after_vowel_is_tail",
                     "k,a,k,a",
                     {{"k", R::Pre}, {"a", R::Anchor}, {"k", R::Tail}, {"a", R::Anchor}},
                     ""},
        OverrideCase{"case_sensitive", "A,k", {}, "unsupported phones: A"},
        OverrideCase{"repeats_in_input_order", "x,k,q,x", {}, "unsupported phones: x, q, x"},
        OverrideCase{"no_break_space", "k\u00A0a", {{"k", R::Pre}, {"a", R::Anchor}}, ""},
        OverrideCase{"ideographic_space", "k\u3000a", {{"k", R::Pre}, {"a", R::Anchor}}, ""},
        OverrideCase{"next_line", "k\u0085a", {{"k", R::Pre}, {"a", R::Anchor}}, ""},
        OverrideCase{"byte_order_mark_is_no_space", "k\uFEFFa", {}, "unsupported phones: k\uFEFFa"},
        OverrideCase{
            "zero_width_space_is_no_space", "k\u200Ba", {}, "unsupported phones: k\u200Ba"},
        // A multi-byte character whose bytes include 0x85 or 0xA0 is not cut.
        OverrideCase{"multi_byte_phone_kept_whole",
                     "k,\u0105\u00E0",
                     {},
                     "unsupported phones: \u0105\u00E0"}));

// No case in the table yields Breath, as even a lone "pau" becomes Tail, so its name is checked
// here.
TEST(phone_override_roles, DebugNames) {
    EXPECT_EQ(debug_name(PhoneRole::Pre), "Pre");
    EXPECT_EQ(debug_name(PhoneRole::Anchor), "Anchor");
    EXPECT_EQ(debug_name(PhoneRole::Tail), "Tail");
    EXPECT_EQ(debug_name(PhoneRole::Breath), "Breath");
}

}  // namespace
}  // namespace velmora::phoneme::mora_plan

// The palette's text edits and the role colours.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/foundation/theme.hpp"
#include "velmora/phoneme_palette/phone_text.hpp"
#include "velmora/phoneme_palette/role_colour.hpp"

namespace velmora::phoneme_palette {
namespace {

// The text is split at commas and white space, empty pieces are dropped, and the rest is joined
// again with plain commas. So "k, a\tN\n" loses "N" and becomes "k,a", and ",k,,a," becomes "k". A
// phone goes as a whole: "ky, ny" leaves "ky".
TEST(PhoneText, PopLastPhone) {
    const struct {
        std::string text;
        std::string want;
    } cases[] = {
        {"k, a\tN\n", "k,a"}, {"a", ""}, {" , \t", ""},
        {",k,,a,", "k"},      {"", ""},  {"k a\u3000N", "k,a"},  // ideographic space is white space
        {"ky, ny", "ky"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pop_last_phone(c.text), c.want) << "\"" << c.text << "\"";
    }
}

// Blank text is replaced by the phone; other text is kept as it stands, trailing blanks included.
// A comma is added unless the last character that is not blank is one: "a " gives "a ,k", but "a,
// " gives "a, k".
TEST(PhoneText, AppendPhone) {
    const struct {
        std::string text;
        std::string want;
    } cases[] = {
        {"", "k"},      {"  ", "k"},     {"a", "a,k"},    {"a,", "a,k"},
        {"a ", "a ,k"}, {"a, ", "a, k"}, {"\u00a0", "k"},  // no-break space is blank
    };
    for (const auto& c : cases) {
        EXPECT_EQ(append_phone(c.text, "k"), c.want) << "\"" << c.text << "\"";
    }
}

TEST(RoleColour, RoleByteModuloFour) {
    const foundation::Theme theme;
    const std::vector<foundation::Rgba> want{
        theme.role_pre, theme.role_anchor, theme.role_tail, theme.role_breath,
        theme.role_pre, theme.role_anchor, theme.role_tail, theme.role_breath};
    // Bytes 4 to 7 repeat the colours of 0 to 3, so 5 gives the anchor colour.
    for (std::uint8_t role = 0; role < 8; ++role) {
        EXPECT_EQ(role_colour(theme, role), want[role]) << int{role};
    }
    EXPECT_EQ(theme.role_pre, (foundation::Rgba{219, 39, 119}));
    EXPECT_EQ(theme.role_anchor, (foundation::Rgba{5, 150, 105}));
    EXPECT_EQ(theme.role_tail, (foundation::Rgba{37, 99, 235}));
    EXPECT_EQ(theme.role_breath, (foundation::Rgba{71, 85, 105}));
}

}  // namespace
}  // namespace velmora::phoneme_palette

#include "velmora/foundation/ph_icon.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/foundation/tools.hpp"

namespace velmora::foundation {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(PhIcon, Utf8IsThreeBytesStartingEE) {
    struct Case {
        char32_t code_point;
        std::vector<std::uint8_t> utf8;
    };
    const Case cases[] = {
        {0xE000, {0xEE, 0x80, 0x80}},
        {0xE1DC, {0xEE, 0x87, 0x9C}},
        {0xEFFF, {0xEE, 0xBF, 0xBF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytes_of(PhIcon(c.code_point).utf8()), c.utf8)
            << std::hex << static_cast<unsigned>(c.code_point);
    }
}

TEST(PhIcon, IconSizeIsTheGlyphInThePhosphorFamily) {
    const StyledText t = kIconPlay.icon_size(15.0f);
    EXPECT_EQ(t.text, std::string(kIconPlay.utf8()));
    EXPECT_EQ(t.style, (TextStyle{FontFamily::Phosphor, 15.0f}));
}

TEST(PhIconDeathTest, PointOutsideThePrivateUseBlockAborts) {
    char32_t outside = 0xF000;
    EXPECT_DEATH((void)PhIcon(outside), "outside U\\+E000..U\\+EFFF");
}

TEST(EditTool, IconsInButtonOrder) {
    const char32_t expected[] = {0xE1DC, 0xE3B4, 0xE21E, 0xEAE0, 0xEB00};
    for (std::size_t i = 0; i < kEditTools.size(); ++i) {
        EXPECT_EQ(edit_tool_icon(kEditTools[i]).code_point(), expected[i]) << i;
    }
}

}  // namespace
}  // namespace velmora::foundation

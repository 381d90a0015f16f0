/*
 * Checks the shape of random version 4 UUIDs and the text layout of known bytes, with one local
 * predicate for the shape.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "velmora/base/uuid.hpp"

namespace vb = velmora::base;

namespace {

// 8-4-4-4-12 lower-case hex digits, version nibble 4, variant bits 10.
bool has_v4_form(const std::string& id) {
    if (id.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Groups of 8, 4, 4 and 4 digits put the hyphens at 8, 13, 18 and 23.
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        char c = id[i];
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    // Index 14 opens the third group and index 19 the fourth. The digits 8, 9, a and b are 1000 to
    // 1011 in binary, so their top bits are 10.
    return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

}  // namespace

TEST(UuidV4, HasTheHyphenatedLowerCaseVersion4Form) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string id = vb::uuid_v4();
        EXPECT_TRUE(has_v4_form(id)) << id;
        seen.insert(id);
    }
    // Shows that the predicate can refuse: the digit at index 14 is 6.
    EXPECT_FALSE(has_v4_form("00112233-4455-6677-8899-aabbccddeeff"));
    EXPECT_EQ(seen.size(), 64u);
}

TEST(UuidV4, TextLayoutOfGivenBytes) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // 17 is 0x11, so byte i repeats its hex digit, up to 15 * 17 = 255, or ff.
        bytes[i] = static_cast<std::uint8_t>(i * 17);
    }
    EXPECT_EQ(vb::uuid_text(bytes), "00112233-4455-6677-8899-aabbccddeeff");
}

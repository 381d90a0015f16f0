/*
 * Checks how fonts enter a FontDefinitions map: a second insert under one key replaces the entry,
 * and static bytes are referenced without a copy.
 */
#include "velmora/foundation/font_definitions.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::foundation {
namespace {

TEST(InsertFont, SecondInsertUnderOneKeyReplacesAndReleasesTheFirst) {
    FontDefinitions defs;
    insert_font(defs, "Sans", {1, 2, 3});
    // A weak pointer watches the first bytes without keeping them alive, so its expiry after the
    // second insert shows that no other owner still holds them.
    std::weak_ptr<const void> first = defs.font_data.at("Sans").owner;
    insert_font(defs, "Sans", {4, 5});

    ASSERT_EQ(defs.font_data.size(), 1u);
    const FontData& data = defs.font_data.at("Sans");
    EXPECT_EQ(std::vector<unsigned char>(data.bytes.begin(), data.bytes.end()),
              (std::vector<unsigned char>{4, 5}));
    EXPECT_EQ(data.face_index, 0u);
    EXPECT_EQ(data.tweak, FontTweak{});
    EXPECT_TRUE(first.expired());
}

TEST(InsertFont, StaticBytesAreUsedInPlace) {
    static const unsigned char bytes[] = {9, 8, 7};
    FontDefinitions defs;
    insert_static_font(defs, "Icons", bytes);
    EXPECT_EQ(defs.font_data.at("Icons").bytes.data(), bytes);
    EXPECT_EQ(defs.font_data.at("Icons").owner, nullptr);
}

}  // namespace
}  // namespace velmora::foundation

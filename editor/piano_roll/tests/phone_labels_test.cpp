#include "velmora/piano_roll/phone_labels.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "note_fixture.hpp"

#include "velmora/piano_roll/phone_owner_index.hpp"
#include "velmora/sinsy/display_plan.hpp"

namespace velmora::piano_roll {
namespace {

using foundation::Rect;
using language::PhoneOwnerKind;
using phoneme::mora_plan::PhoneRole;

// Every character 7 points wide, every line 11 high.
ImVec2 fixed_advance(std::string_view text) {
    return ImVec2(7.0f * static_cast<float>(text.size()), 11.0f);
}

// The places of the labels of `phones` on `body`, until the row stops.
std::vector<ImVec2> places(const Rect& body, const std::vector<std::string>& phones) {
    PhoneLabelRow row(body);
    std::vector<ImVec2> out;
    for (const std::string& p : phones) {
        const auto at = row.place(fixed_advance(p));
        if (!at) {
            break;
        }
        out.push_back(*at);
    }
    return out;
}

TEST(PhoneLabels, TheRowStopsPastTheBodyAndRespectsTheGridTop) {
    // A note 20 wide: "k" at left + 1, "a" 3 further, then "ng" would end at
    // left + 1 + 10 + 10 + 14 = left + 35, within right + 24 = left + 44;
    // "ooo" would end at left + 59.
    const Rect body{ImVec2(100, 200), ImVec2(120, 216)};
    const std::vector<ImVec2> at = places(body, {"k", "a", "ng", "ooo", "a"});
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[0].x, 101.0f);
    EXPECT_EQ(at[0].y, 200.0f - 11.0f - 11.0f);
    EXPECT_EQ(at[1].x, 111.0f);
    EXPECT_EQ(at[2].x, 121.0f);
    // Exactly at right + 24 still fits.
    EXPECT_EQ(places(Rect{ImVec2(100, 200), ImVec2(105, 216)}, {"abcd"}).size(), 1u);
    EXPECT_EQ(places(Rect{ImVec2(100, 200), ImVec2(104, 216)}, {"abcd"}).size(), 0u);

    EXPECT_TRUE(phone_labels_shown(113.0f, 100.0f));
    EXPECT_FALSE(phone_labels_shown(112.0f, 100.0f));

    const foundation::Theme theme;
    EXPECT_EQ(phone_label_colour(PhoneRole::Pre, false, theme),
              (foundation::Rgba{219, 39, 119, 217}));
    EXPECT_EQ(phone_label_colour(PhoneRole::Anchor, true, theme),
              (foundation::Rgba{5, 150, 105, 255}));
    EXPECT_EQ(phone_label_colour(PhoneRole::Tail, false, theme).b, 235);
    EXPECT_EQ(phone_label_colour(PhoneRole::Breath, true, theme),
              (foundation::Rgba{71, 85, 105, 255}));
}

sinsy::PhoneEvent event(std::string phone, std::string owner,
                        PhoneOwnerKind kind = PhoneOwnerKind::Note) {
    sinsy::PhoneEvent e;
    e.phone = std::move(phone);
    e.owner_id = std::move(owner);
    e.owner_kind = kind;
    return e;
}

TEST(PhoneLabels, TheOwnerIndexGivesTheWholeListsPlans) {
    // Interleaved owners, an "n+1" owner that names no note here, a gap's
    // phone, and the trailing pause that carries the last note's owner.
    const std::vector<sinsy::PhoneEvent> events{
        event("k", "n1"),   event("a", "n1"),
        event("m", "n2"),   event("i", "n1"),
        event("x", "n+1"),  event("pau", "g7", PhoneOwnerKind::Gap),
        event("t", "n2"),   event("o", "n3"),
        event("br", "n10"), event("pau", "n3", PhoneOwnerKind::Gap),
    };
    const PhoneOwnerIndex index = index_phone_owners(events);
    EXPECT_EQ(index.owner_count(), 6u);
    EXPECT_EQ(index.owned(events, "n1").size(), 4u);
    EXPECT_EQ(index.owned(events, "n9").size(), 0u);
    for (const std::uint64_t id : {1u, 2u, 3u, 10u, 4u}) {
        const score::Note n = testing::note(id, 0, 480);
        const sinsy::DisplayPlan whole = sinsy::display_plan_for_note(n, events);
        const sinsy::DisplayPlan sub =
            sinsy::display_plan_for_note(n, index.owned_by_note(events, n.id));
        EXPECT_EQ(sub, whole) << id;
    }
    EXPECT_EQ(sinsy::display_plan_for_note(testing::note(1, 0, 480), events).phones.size(), 3u);

    // Rebuilt over another list, it forgets the first.
    PhoneOwnerIndex again = index;
    const std::vector<sinsy::PhoneEvent> other{event("a", "n5")};
    again.rebuild(other);
    EXPECT_EQ(again.owner_count(), 1u);
    EXPECT_TRUE(again.owned(other, "n1").empty());
}

}  // namespace
}  // namespace velmora::piano_roll

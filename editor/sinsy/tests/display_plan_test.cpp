/*
 * Checks how the phones shown for one note are chosen: a phoneme override that is not blank wins,
 * otherwise the engine events owned by that note are used. Each case builds a note, runs it
 * through the full plan and the text-only list, and expects both to agree on phones, errors and
 * where the phones came from. A last test covers the conversion from events on its own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmora/sinsy/display_plan.hpp"

namespace velmora::sinsy {
namespace {

using language::PhoneOwnerKind;
using language::PhoneRole;
using R = phoneme::mora_plan::PhoneRole;

PhoneEvent event(std::string phone, std::string owner, PhoneRole role,
                 PhoneOwnerKind kind = PhoneOwnerKind::Note) {
    PhoneEvent e;
    e.phone = std::move(phone);
    e.owner_id = std::move(owner);
    e.owner_kind = kind;
    e.role = role;
    return e;
}

// Note 1 sings k a N; note 2 and a note "n+1" (no note id here) follow, then
// the trailing pause with the last owner.
const std::vector<PhoneEvent> kEvents{
    event("k", "n1", PhoneRole::Pre),
    event("a", "n1", PhoneRole::Anchor),
    event("N", "n1", PhoneRole::Tail),
    event("br", "n1", PhoneRole::Breath),
    event("s", "n2", PhoneRole::Pre),
    event("o", "n+1", PhoneRole::Anchor),
    event("pau", "n1", PhoneRole::Breath, PhoneOwnerKind::Gap),
};

struct DisplayCase {
    const char* name;
    std::uint64_t note_id;
    std::optional<std::string> override_text;
    // False passes no event list at all, which differs from a list without events of the note,
    // though both end up showing no phones.
    bool with_events;
    std::vector<std::pair<std::string, R>> phones;
    bool from_override;
    std::vector<std::string> errors;
};

void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class DisplayPlanForNote : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayPlanForNote, ShowsOverrideOrEventPhones) {
    const DisplayCase& c = GetParam();
    score::Note note;
    note.id = score::NoteId{c.note_id};
    // Only the id and the override are set; the lyric keeps its default in these cases.
    note.phoneme_override = c.override_text;
    const std::optional<std::span<const PhoneEvent>> events =
        c.with_events ? std::optional<std::span<const PhoneEvent>>(kEvents) : std::nullopt;

    const DisplayPlan plan = display_plan_for_note(note, events);
    // The loop indexes plan.phones by the expected count, so a length mismatch must end the test
    // here.
    ASSERT_EQ(plan.phones.size(), c.phones.size());
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < c.phones.size(); ++i) {
        EXPECT_EQ(plan.phones[i].phone, c.phones[i].first) << i;
        // Comparing names makes a failure show readable roles.
        EXPECT_EQ(phoneme::mora_plan::debug_name(plan.phones[i].role),
                  phoneme::mora_plan::debug_name(c.phones[i].second))
            << i;
        EXPECT_EQ(plan.phones[i].weight, 1.0) << i;
        texts.push_back(c.phones[i].first);
    }
    EXPECT_EQ(plan.from_override, c.from_override);
    EXPECT_EQ(plan.errors, c.errors);

    const DisplayPhones phones = display_phones_for_note(note, events);
    EXPECT_EQ(phones.phones, texts);
    EXPECT_EQ(phones.from_override, c.from_override);
    EXPECT_EQ(phones.errors, c.errors);
}

// The pau event also has owner n1 but is a gap, so note 1 does not show it. For note 2 the
// override k a replaces its own s. A failed override still counts as the source: xyz and a lone
// comma give no phones and an error, and the events are not used in their place.
INSTANTIATE_TEST_SUITE_P(
    display_plan, DisplayPlanForNote,
    ::testing::Values(
        DisplayCase{"events_of_the_note",
                    1,
                    std::nullopt,
                    true,
                    {{"k", R::Pre}, {"a", R::Anchor}, {"N", R::Tail}, {"br", R::Breath}},
                    false,
                    {}},
        DisplayCase{"blank_override_shows_the_events",
                    1,
                    "  ",
                    true,
                    {{"k", R::Pre}, {"a", R::Anchor}, {"N", R::Tail}, {"br", R::Breath}},
                    false,
                    {}},
        DisplayCase{"override", 2, " k a ", true, {{"k", R::Pre}, {"a", R::Anchor}}, true, {}},
        DisplayCase{"override_without_events", 2, "N", false, {{"N", R::Tail}}, true, {}},
        DisplayCase{"unsupported_override", 1, "xyz", true, {}, true, {"unsupported phones: xyz"}},
        DisplayCase{"separators_only_override", 1, ",", true, {}, true, {"empty phoneme override"}},
        DisplayCase{"no_events", 1, std::nullopt, false, {}, false, {}},
        DisplayCase{"note_without_events", 3, std::nullopt, true, {}, false, {}}));

TEST(display_plan_events, CarriesGhostAndVacuum) {
    std::vector<PhoneEvent> events{event("a", "n7", PhoneRole::Anchor)};
    events[0].ghost = true;
    events[0].vacuum = true;
    const auto plan = plan_from_engine_events(score::NoteId{7}, events);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_TRUE(plan[0].ghost);
    EXPECT_TRUE(plan[0].vacuum);
    // Note 70 must not pick up the event of n7: the whole id is compared, not a shared prefix.
    EXPECT_TRUE(plan_from_engine_events(score::NoteId{70}, events).empty());
}

}  // namespace
}  // namespace velmora::sinsy

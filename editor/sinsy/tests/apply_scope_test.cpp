/*
 * Checks which notes and phone boundaries an edit on one focused note spreads to. Tables of named
 * cases are turned into scores by document() and sequence(), passed to the functions under test,
 * and the returned targets are compared in order with the expected ones. Note cases vary lyrics,
 * neighbours, durations and list order; phone cases share one fixed event list and vary the focus
 * and the options. When there is nothing to match against, the focused note or boundary is still
 * expected back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/sinsy/apply_scope.hpp"

namespace velmora::sinsy::apply_scope {
namespace {

// An owner text names a note only when n is followed by at most one plus sign and then digits up
// to the end. Leading zeros are fine; a minus, a second sign, a space or a trailing letter rejects
// the whole text. The largest 64-bit value is read, and one more gives nothing instead of wrapping
// to 0.
TEST(apply_scope_note_id, ReadsOwnerTexts) {
    struct Case {
        std::string_view owner;
        std::optional<std::uint64_t> id;
    };
    const Case cases[] = {
        {"n42", 42},
        {"n+42", 42},
        {"n042", 42},
        {"n0", 0},
        {"n18446744073709551615", 18'446'744'073'709'551'615u},
        {"n", std::nullopt},
        {"n+", std::nullopt},
        {"n-", std::nullopt},
        {"n-42", std::nullopt},
        {"n++42", std::nullopt},
        {"n+-42", std::nullopt},
        {"x42", std::nullopt},
        {"N42", std::nullopt},
        {"n4a", std::nullopt},
        {"n 42", std::nullopt},
        {"n42 ", std::nullopt},
        {"n18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"trail-pau", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<score::NoteId> got = parse_note_id(c.owner);
        // Stops the test on a mismatch, since *c.id below may be read only when both sides hold a
        // value.
        ASSERT_EQ(got.has_value(), c.id.has_value()) << c.owner;
        if (got) {
            EXPECT_EQ(got->value, *c.id) << c.owner;
        }
    }
}

}  // namespace
}  // namespace velmora::sinsy::apply_scope

namespace velmora::sinsy::apply_scope {
namespace {

struct N {
    std::uint64_t id;
    std::optional<std::string> lyric;
    std::uint32_t start;
    std::uint32_t end = 0;  // 0: start + 480
    std::uint8_t channel = 0;
};

// Keeps the notes in the order listed, repeated ids included, because several cases depend on a
// list that is out of time order.
score::ScoreDocument document(const std::vector<N>& notes) {
    score::ScoreDocument doc;
    for (const N& n : notes) {
        score::Note note;
        note.id = score::NoteId{n.id};
        note.lyric = n.lyric;
        note.start_tick = n.start;
        // An end below the start passes through unchanged: {1, "la", 500, 100} really ends at 100.
        note.end_tick = n.end == 0 ? n.start + 480 : n.end;
        note.channel = score::MidiChannel{n.channel};
        doc.notes.push_back(std::move(note));
    }
    return doc;
}

// Notes every 480 ticks on channel 0, ids 1, 2, … in order.
std::vector<N> sequence(std::initializer_list<std::optional<std::string>> lyrics) {
    std::vector<N> notes;
    std::uint64_t id = 1;
    for (const auto& lyric : lyrics) {
        // Id 3 starts at (3 - 1) * 480 = 960 and, with end left at 0, ends at 1440, so neighbours
        // touch and all last equally long.
        notes.push_back({id, lyric, static_cast<std::uint32_t>((id - 1) * 480)});
        ++id;
    }
    return notes;
}

// With Same alone only the trimmed lyric decides; each of the next three adds one further
// condition.
constexpr ApplyOptions kSame{.scope = ApplyScope::Same};
constexpr ApplyOptions kLeft{.scope = ApplyScope::Same, .left_phrase = true};
constexpr ApplyOptions kRight{.scope = ApplyScope::Same, .right_phrase = true};
constexpr ApplyOptions kDuration{.scope = ApplyScope::Same, .duration = true};

struct NoteTargetCase {
    const char* name;
    std::vector<N> notes;
    std::uint64_t focused;
    ApplyOptions options;
    // Expected ids in the order the function must return them, which is time order and not list
    // order.
    std::vector<std::uint64_t> targets;
};

// GoogleTest finds this through the argument's namespace and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const NoteTargetCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteApplyTargets : public ::testing::TestWithParam<NoteTargetCase> {};

TEST_P(NoteApplyTargets, ChoosesTheNotes) {
    const NoteTargetCase& c = GetParam();
    std::vector<std::uint64_t> got;
    for (const score::NoteId id :
         note_apply_targets(document(c.notes), score::NoteId{c.focused}, c.options)) {
        got.push_back(id.value);
    }
    EXPECT_EQ(got, c.targets);
}

// In left_phrase the focused note 2 follows na; note 6 does too, but note 4 follows mi and drops
// out. The edge of a channel counts as a neighbour without a lyric, equal to a missing or blank
// one but not to na. A blank or missing lyric on the focused note matches no other note, and an
// unknown focused id comes back as it is. In equal_starts_ordered_by_id the order is 3, 5, 7, 2,
// 9, so note 7 follows na while note 9 follows mi.
INSTANTIATE_TEST_SUITE_P(
    apply_scope, NoteApplyTargets,
    ::testing::Values(
        NoteTargetCase{"focused_ignores_the_flags",
                       sequence({"la", "na", "la", "la"}),
                       3,
                       {.scope = ApplyScope::Focused,
                        .left_phrase = true,
                        .right_phrase = true,
                        .duration = true},
                       {3}},
        // Listed out of time order, with a la on another channel.
        NoteTargetCase{
            "same_lyric_in_channel_order",
            {{4, "la", 1440}, {2, "na", 480}, {1, "la", 0}, {9, "la", 0, 0, 1}, {3, "la", 960}},
            3,
            kSame,
            {1, 3, 4}},
        NoteTargetCase{"lyrics_compared_trimmed",
                       sequence({"la", " la\u3000", "na", "\tla", " l", "l ", "la la"}),
                       1,
                       kSame,
                       {1, 2, 4}},
        NoteTargetCase{"phrase_neighbours_compared_trimmed",
                       sequence({"na", "la", "mi", " na\t", "la", "mi ", "n", "la", "mi"}),
                       2,
                       {.scope = ApplyScope::Same, .left_phrase = true, .right_phrase = true},
                       {2, 5}},
        NoteTargetCase{"blank_focused_lyric", sequence({"  ", "  ", "la"}), 1, kSame, {1}},
        NoteTargetCase{
            "missing_focused_lyric", sequence({std::nullopt, std::nullopt, "la"}), 1, kSame, {1}},
        NoteTargetCase{"focused_id_names_no_note", sequence({"la", "la"}), 42, kSame, {42}},
        NoteTargetCase{
            "left_phrase", sequence({"na", "la", "mi", "la", "na", "la"}), 2, kLeft, {2, 6}},
        NoteTargetCase{
            "left_phrase_at_the_channel_start", sequence({"la", "na", "la"}), 1, kLeft, {1}},
        NoteTargetCase{"channel_start_is_no_na", sequence({"la", "na", "la"}), 3, kLeft, {3}},
        NoteTargetCase{"channel_start_matches_a_note_without_lyric",
                       sequence({"la", std::nullopt, "la", "  ", "la"}),
                       3,
                       kLeft,
                       {1, 3, 5}},
        NoteTargetCase{"right_phrase",
                       sequence({"la", "na", "la", "mi", "la", "na", "la"}),
                       1,
                       kRight,
                       {1, 5}},
        NoteTargetCase{"right_phrase_at_the_channel_end",
                       sequence({"la", "na", "la", "mi", "la"}),
                       5,
                       kRight,
                       {5}},
        NoteTargetCase{"duration",
                       {{1, "la", 0, 480}, {2, "la", 480, 720}, {3, "la", 720, 1200}},
                       1,
                       kDuration,
                       {1, 3}},
        // Both last 0 ticks, not a wrapped length.
        NoteTargetCase{"end_before_start_lasts_0",
                       {{1, "la", 500, 100}, {2, "la", 600, 600}, {3, "la", 700, 710}},
                       1,
                       kDuration,
                       {1, 2}},
        // Notes 3 and 5 share a start: id order puts 5 just before 7.
        NoteTargetCase{
            "equal_starts_ordered_by_id",
            {{5, "na", 0}, {3, "mi", 0}, {7, "la", 480}, {2, "mi", 960}, {9, "la", 1440}},
            9,
            kLeft,
            {9}},
        // The focused note is the first with id 4 (at 960), not the one at 0.
        NoteTargetCase{
            "focused_note_found_by_identity",
            {{4, "la", 960}, {1, "na", 480}, {4, "la", 0}, {2, "na", 1440}, {6, "la", 1920}},
            4,
            kLeft,
            {4, 6}}));

// ---- phone targets ------------------------------------------------------------

PhoneEvent event(std::string owner, std::string phone, std::uint64_t segment,
                 language::PhoneRole role) {
    PhoneEvent e;
    e.owner_id = std::move(owner);
    e.phone = std::move(phone);
    e.source_index = segment;
    e.role = role;
    return e;
}

struct PhoneTargetCase {
    const char* name;
    bool with_events;
    std::uint64_t note;
    std::uint64_t segment;
    ApplyOptions options;
    std::vector<PhoneTarget> targets;
};

void PrintTo(const PhoneTargetCase& c, std::ostream* os) {
    *os << c.name;
}

class PhoneApplyTargets : public ::testing::TestWithParam<PhoneTargetCase> {};

TEST_P(PhoneApplyTargets, ChoosesTheBoundaries) {
    using language::PhoneRole;
    const PhoneTargetCase& c = GetParam();
    // Notes 1, 3, 4, 5 and 6 sing la, note 2 na.
    const score::ScoreDocument doc = document(sequence({"la", "na", "la", "la", "la", "la"}));
    // Segment 0 of note 1 holds both k and a, and the first of them is the one compared. Were it
    // a, notes 4 and 5 would match as well, as both have a as Anchor there. Note 2 has the same
    // phones as note 1 and is ruled out by its lyric alone. The owner g1 names no note.
    const std::vector<PhoneEvent> events{
        event("n1", "k", 0, PhoneRole::Pre),    event("n1", "a", 0, PhoneRole::Anchor),
        event("n2", "k", 0, PhoneRole::Pre),    event("n2", "a", 0, PhoneRole::Anchor),
        event("n3", "k", 0, PhoneRole::Pre),    event("n3", "a", 0, PhoneRole::Anchor),
        event("n3", "k", 1, PhoneRole::Pre),    event("n4", "g", 0, PhoneRole::Pre),
        event("n4", "a", 0, PhoneRole::Anchor), event("n5", "k", 0, PhoneRole::Tail),
        event("n5", "a", 0, PhoneRole::Anchor), event("n+6", "k", 0, PhoneRole::Pre),
        event("g1", "k", 0, PhoneRole::Pre),
    };
    const std::span<const PhoneEvent> given =
        c.with_events ? std::span<const PhoneEvent>(events) : std::span<const PhoneEvent>();
    EXPECT_EQ(phone_apply_targets(doc, given, score::NoteId{c.note}, c.segment, c.options),
              c.targets);
}

// Segment 5, an empty event list and note 42 leave no phone to compare with, and each time the
// focused pair is returned unchanged, even though note 42 is not in the score. Empty options
// behave like the Focused scope. Segment 1 exists only on note 3, so nothing else can match there.
INSTANTIATE_TEST_SUITE_P(
    apply_scope, PhoneApplyTargets,
    ::testing::Values(
        // Not note 2 (na), 4 (g) or 5 (role tail); "n+6" is note 6.
        PhoneTargetCase{"same_phone_role_and_segment",
                        true,
                        1,
                        0,
                        kSame,
                        {{score::NoteId{1}, 0}, {score::NoteId{3}, 0}, {score::NoteId{6}, 0}}},
        PhoneTargetCase{"segment_1", true, 3, 1, kSame, {{score::NoteId{3}, 1}}},
        PhoneTargetCase{"focused_scope", true, 1, 0, {}, {{score::NoteId{1}, 0}}},
        PhoneTargetCase{"no_events", false, 1, 0, kSame, {{score::NoteId{1}, 0}}},
        PhoneTargetCase{"no_focused_phone", true, 1, 5, kSame, {{score::NoteId{1}, 5}}},
        PhoneTargetCase{"note_without_events", true, 42, 0, kSame, {{score::NoteId{42}, 0}}}));

// The labels are matched letter for letter, so changing a wording means changing it here too.
TEST(apply_scope_labels, ScopesAndOptions) {
    EXPECT_EQ(label(ApplyScope::Focused), "Focused");
    EXPECT_EQ(label(ApplyScope::Same), "Same");
}

}  // namespace
}  // namespace velmora::sinsy::apply_scope

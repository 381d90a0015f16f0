/*
 * Tests the validation of a phone plan, an engine score and the two together by breaking good
 * records in known ways and comparing the display text of the error that comes back. The
 * table-driven part loads fresh fixtures for a case, lets the case alter them, runs the chosen
 * check and confirms that checking changed neither record. Cases with two faults at once pin which
 * fault is reported first, so reordering the checks can fail tests even when each check still
 * works. Separate tests cover error texts, the phoneme set, context groups and the lifetime of an
 * error's strings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "support.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/score.hpp"
#include "velmora/language/validation.hpp"

namespace velmora::language {
namespace {

using testing::fixture_plan;
using testing::fixture_score;

// ---- display texts -----------------------------------------------------------

TEST(LanguageValidationErrors, EveryVariantHasItsFixedText) {
    using E = ValidationError;
    // Entries stand in the order of the alternatives in ValidationError::Kind, because the loop
    // compares each variant index with the entry's position. A new alternative needs its entry at
    // the matching place, or the entries after it no longer line up.
    const std::pair<ValidationError, const char*> cases[] = {
        {E::IncompatibleLanguageSchema{}, "incompatible language schema"},
        {E::EmptyEngineScore{}, "engine score is empty"},
        {E::DuplicateEngineRow{"r`1"}, "duplicate engine row `r`1`"},
        {E::DuplicatePlannedPhone{""}, "duplicate planned phone ``"},
        {E::InvalidPlannedPhone{0}, "invalid planned phone 0"},
        {E::UnorderedPlannedPhones{18446744073709551615u},
         "planned phones are not ordered at 18446744073709551615"},
        {E::InvalidSourceNoteIds{"p3", 3},
         "planned phone `p3` has empty or duplicate source note IDs at 3"},
        {E::PlannedPhoneIdMismatch{"a", "b"}, "planned phone ID mismatch: expected `a`, got `b`"},
        {E::InvalidEngineRow{12}, "invalid engine row 12"},
        {E::DiscontinuousEngineRows{1}, "engine rows are not continuous at 1"},
        {E::UnsupportedEnginePhoneme{"a "}, "unsupported engine phoneme `a `"},
        {E::InvalidSourceSegmentSequence{2}, "invalid source segment sequence at row 2"},
        {E::PlanProvenanceMismatch{},
         "engine score provenance or track does not match its phone plan"},
        {E::SourcePhoneMismatch{4}, "engine row 4 does not match its source phone"},
        {E::UnknownSourcePhone{"zz"}, "engine row references unknown source phone `zz`"},
        {E::OmittedPlannedPhones{}, "engine score omitted one or more planned phones"},
        {E::ContextGroupSize{'E', 60, 61}, "context group E expected 60 values, got 61"},
        {E::InvalidPitchInfluencePolicy{}, "invalid pitch influence policy"},
    };
    std::size_t index = 0;
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.kind().index(), index++) << text;
        EXPECT_EQ(error.display(), text);
        EXPECT_EQ(fmt::format("<{}>", error), std::string("<") + text + ">");
    }
    // Ties the table to the variant: an alternative added at the end without an entry here leaves
    // index one short of the variant size.
    EXPECT_EQ(index, std::variant_size_v<ValidationError::Kind>);
}

TEST(LanguageValidationErrors, PhonemeSetIsExactBytes) {
    for (const char* member : {"a", "N", "n", "pau", "sil", "br", "cl", "z"}) {
        EXPECT_TRUE(is_engine_phoneme(member)) << member;
    }
    // Near misses of real members: changed case, a blank before or after, a trailing newline, a
    // doubled letter. They would pass if the lookup trimmed, folded case or matched only a prefix.
    for (const char* other : {"A", "Sil", "a ", " a", "", "pau\n", "nn", "x"}) {
        EXPECT_FALSE(is_engine_phoneme(other)) << other;
    }
    // The explicit length 2 keeps the NUL byte in the view. Built from the bare literal, the view
    // would end at the NUL and test plain "a", which is a member.
    EXPECT_FALSE(is_engine_phoneme(std::string_view("a\0", 2)));
}

// ---- plan and score checks -----------------------------------------------------

enum class Check { Plan, Score, Against };

// One row of the table: a change to the fixtures, the check to run on them and the full text it
// must report. Since only the first error comes back, a case with two faults states which of them
// wins.
struct ValidationCase {
    const char* name;
    Check check;
    // Receives both records, so a single case can break the plan and the score together. The
    // changes index phones and rows directly, so they rely on the fixtures keeping at least four
    // phones and five rows.
    std::function<void(PhonePlan&, EngineScore&)> mutate;
    const char* expected;  // the display text, or "" for success
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct. It has to stay in the namespace of ValidationCase for
// that.
void PrintTo(const ValidationCase& c, std::ostream* os) {
    *os << c.name;
}

// NaN compares false with everything, so a test such as weight <= 0 would let it through. The NaN
// and infinity cases hold the weight and velocity checks to finite numbers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Phones of the fixture: p0 "k", p1 "a", p2 "N" (note n1), p3 "pau" (gap g1).
// Rows: r0 p0, r1 and r2 p1 (segments 0 and 1), r3 p2, r4 p3.
const ValidationCase validation_cases[] = {
    {"fixture plan", Check::Plan, [](PhonePlan&, EngineScore&) {}, ""},
    {"fixture score", Check::Score, [](PhonePlan&, EngineScore&) {}, ""},
    {"fixture score against its plan", Check::Against, [](PhonePlan&, EngineScore&) {}, ""},

    // Plan tags and emptiness.
    {"plan protocol with a trailing blank", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.protocol += " "; }, "incompatible language schema"},
    {"plan track schema in upper case", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.track_schema = "VELMORA.TRACK/V2"; },
     "incompatible language schema"},
    {"plan with empty track id", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.track_id.clear(); }, "engine score is empty"},
    {"plan without phones", Check::Plan, [](PhonePlan& p, EngineScore&) { p.phones.clear(); },
     "engine score is empty"},
    {"plan without phones and with a wrong tag", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         // Both the phone list and a tag are broken, and the tag is what gets reported: schema
         // tags are judged before emptiness.
         p.phones.clear();
         p.track_schema.clear();
     },
     "incompatible language schema"},

    // Phone ids.
    {"phones 0 and 1 share an id, phone 1 also weighs 0", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         // Phone 1 has two faults, a repeated id and a zero weight. The expected text shows that
         // the id is checked before the phone's other fields.
         p.phones[0].id = "x";
         p.phones[1].id = "x";
         p.phones[1].weight = 0.0;
     },
     "duplicate planned phone `x`"},
    {"a single empty id", Check::Plan, [](PhonePlan& p, EngineScore&) { p.phones[2].id.clear(); },
     ""},
    {"two empty ids", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         // An empty id counts as an ordinary value for uniqueness: the case above passes with one,
         // while two collide and the message shows an empty pair of backticks.
         p.phones[1].id.clear();
         p.phones[3].id.clear();
     },
     "duplicate planned phone ``"},

    // Phone fields.
    {"phone 0 weighs 0", Check::Plan, [](PhonePlan& p, EngineScore&) { p.phones[0].weight = 0.0; },
     "invalid planned phone 0"},
    {"phone 0 weighs -0.0", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[0].weight = -0.0; }, "invalid planned phone 0"},
    {"phone 2 weighs -1", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[2].weight = -1.0; }, "invalid planned phone 2"},
    {"phone 2 weighs inf", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[2].weight = kInf; }, "invalid planned phone 2"},
    {"phone 2 weighs NaN", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[2].weight = kNaN; }, "invalid planned phone 2"},
    {"phone 0 with velocity NaN", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[0].velocity = kNaN; }, "invalid planned phone 0"},
    {"phone 1 with velocity -inf", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[1].velocity = -kInf; }, "invalid planned phone 1"},
    {"velocities absent, 0 and negative", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         // Velocity is optional and needs only to be finite, so absent, 0 and -3.5 all pass.
         // Weight is stricter and must also be above zero.
         p.phones[1].velocity.reset();
         p.phones[2].velocity = 0.0;
         p.phones[3].velocity = -3.5;
     },
     ""},
    {"phone 1 without owner", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[1].owner_id.clear(); }, "invalid planned phone 1"},
    {"phone 3 starting at its end", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[3].end_100ns = p.phones[3].start_100ns; },
     "invalid planned phone 3"},
    {"phone 3 ending before its start", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[3].end_100ns = -1; }, "invalid planned phone 3"},
    {"source index 2 of count 2", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         // Source indexes count from zero, so a count of 2 allows 0 and 1, and index 2 is the
         // first one out of range.
         p.phones[2].source_index = 2;
         p.phones[2].source_count = 2;
     },
     "invalid planned phone 2"},
    {"source count 0", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         // With a count of 0 no index fits, not even 0, so a phone needs a source count of at
         // least 1.
         p.phones[0].source_index = 0;
         p.phones[0].source_count = 0;
     },
     "invalid planned phone 0"},
    {"source index 4294967295", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[0].source_index = 4294967295u; },
     "invalid planned phone 0"},
    {"owner empty and source note id repeated", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         // The missing owner is reported rather than the repeated note id, so the general phone
         // fields come before the source note list.
         p.phones[1].owner_id.clear();
         p.phones[1].source_note_ids = {"n1", "n1"};
     },
     "invalid planned phone 1"},

    // Source note ids.
    {"no source note ids", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[0].source_note_ids.clear(); }, ""},
    {"phone 3 repeats a source note id", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         // The message names the phone twice, by its id `p3` and by its position 3 in the plan. An
         // empty list is accepted, as the case above shows; only repeated or empty entries are
         // refused.
         p.phones[3].source_note_ids = {"n1", "n1"};
     },
     "planned phone `p3` has empty or duplicate source note IDs at 3"},
    {"phone 3 with an empty source note id", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         p.phones[3].source_note_ids = {"n1", ""};
     },
     "planned phone `p3` has empty or duplicate source note IDs at 3"},
    {"a long list repeating its first id last", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         // The equal entries sit at positions 0 and 10, the far ends of the list, so comparing
         // neighbours alone would miss the repeat.
         p.phones[1].source_note_ids = {"n0", "n1", "n2", "n3", "n4", "n5",
                                        "n6", "n7", "n8", "n9", "n0"};
     },
     "planned phone `p1` has empty or duplicate source note IDs at 1"},
    {"a long list of distinct ids", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         // Same length as the list above but without a repeat, which shows that the failure there
         // comes from the duplicate and not from the number of entries.
         p.phones[1].source_note_ids = {"n0", "n1", "n2", "n3", "n4", "n5",
                                        "n6", "n7", "n8", "n9", "n10"};
     },
     ""},
    {"source note ids differing only in case", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         // Ids are compared exactly, so "n1" and "N1" are two different notes.
         p.phones[0].source_note_ids = {"n1", "N1"};
     },
     ""},

    // Order and phonemes.
    {"phones 0 and 1 starting together", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[1].start_100ns = p.phones[0].start_100ns; },
     "planned phones are not ordered at 1"},
    {"phone 3 starting before phone 2", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[3].start_100ns = 2999999; },
     "planned phones are not ordered at 3"},
    {"overlapping phones", Check::Plan,
     [](PhonePlan& p, EngineScore&) { p.phones[0].end_100ns = 5000000; }, ""},
    {"phone A", Check::Plan, [](PhonePlan& p, EngineScore&) { p.phones[1].phone = "A"; },
     "unsupported engine phoneme `A`"},
    {"phone Sil", Check::Plan, [](PhonePlan& p, EngineScore&) { p.phones[3].phone = "Sil"; },
     "unsupported engine phoneme `Sil`"},
    {"phone 'a '", Check::Plan, [](PhonePlan& p, EngineScore&) { p.phones[1].phone = "a "; },
     "unsupported engine phoneme `a `"},
    {"phones sil, n and br", Check::Plan,
     [](PhonePlan& p, EngineScore&) {
         // Any member of the phoneme set passes in any of these places: the plan check does not
         // tie a phoneme to the phone's role, so even the anchor p1 may hold "n".
         p.phones[0].phone = "sil";
         p.phones[1].phone = "n";
         p.phones[2].phone = "br";
     },
     ""},

    // Score tags, rows and ids.
    {"score kind of another engine", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.kind = "vudazide_sinsy_v2"; },
     "incompatible language schema"},
    {"score protocol with a trailing blank", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.protocol += " "; }, "incompatible language schema"},
    {"score without rows", Check::Score, [](PhonePlan&, EngineScore& s) { s.rows.clear(); },
     "engine score is empty"},
    {"score with empty track id", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.track_id.clear(); }, ""},
    {"row 1 repeats row id r0 and has no source", Check::Score,
     [](PhonePlan&, EngineScore& s) {
         // The row's repeated id is reported before its missing source phone, the same precedence
         // that plan phones have.
         s.rows[1].row_id = "r0";
         s.rows[1].source_phone_id.clear();
     },
     "duplicate engine row `r0`"},
    {"a single empty row id", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.rows[3].row_id.clear(); }, ""},
    {"row 3 without source phone", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.rows[3].source_phone_id.clear(); }, "invalid engine row 3"},
    {"row 4 ending at its start", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.rows[4].end_100ns = s.rows[4].start_100ns; },
     "invalid engine row 4"},

    // Continuity and segments.
    {"row 1 starting one unit after row 0 ends", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.rows[1].start_100ns += 1; },
     "engine rows are not continuous at 1"},
    {"row 0 starting at a negative time", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.rows[0].start_100ns = -9223372036854775807 - 1; }, ""},
    {"row 2 phoneme A", Check::Score, [](PhonePlan&, EngineScore& s) { s.rows[2].phoneme = "A"; },
     "unsupported engine phoneme `A`"},
    {"rows X, Y, X with segments 0, 0, 1", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.rows[2].source_phone_id = "p0"; }, ""},
    {"rows X, Y, X with segments 0, 0, 0", Check::Score,
     [](PhonePlan&, EngineScore& s) {
         // Segments are counted per source phone across the whole score, not per run of adjacent
         // rows. Row 2 becomes the second row of p0, after row 0, so it must carry segment 1; the
         // case above keeps that 1 and passes, while 0 fails.
         s.rows[2].source_phone_id = "p0";
         s.rows[2].segment_index = 0;
     },
     "invalid source segment sequence at row 2"},
    {"a first segment numbered 1", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.rows[4].segment_index = 1; },
     "invalid source segment sequence at row 4"},

    // Context groups.
    {"row 0 with 15 p values", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.rows[0].contexts.p.pop_back(); },
     "context group P expected 16 values, got 15"},
    {"row 0 with 61 e values, earlier groups right", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.rows[0].contexts.e.push_back("e61"); },
     "context group E expected 60 values, got 61"},
    {"row 3 with empty a and 4 j values", Check::Score,
     [](PhonePlan&, EngineScore& s) {
         // Group j is broken first here, yet A is reported: the order of the groups in the record
         // decides, not the order of the changes.
         s.rows[3].contexts.j.push_back("j4");
         s.rows[3].contexts.a.clear();
     },
     "context group A expected 5 values, got 0"},
    {"row 4 with 4 j values", Check::Score,
     [](PhonePlan&, EngineScore& s) { s.rows[4].contexts.j.push_back("j4"); },
     "context group J expected 3 values, got 4"},
    {"row 1 with empty e texts", Check::Score,
     [](PhonePlan&, EngineScore& s) {
         // Only the number of texts in a group is checked, so 60 empty strings still pass. The
         // loop variable is a reference because clearing copies would leave the row unchanged.
         for (std::string& v : s.rows[1].contexts.e) {
             v.clear();
         }
     },
     ""},

    // Against the plan.
    {"score with empty track id against its plan", Check::Against,
     [](PhonePlan&, EngineScore& s) { s.track_id.clear(); },
     "engine score provenance or track does not match its phone plan"},
    {"score route in another order", Check::Against,
     [](PhonePlan&, EngineScore& s) {
         // The route is compared as an ordered list, so the sequence of its entries matters as
         // well as their presence.
         s.provenance.route = {"en", "vi"};
     },
     "engine score provenance or track does not match its phone plan"},
    {"score bundle hash differs", Check::Against,
     [](PhonePlan&, EngineScore& s) { s.provenance.bundle_hash += "0"; },
     "engine score provenance or track does not match its phone plan"},
    {"invalid score disagreeing with its plan", Check::Against,
     [](PhonePlan&, EngineScore& s) {
         // The score is broken in itself and also disagrees with the plan about the track. Its own
         // fault must come first, so the comparison starts only after the score's own checks have
         // passed.
         s.track_id = "voice-2";
         s.rows[2].start_100ns += 1;
     },
     "engine rows are not continuous at 2"},
    {"valid score, invalid plan", Check::Against,
     [](PhonePlan& p, EngineScore& s) {
         // The plan is validated too before anything is compared: its zero weight is reported
         // although the track ids also differ.
         p.phones[0].weight = 0.0;
         s.track_id = "voice-2";
     },
     "invalid planned phone 0"},
    {"a plan phone no row names", Check::Against,
     [](PhonePlan& p, EngineScore&) {
         // Copies p3 but gives it a new id and a later, non-empty time span. The plan therefore
         // stays valid on its own, and the phone without a row is the only fault left.
         PlannedPhone extra = p.phones[3];
         extra.id = "p4";
         extra.start_100ns = 6000000;
         extra.end_100ns = 7000000;
         p.phones.push_back(extra);
     },
     "engine score omitted one or more planned phones"},
    {"row 0 names an unknown phone, row 3 mismatches", Check::Against,
     [](PhonePlan&, EngineScore& s) {
         // Three faults meet here: an unknown phone in row 0, a mismatch in row 3, and p0 losing
         // its only row. Row faults are reported in row order, and omitted phones only after them.
         s.rows[0].source_phone_id = "zz";
         s.rows[3].phoneme = "a";
     },
     "engine row references unknown source phone `zz`"},
    {"row 3 sings another phoneme than its phone", Check::Against,
     [](PhonePlan&, EngineScore& s) { s.rows[3].phoneme = "n"; },
     "engine row 3 does not match its source phone"},
    {"the gap's row also carrying a note id", Check::Against,
     [](PhonePlan&, EngineScore& s) { s.rows[4].note_id = "g1"; },
     "engine row 4 does not match its source phone"},
    {"the gap's row without gap id", Check::Against,
     [](PhonePlan&, EngineScore& s) { s.rows[4].gap_id.reset(); },
     "engine row 4 does not match its source phone"},
    {"the gap's row naming it as a note", Check::Against,
     [](PhonePlan&, EngineScore& s) {
         // The id text "g1" is still right but now sits in the note field. Whether the owner is a
         // note or a gap has to match, not just the id.
         s.rows[4].gap_id.reset();
         s.rows[4].note_id = "g1";
     },
     "engine row 4 does not match its source phone"},
    {"a note row also carrying a gap id", Check::Against,
     [](PhonePlan&, EngineScore& s) { s.rows[2].gap_id = "n1"; },
     "engine row 2 does not match its source phone"},
    {"a note row naming another note", Check::Against,
     [](PhonePlan&, EngineScore& s) { s.rows[1].note_id = "n2"; },
     "engine row 1 does not match its source phone"},
    {"rows out of the plan's order", Check::Against,
     [](PhonePlan&, EngineScore& s) {
         // r3 (p2) first, then r0 (p0), keeping the times continuous.
         std::swap(s.rows[0], s.rows[3]);
         // Swapping rows breaks the continuity of their times, so they are laid end to end again
         // from 0. With lengths 3 and 2, for example, the first two rows become 0 to 3 and 3 to 5.
         std::int64_t t = 0;
         for (EngineRow& row : s.rows) {
             // The length has to be read before start_100ns is overwritten, since it depends on
             // the old start.
             const std::int64_t length = row.end_100ns - row.start_100ns;
             row.start_100ns = t;
             // The assignment groups from the right: t advances first and the new value becomes
             // this row's end, which the next pass uses as its start.
             row.end_100ns = t += length;
         }
     },
     ""},
};

class LanguageValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(LanguageValidation, ReportsTheFirstFault) {
    const ValidationCase& c = GetParam();
    PhonePlan plan = fixture_plan();
    EngineScore score = fixture_score();
    c.mutate(plan, score);
    // The snapshots are taken after the case's change and before the check, so a difference found
    // later can come only from the validation itself.
    const PhonePlan plan_before = plan;
    const EngineScore score_before = score;
    ValidationResult result;
    switch (c.check) {
        case Check::Plan:
            result = plan.validate();
            break;
        case Check::Score:
            result = score.validate();
            break;
        case Check::Against:
            result = score.validate_against(plan);
            break;
    }
    // Success is turned into an empty string so that passing and failing cases share one
    // comparison, and an unexpected error shows its text in the test output.
    EXPECT_EQ(result ? std::string() : result.error().display(), c.expected);
    // Nothing changed (compared as text: a NaN never equals itself).
    EXPECT_EQ(to_compact_json(plan), to_compact_json(plan_before));
    EXPECT_EQ(to_compact_json(score), to_compact_json(score_before));
}

// Without this line the parameterised test has no cases to run. ValuesIn makes one test from each
// table entry, so a case added to the table needs no other registration.
INSTANTIATE_TEST_SUITE_P(Cases, LanguageValidation, ::testing::ValuesIn(validation_cases));

TEST(LanguageValidationGroups, NamesTheFirstGroupOffInRecordOrder) {
    ContextGroups groups = fixture_score().rows[0].contexts;
    EXPECT_TRUE(groups.validate());
    // The later group j is emptied before the earlier group d is enlarged, so the result shows
    // that groups are checked in record order. Growing d to 10 adds one empty text to its nine.
    groups.j.clear();
    groups.d.resize(10);
    const ValidationResult result = groups.validate();
    ASSERT_FALSE(result);
    const auto* size = result.error().get_if<ValidationError::ContextGroupSize>();
    // Stops the test if the error holds another alternative, because the next line dereferences
    // the pointer.
    ASSERT_NE(size, nullptr);
    // The fields are the group letter, the expected count and the actual count. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(*size, (ValidationError::ContextGroupSize{'D', 9, 10}));
    EXPECT_TRUE(testing::groups_of(0).validate().error().is<ValidationError::ContextGroupSize>());
}

// An error must own its strings. If it held a view into the score, the text would dangle once the
// inner block ends and the record is destroyed.
TEST(LanguageValidationGroups, FailuresOutliveTheirRecords) {
    ValidationResult result;
    {
        EngineScore score = fixture_score();
        // Sixty-four characters exceed the inline buffer of the common std::string
        // implementations, so the phoneme sits in heap memory that is released together with the
        // score.
        score.rows[2].phoneme = std::string(64, 'q');
        result = score.validate();
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "unsupported engine phoneme `" + std::string(64, 'q') + "`");
}

}  // namespace
}  // namespace velmora::language

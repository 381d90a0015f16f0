/*
 * Checks the round trip between a note's pitch expression and the few values of the inspector's
 * pitch block. pitch_block_values reads the offsets at both note ends and the vibrato, and
 * write_pitch_block stores edited values back. The stored form has just two curve points, so any
 * write drops the shape between the ends. stored_pitch_expression also cleans non-finite and
 * oversized input before it can reach a document.
 */
#include "velmora/inspector/pitch_block.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velmora::inspector {
namespace {

using score::PitchPoint;

// The curve is flat outside its points, so the point at 0.25 gives the start value -40 and the one
// at 0.75 the end value 20. Switching vibrato on writes these as points at 0 and 1, and the
// original positions are gone.
TEST(PitchBlock, VibratoOnFlattensTheCurveBetweenItsEndValues) {
    score::ScoreDocument doc;
    const score::NoteId id = *doc.add_note(0, 480, 60);
    // Points only inside the note: flat beyond them.
    doc.note(id)->pitch_expression.points = {PitchPoint::make(0.25f, -40.0f),
                                             PitchPoint::make(0.75f, 20.0f)};
    PitchBlockValues v = pitch_block_values(*doc.note(id));
    EXPECT_EQ(v.start_cents, -40.0f);
    EXPECT_EQ(v.end_cents, 20.0f);
    EXPECT_FALSE(v.vibrato_on);
    // A note without vibrato still yields the default settings, so that switching it on has values
    // to store.
    EXPECT_EQ(v.vibrato, (score::VibratoSettings{0.0f, 5.5f, 0.0f, 0.15f}));

    v.vibrato_on = true;  // the click
    EXPECT_TRUE(write_pitch_block(doc, id, v));
    const score::PitchExpression& e = doc.note(id)->pitch_expression;
    EXPECT_EQ(e.points, (std::vector<PitchPoint>{{0.0f, -40.0f}, {1.0f, 20.0f}}));
    EXPECT_EQ(e.vibrato, (score::VibratoSettings{0.0f, 5.5f, 0.0f, 0.15f}));

    // Switching off removes the vibrato altogether instead of storing a zero depth. Writing to a
    // missing note reports no change.
    v.vibrato_on = false;
    EXPECT_TRUE(write_pitch_block(doc, id, v));
    EXPECT_FALSE(doc.note(id)->pitch_expression.vibrato.has_value());
    EXPECT_FALSE(write_pitch_block(doc, score::NoteId{999}, v));
}

// An octave is 1200 cents, so 1500 is stored as 1200 and the infinities end at the nearest limit.
// NaN needs a rule of its own, as clamping by comparison would let it through; it becomes 0.
TEST(PitchBlock, StoredOffsetsAreFiniteAndWithinAnOctave) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float typed;
        float stored;
    };
    const Case cases[] = {
        {1500.0f, 1200.0f}, {nan, 0.0f}, {inf, 1200.0f}, {-inf, -1200.0f}, {-30.5f, -30.5f}};
    for (const Case& c : cases) {
        PitchBlockValues v;
        v.start_cents = c.typed;
        v.end_cents = c.typed;
        const score::PitchExpression e = stored_pitch_expression(v);
        // ASSERT stops here, because the next lines index both points.
        ASSERT_EQ(e.points.size(), 2u);
        EXPECT_EQ(e.points[0].cents, c.stored) << c.typed;
        EXPECT_EQ(e.points[1].cents, c.stored) << c.typed;
        EXPECT_EQ(e, e) << c.typed;  // a NaN would make it unequal to itself
    }
}

TEST(PitchBlock, NonFiniteVibratoValuesTakeTheDefaults) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PitchBlockValues v;
    v.vibrato_on = true;
    v.vibrato = score::VibratoSettings{nan, std::numeric_limits<float>::infinity(), 0.5f, nan};
    const score::PitchExpression e = stored_pitch_expression(v);
    EXPECT_EQ(e.vibrato, (score::VibratoSettings{0.0f, 5.5f, 0.5f, 0.15f}));
}

TEST(PitchBlock, HookTimeTexts) {
    // 3.25 is exact in binary, so this is a true tie, and it goes to the even digit: 3.2 and not
    // 3.3. The hover text has two decimals.
    EXPECT_EQ(hook_time_text(3.25), "3.2ms");
    EXPECT_EQ(hook_time_text(12.0), "12.0ms");
    EXPECT_EQ(hook_time_hover_text(3.256), "Pitch expression hook: 3.26ms");
}

}  // namespace
}  // namespace velmora::inspector

/*
 * Pins the decisions behind the central panel: why the engine is idle, how an arriving plan
 * preview is labelled and followed up, and what a gesture or an edit leaves marked. Four of the
 * functions under test turn their inputs into a returned value. The other two, raise_roll_marks
 * and open_phone_editor, change an object passed to them, so their loops build a new object for
 * each case. Where several inputs hold at once, the expected values fix which one wins.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "velmora/main_window/central_outcome.hpp"
#include "velmora/main_window/central_preview.hpp"
#include "velmora/main_window/engine_idle_reason.hpp"

namespace velmora::main_window {
namespace {

// With phones, a deadline or a running engine preview gives Running, and otherwise the answer is
// NotRequested whatever the messages say. Without phones, a plan in flight or stale gives Running
// before the messages count; after that a language message gives NoLanguagePlan, and the remaining
// cases give NothingToInfer.
TEST(CentralIdleReason, InTheOrderOfItsRules) {
    const std::vector<std::string> none;
    const std::vector<std::string> language{"Language plan: no language plugin for vi"};
    const std::vector<std::string> other{"something else went wrong"};
    // Starts like a language message but with a small l, and must still end as NothingToInfer, so
    // a prefix match that ignored case would fail here.
    const std::vector<std::string> lower{"language plan: lower case"};
    struct Case {
        const char* what;
        EngineIdleInputs in;
        EngineIdleReason want;
    };
    const Case cases[] = {
        {"phones, nothing armed or running", {.has_phones = true}, EngineIdleReason::NotRequested},
        {"phones and a timing deadline",
         {.has_phones = true, .timing_deadline = true},
         EngineIdleReason::Running},
        {"phones and a pitch deadline",
         {.has_phones = true, .pitch_deadline = true},
         EngineIdleReason::Running},
        {"phones, an engine preview out",
         {.has_phones = true, .engine_preview_running = true},
         EngineIdleReason::Running},
        {"phones win over a language message",
         {.has_phones = true, .plan_messages = language},
         EngineIdleReason::NotRequested},
        {"no phones, in flight", {.plan_preview_in_flight = true}, EngineIdleReason::Running},
        {"no phones, asked for",
         {.plan_preview_stale = true, .plan_messages = language},
         EngineIdleReason::Running},
        {"no phones, a language plugin message",
         {.plan_messages = language},
         EngineIdleReason::NoLanguagePlan},
        {"no phones, another message", {.plan_messages = other}, EngineIdleReason::NothingToInfer},
        {"no phones, the words in other case",
         {.plan_messages = lower},
         EngineIdleReason::NothingToInfer},
        {"no phones, no message", {.plan_messages = none}, EngineIdleReason::NothingToInfer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine_idle_reason(c.in), c.want) << c.what;
    }
    // Fixes the numeric values of two enumerators, so reordering the enum or inserting a reason
    // ahead of them fails here even though the table above would still pass.
    EXPECT_EQ(static_cast<int>(EngineIdleReason::NothingToInfer), 1);
    EXPECT_EQ(static_cast<int>(EngineIdleReason::NotRequested), 4);
}

TEST(CentralPreviewIntake, FinishLabelFailureAndEngineRequest) {
    const std::vector<std::string> none;
    const std::vector<std::string> failed{"Language plan: no language plugin"};
    EXPECT_EQ(preview_intake(4, 12, none, false),
              (PreviewIntake{false, "preview gen 4 (12 phones)", true}));
    // No phones together with a message is what makes a failure. The label then names the failure
    // instead of the phone count, and no engine preview is scheduled.
    EXPECT_EQ(preview_intake(4, 0, failed, false),
              (PreviewIntake{true, "preview gen 4 failed — no language plan", false}));
    // An empty plan without a message is no failure, and asks for no engine preview.
    EXPECT_EQ(preview_intake(5, 0, none, false),
              (PreviewIntake{false, "preview gen 5 (0 phones)", false}));
    // An armed capture asks for none either.
    EXPECT_FALSE(preview_intake(4, 12, none, true).schedule_engine);
}

// The result is the larger of the first argument and the second plus one: 3 against 7 gives 8,
// while 9 against 7 stays 9.
TEST(CentralPreviewIntake, TheEngineGenerationNeverFallsBack) {
    EXPECT_EQ(engine_preview_generation(3, 7), 8u);
    EXPECT_EQ(engine_preview_generation(9, 7), 9u);
    EXPECT_EQ(engine_preview_generation(1, 0), 1u);
    // Adding one to the largest unsigned value would wrap to 0 and make the generation go
    // backwards, so the result has to stay at the top.
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(engine_preview_generation(3, top), top);
}

// The gesture rows agree with "first and not second, or third": the second argument cancels the
// first but not the third. For the marks, an end or a change raises all four, except that a change
// with shift and no end leaves the second one down until the drag ends.
TEST(CentralOutcome, GestureAndMarks) {
    EXPECT_FALSE(gesture_running(false, false, false));
    EXPECT_TRUE(gesture_running(true, false, false));
    EXPECT_FALSE(gesture_running(true, true, false));
    EXPECT_TRUE(gesture_running(true, true, true));
    EXPECT_TRUE(gesture_running(false, false, true));

    using app_state::EditFlags;
    struct Case {
        const char* what;
        bool ended, changed, shift;
        EditFlags want;
    };
    const Case cases[] = {
        {"nothing", false, false, false, EditFlags{}},
        {"a gesture ended with no change", true, false, false, {true, true, true, true}},
        {"a boundary drag ended", true, false, true, {true, true, true, true}},
        {"an edit", false, true, false, {true, true, true, true}},
        {"a boundary drag's frame", false, true, true, {true, false, true, true}},
    };
    for (const Case& c : cases) {
        // raise_roll_marks writes into the flags it is given, so a set shared between cases would
        // carry marks from one row into the next.
        EditFlags flags;
        raise_roll_marks(flags, c.ended, c.changed, c.shift);
        EXPECT_EQ(flags, c.want) << c.what;
    }
}

// Builds an event lasting 1,000,000 units of 100 ns, which is 0.1 s, so starts 1,000,000 apart
// give adjoining events.
sinsy::PhoneEvent phone(const char* name, const char* owner, std::int64_t start) {
    sinsy::PhoneEvent e;
    e.phone = name;
    e.owner_id = owner;
    e.start_100ns = start;
    e.end_100ns = start + 1'000'000;
    return e;
}

TEST(CentralOutcome, OpeningThePhoneEditor) {
    score::ScoreDocument doc;
    score::Note a;
    a.id = score::NoteId{1};
    a.start_tick = 0;
    a.end_tick = 480;
    a.midi = 60;
    a.phoneme_override = "k,a";
    score::Note b = a;
    b.id = score::NoteId{2};
    b.start_tick = 480;
    b.end_tick = 960;
    // The copy brings along the "k,a" override; without this reset the second case would read the
    // override and not the planned phones.
    b.phoneme_override.reset();
    doc.notes = {a, b};
    // Rows belong to a note through the owner text "n" plus its id. Note 1 has only "k" planned,
    // so getting "k,a" for it proves that the override comes first; note 2 gets its two rows
    // joined in order as "s,a".
    const std::vector<sinsy::PhoneEvent> rows{phone("k", "n1", 0), phone("s", "n2", 1'000'000),
                                              phone("a", "n2", 2'000'000)};
    struct Case {
        const char* what;
        std::uint64_t id;
        const char* text;
    };
    const Case cases[] = {
        {"the override", 1, "k,a"},
        {"the planned phones", 2, "s,a"},
        {"a vanished note", 9, ""},
    };
    for (const Case& c : cases) {
        // Seeded with an open lyric edit and old phoneme text, so each case shows both being
        // replaced or cleared. Even the vanished note 9 becomes the edited note, with an empty
        // text.
        app_state::InspectorState inspector;
        inspector.inline_lyric_note = score::NoteId{1};
        inspector.inline_lyric_text = "typed";
        inspector.phoneme_text = "old";
        open_phone_editor(inspector, doc, score::NoteId{c.id}, rows);
        EXPECT_EQ(inspector.phoneme_text, c.text) << c.what;
        EXPECT_EQ(inspector.phoneme_edit_note, score::NoteId{c.id}) << c.what;
        EXPECT_FALSE(inspector.inline_lyric_note) << c.what;
        EXPECT_TRUE(inspector.inline_lyric_text.empty()) << c.what;
    }
}

}  // namespace
}  // namespace velmora::main_window

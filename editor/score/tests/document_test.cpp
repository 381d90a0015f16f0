/*
 * Checks documents as whole values: fixtures in two formats must read as the one document that
 * `full_document()` builds, and the defaults of a new document are pinned. The same document is
 * the base for edits that must each break equality. Plain `==` is then set against `same_values`,
 * which treat NaN differently. Last, randomly damaged copies of the fixtures go through both
 * readers, which may accept or reject them but must describe each rejection.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "support.hpp"
#include "velmora/score/document.hpp"

namespace velmora::score {
namespace {

using testing_support::full_document;
using testing_support::read_data;

// ---- one document in every form -----------------------------------------------

TEST(score_document_read, EveryFormReadsTheSameDocument) {
    // One value built in code ties the four fixtures together, so a change to `full_document()`
    // has to be made in all of them.
    const ScoreDocument expected = full_document();
    for (const char* file : {"full.ron", "full_unnamed.ron"}) {
        ron::Result<ScoreDocument> doc = ScoreDocument::deserialize(read_data(file));
        // A failed assertion leaves the whole test, so the files after it are not tried in that
        // run.
        ASSERT_TRUE(doc) << file << ": " << doc.error().to_string();
        EXPECT_EQ(*doc, expected) << file;
    }
    for (const char* file : {"full.json", "full_array.json"}) {
        json::Result<ScoreDocument> doc = ScoreDocument::from_json_str(read_data(file));
        ASSERT_TRUE(doc) << file << ": " << doc.error().to_string();
        EXPECT_EQ(*doc, expected) << file;
    }
}

// ---- defaults and equality -----------------------------------------------------

TEST(score_document_read, NewDocumentDefaults) {
    const ScoreDocument doc;
    EXPECT_EQ(doc.name, "untitled");
    EXPECT_EQ(doc.ppq, 480u);
    EXPECT_EQ(doc.tempo_bpm, 120.0);
    EXPECT_EQ(doc.tempo_map, tempo_map::default_tempo_map());
    EXPECT_EQ(doc.time_beats, 4u);
    EXPECT_EQ(doc.time_beat_type, 4u);
    EXPECT_EQ(doc.active_channel, MidiChannel{0});
    EXPECT_EQ(doc.casts, default_casts());
    EXPECT_EQ(doc.meta.created_with, "velmora");
    EXPECT_EQ(doc.meta.stem_export_template, "{{project}} - {{channel}}.wav");
    EXPECT_TRUE(doc.notes.empty());
    EXPECT_EQ(doc.next_id, 1u);
    // A bare `ScoreMeta` has no creator name; the name checked above comes from the new document.
    // Reading relies on this difference to leave the field empty when a text has no `meta`.
    EXPECT_EQ(ScoreMeta{}.created_with, "");
}

// `change` is a plain function pointer, so only lambdas without captures fit.
struct ChangeCase {
    const char* name;
    void (*change)(ScoreDocument&);
};

// GoogleTest finds this through the namespace of `ChangeCase`, so the two must stay together.
// Without it, failures would print the raw bytes of the struct.
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class DocumentEquality : public testing::TestWithParam<ChangeCase> {};

TEST_P(DocumentEquality, AnyChangeMakesDocumentsUnequal) {
    ScoreDocument a = full_document();
    ScoreDocument b = a;
    // Shows that an untouched copy is equal, so the inequality below can come only from the
    // change. It would also catch a NaN in the base document, which would make every row pass for
    // nothing.
    ASSERT_EQ(a, b);
    GetParam().change(b);
    EXPECT_NE(a, b);
}

// A row works only if it really alters `full_document()`. Setting `ppq` to 480 or `next_id` to 4
// needs other values there, and the swap needs two differing notes, so these rows must be looked
// at again when that document changes.
INSTANTIATE_TEST_SUITE_P(
    score_document_read, DocumentEquality,
    testing::Values(
        ChangeCase{"Name", [](ScoreDocument& d) { d.name += " "; }},
        ChangeCase{"Ppq", [](ScoreDocument& d) { d.ppq = 480; }},
        ChangeCase{
            "TempoNaN",
            [](ScoreDocument& d) { d.tempo_bpm = std::numeric_limits<double>::quiet_NaN(); }},
        ChangeCase{"TempoPointNaN",
                   [](ScoreDocument& d) {
                       d.tempo_map[0].bpm = std::numeric_limits<double>::quiet_NaN();
                   }},
        ChangeCase{"Meter", [](ScoreDocument& d) { d.time_beat_type = 4; }},
        ChangeCase{"ActiveChannel", [](ScoreDocument& d) { d.active_channel = MidiChannel{0}; }},
        ChangeCase{"CastGain", [](ScoreDocument& d) { d.casts[1].gain = 0.5f; }},
        ChangeCase{"CastParameter",
                   [](ScoreDocument& d) {
                       d.casts[0].plugin_parameters["fx.reverb"]["mix"] = json::Value(0.5);
                   }},
        ChangeCase{"CastCount", [](ScoreDocument& d) { d.casts.pop_back(); }},
        ChangeCase{"Meta", [](ScoreDocument& d) { d.meta.batch_lyrics.clear(); }},
        ChangeCase{"NoteOrder", [](ScoreDocument& d) { std::swap(d.notes[0], d.notes[1]); }},
        ChangeCase{"NoteLyricNone", [](ScoreDocument& d) { d.notes[1].lyric.reset(); }},
        ChangeCase{"NextId", [](ScoreDocument& d) { d.next_id = 4; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(score_document_read, EqualityUsesFloatSemantics) {
    EXPECT_EQ(ScoreDocument{}, ScoreDocument{});
    ScoreDocument nan;
    nan.tempo_bpm = std::numeric_limits<double>::quiet_NaN();
    // Nothing differs but the NaN, so under `==` a document can be unequal to its own copy.
    const ScoreDocument copy = nan;
    EXPECT_NE(nan, copy);
    ScoreDocument negative_zero;
    negative_zero.tempo_map[0].bpm = 0.0;
    ScoreDocument zero = negative_zero;
    zero.tempo_map[0].bpm = -0.0;
    EXPECT_EQ(negative_zero, zero);
}

// A NaN on both sides is the same value wherever a document holds a float;
// on one side, or beside any other difference, it is a difference.
TEST(score_document_read, SameValuesTakesNaNOnBothSidesAlike) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr double kNaNBpm = std::numeric_limits<double>::quiet_NaN();
    // Adds a note only when there is none, so repeated calls edit the same one. The reference
    // points into the vector and is good only until `notes` grows.
    const auto with_note = [](ScoreDocument& d) -> Note& {
        if (d.notes.empty()) {
            d.notes.push_back(Note{.id = NoteId{1}, .start_tick = 0, .end_tick = 480, .midi = 60});
        }
        return d.notes[0];
    };
    struct Case {
        const char* name;
        // Some edits capture `with_note`, which a plain function pointer could not hold.
        std::function<void(ScoreDocument&)> edit;
        bool on_both;
        bool same;
    };
    const Case cases[] = {
        {"tempo NaN, both", [](ScoreDocument& d) { d.tempo_bpm = kNaNBpm; }, true, true},
        {"tempo NaN, one", [](ScoreDocument& d) { d.tempo_bpm = kNaNBpm; }, false, false},
        {"tempo point NaN, both", [](ScoreDocument& d) { d.tempo_map[0].bpm = kNaNBpm; }, true,
         true},
        {"cast gain NaN, both", [](ScoreDocument& d) { d.casts[3].gain = kNaN; }, true, true},
        {"cast gain NaN, one", [](ScoreDocument& d) { d.casts[3].gain = kNaN; }, false, false},
        {"pitch point NaN, both",
         [&](ScoreDocument& d) {
             with_note(d).pitch_expression.points = {{kNaN, 5.0F}};
         },
         true, true},
        {"vibrato NaN, both",
         [&](ScoreDocument& d) {
             with_note(d).pitch_expression.vibrato = VibratoSettings{.rate_hz = kNaN};
         },
         true, true},
        {"vibrato NaN, one",
         [&](ScoreDocument& d) {
             with_note(d).pitch_expression.vibrato = VibratoSettings{.rate_hz = kNaN};
         },
         false, false},
    };
    for (const Case& c : cases) {
        ScoreDocument a;
        // Both sides need the note before the copy is made. Otherwise an edit of `b` alone would
        // add a note there, and the case would fail to match because of that note and not because
        // of the NaN.
        with_note(a);
        ScoreDocument b = a;
        c.edit(b);
        if (c.on_both) {
            c.edit(a);
        }
        EXPECT_EQ(same_values(a, b), c.same) << c.name;
        // Asking both ways round checks that the comparison is symmetric, which matters when only
        // one side holds the NaN.
        EXPECT_EQ(same_values(b, a), c.same) << c.name;
    }
    ScoreDocument a;
    a.casts[0].gain = kNaN;
    a.tempo_bpm = kNaNBpm;
    ScoreDocument b = a;
    b.notes.push_back(Note{.id = NoteId{7}, .start_tick = 0, .end_tick = 480, .midi = 60});
    EXPECT_FALSE(same_values(a, b)) << "a NaN on both sides hides no other difference";
}

// ---- damaged texts -------------------------------------------------------------

// Cuts, byte changes, repeats and removals of the fixtures, fed to both
// readers: every outcome is a document or an error value with a message.
class DocumentMutations : public testing::TestWithParam<std::uint32_t> {};

// Takes the text by value, so the caller's fixture stays whole, and the generator by reference, so
// each call continues the sequence.
std::string mutate(std::string text, std::mt19937& rng) {
    static constexpr std::string_view kBytes = "()[]{},:\"\\ \n#!.-+0123456789aeSNn_\x80\xff";
    // The upper bound is included, hence the `size() - 1` in the calls that choose an index.
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(rng);
    };
    const std::size_t edits = 1 + pick(3);
    // One to four edits are made. The loop stops early once a cut or removal has emptied the text,
    // because `size() - 1` would then wrap round to a huge number.
    for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = pick(text.size() - 1);
        switch (pick(4)) {
            case 0:
                text.resize(at);
                break;
            case 1:
                text[at] = kBytes[pick(kBytes.size() - 1)];
                break;
            case 2:
                text.insert(at, 1, kBytes[pick(kBytes.size() - 1)]);
                break;
            case 3:
                // Removes at most 16 bytes, and `erase` stops at the end of the text. The count
                // may be 0, so an edit can leave the text as it was.
                text.erase(at, pick(16));
                break;
            default:
                // `substr` makes a copy first, so the text is not inserted into itself while it
                // moves. In `abcd`, position 1 and length 2 give `abcbcd`.
                text.insert(at, text.substr(at, pick(64)));
                break;
        }
    }
    return text;
}

TEST_P(DocumentMutations, EveryOutcomeIsADocumentOrAnError) {
    // One generator serves all the rounds, so the text of a given round depends on every round
    // before it; repeating a failure means running the seed from the start.
    std::mt19937 rng(GetParam());
    const std::string sources[] = {read_data("full.ron"), read_data("full_unnamed.ron"),
                                   read_data("full.json"), read_data("full_array.json")};
    for (int i = 0; i < 300; ++i) {
        // The rounds take the fixtures in turn, 75 each, and start from the undamaged text every
        // time.
        const std::string text = mutate(sources[static_cast<std::size_t>(i) % 4], rng);
        ron::Result<ScoreDocument> from_ron = ScoreDocument::deserialize(text);
        if (!from_ron) {
            EXPECT_FALSE(from_ron.error().message().empty());
            EXPECT_TRUE(from_ron.error().span.has_value());
        }
        // The JSON reader gets the same text, even when it came from a RON fixture, so each reader
        // also meets the other's format.
        json::Result<ScoreDocument> from_json = ScoreDocument::from_json_str(text);
        if (!from_json) {
            EXPECT_FALSE(from_json.error().message.empty());
            // Line numbers count from one, so 0 would mean that the error has no position.
            EXPECT_NE(from_json.error().position.line, 0u);
        }
    }
}

// Eight fixed seeds of 300 rounds give 2400 texts. The mapping done by `uniform_int_distribution`
// is left to the library, so a seed repeats the same texts only with the same standard library.
INSTANTIATE_TEST_SUITE_P(score_document_read, DocumentMutations,
                         testing::Values(1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u));

}  // namespace
}  // namespace velmora::score

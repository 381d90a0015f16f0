/*
 * Checks how labels of phones sung over slurred notes are cut into acoustic pieces, with one label
 * and one row for each piece, and how those pieces are fitted into corrected timing. A Builder
 * collects notes, phones and rows; labels() gives the timing, which several tests alter before
 * handing it to build(). A successful build is passed to expect_tiles with that same timing, and
 * the cutting cases then flatten labels and rows into milliseconds to compare them. Failures are
 * compared by their whole display text, so wording and the order of checks are both pinned.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "structured_builder.hpp"

namespace {

using namespace score_test;
using qs::Label;
using qs::Note;

// Success comes back as the word "succeeded", so a build that should have failed shows up as a
// text mismatch and error() is not read from a result that holds a value.
std::string failure(const Builder& b) {
    const auto result = b.build();
    if (result) {
        return "succeeded";
    }
    return result.error().display();
}

// Checks the invariants and returns the result.
qs::AcousticRows built(const Builder& b) {
    // One timing serves both the build and the tiling check; the pieces have to tile exactly the
    // intervals the build was given.
    const auto timing = b.labels();
    auto result = b.build(timing);
    EXPECT_TRUE(result.has_value()) << result.error().display();
    // The ASSERT macros need a function returning void, so the failure is recorded with EXPECT and
    // this return keeps the code below from dereferencing an error.
    if (!result) {
        return {};
    }
    expect_tiles(*result, b.engine, timing);
    return *result;
}

// One acoustic label joined with the row at the same index. A note without a key gives an empty
// midi, and times are whole milliseconds, so differences below one millisecond do not show here.
struct Piece {
    std::int64_t start_ms;
    std::int64_t end_ms;
    std::optional<std::int64_t> midi;
    std::vector<std::string> note_ids;
    std::uint8_t onset;

    bool operator==(const Piece&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable pieces in place of raw
// bytes when two lists differ.
void PrintTo(const Piece& p, std::ostream* os) {
    *os << "[" << p.start_ms << ", " << p.end_ms << ") midi "
        << (p.midi ? std::to_string(*p.midi) : "-") << " onset " << int(p.onset) << " notes";
    for (const auto& n : p.note_ids) {
        *os << " " << n;
    }
}

// Labels and rows are paired by index and the walk stops at the shorter list. Division drops the
// remainder: an end at 2'999'999 units is reported as 299 ms.
std::vector<Piece> pieces(const qs::AcousticRows& r) {
    std::vector<Piece> out;
    for (std::size_t i = 0; i < r.labels.size() && i < r.rows.size(); ++i) {
        out.push_back(Piece{r.labels[i].start / kMs, r.labels[i].end / kMs, r.labels[i].note.key(),
                            r.rows[i].note_ids, r.labels[i].onset});
    }
    return out;
}

// ---- failures, in the order they are checked ----

TEST(AcousticRows, FailuresInOrder) {
    {
        Builder b;
        b.phone("p1", "n1").row("p1", "a", 0, 10).row("p1", "a", 10, 20).row("p1", "a", 20, 30);
        auto timing = b.labels();
        timing.pop_back();
        b.plan.phones.clear();  // the row count is checked before the phones
        EXPECT_EQ(b.build(timing).error().display(),
                  "invalid timing: structured timing changed the Sorvane row count");
    }
    {
        // The plan has no phones at all, so the lookup of the row's phone fails.
        Builder b;
        b.row("p1", "a", 0, 10);
        EXPECT_EQ(failure(b), "invalid timing: engine row r1 references missing phone p1");
    }
    {
        // Neither rows nor phones are needed to reach this error: the notes are checked even when
        // there is nothing to cut.
        Builder b;
        b.note("n1", 0, 0, 60);
        EXPECT_EQ(failure(b), "invalid timing: authored note n1 has no positive duration");
    }
    {
        // The note is valid this time, so the build gets past the note check and fails only
        // because no rows came out.
        Builder b;
        b.note("n1", 0, 10, 60);
        EXPECT_EQ(failure(b),
                  "invalid timing: structured acoustic row preparation produced no usable rows");
    }
    {
        // A row that ends where it starts is only possible without validation;
        // it yields no piece.
        Builder b;
        b.note("n1", 0, 10, 60, {"start"}).note("n2", 10, 20, 60, {"stop"});
        b.phone("p1", "n1").row_ticks("p1", "a", 50'000, 50'000);
        EXPECT_EQ(failure(b),
                  "invalid timing: structured acoustic row preparation produced no usable rows");
    }
}

TEST(AcousticRows, LaterPhoneWithSharedIdWins) {
    Builder b;
    // Both plan entries share the id p1 but differ in all their other values. The expected row
    // takes each of those from the second entry, so the two are not blended.
    b.phone("p1", "first", {"x"}).phone("p1", "second", {"y"}, lang::PhoneRole::Tail, 3);
    b.row("p1", "k", 0, 100);
    const auto r = built(b);
    ASSERT_EQ(r.rows.size(), 1U);
    EXPECT_EQ(r.rows[0], (qs::AcousticRow{"p1", "second", {"y"}, 3, lang::PhoneRole::Tail}));
}

TEST(AcousticRows, UnslurredPhoneKeptWhole) {
    Builder b;
    b.note("n1", 0, 500, 64).note("n2", 500, 1000, 65, {"start"}).note("n3", 1000, 1500, 67);
    // "extra" names no note of the track, yet it has to come through in the row's note list,
    // because an uncut phone keeps its list as planned.
    b.phone("p1", "n1", {"n1", "extra"}, lang::PhoneRole::Pre, 2).phone("p2", "n2");
    b.row("p1", "a", 0, 500).row("p2", "a", 500, 1000, "n2");
    auto timing = b.labels();
    // Neither value could be derived from n1, which has key 64. Comparing the whole label
    // afterwards therefore shows that it was passed through and not given the note's pitch.
    timing[0].note = Note::unspecified();
    timing[0].context = "kept";
    const auto r = b.build(timing);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    expect_tiles(*r, b.engine, timing);
    // n2 and n3 form a chain; p1's owner n1 is outside it.
    EXPECT_EQ(r->labels[0], timing[0]);
    EXPECT_EQ(r->rows[0], (qs::AcousticRow{"p1", "n1", {"n1", "extra"}, 2, lang::PhoneRole::Pre}));
}

// ---- cutting ----

struct CutCase {
    // Also becomes the test's name through the generator at the end of the instantiation, so it
    // must be unique and hold only letters, digits or underscores.
    const char* name;
    Builder builder;
    std::vector<Piece> pieces;
};

// Keeps a failing parameter's description to its name; the Builder inside has no short printed
// form.
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class AcousticRowCuts : public testing::TestWithParam<CutCase> {};

// Going through built() means each case has its tiling checked as well as its list of pieces.
TEST_P(AcousticRowCuts, PiecesOfSlurredPhones) {
    EXPECT_EQ(pieces(built(GetParam().builder)), GetParam().pieces);
}

// Wraps the filling statements in one expression, so a case can be written in place inside the
// list of values.
Builder make(auto&& fill) {
    Builder b;
    fill(b);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcousticRowCuts,
    testing::Values(
        CutCase{"KeysSplitAtSecondNote",
                make([](Builder& b) {
                    // The row from 50 to 150 ms crosses n2's start at 100, which gives [50, 100)
                    // on key 60 and [100, 150) on key 62. Only the first piece keeps the onset.
                    b.note("n1", 0, 100, 60, {"start"}).note("n2", 100, 200, 62, {"stop"});
                    b.phone("p1", "n1").row("p1", "k", 50, 150);
                }),
                {{50, 100, 60, {"n1"}, 1}, {100, 150, 62, {"n2"}, 0}}},
        CutCase{"EqualKeysMerge",
                make([](Builder& b) {
                    // The same boundary at 100 ms, but both sides have key 60. The two sides
                    // become one piece again, and it lists both notes in order.
                    b.note("n1", 0, 100, 60, {"start"}).note("n2", 100, 200, 60, {"stop"});
                    b.phone("p1", "n1").row("p1", "k", 50, 150);
                }),
                {{50, 150, 60, {"n1", "n2"}, 1}}},
        CutCase{"Vowel300msTwoPiecesNotMerged",
                make([](Builder& b) {
                    // The row ends where n2 starts, so n2 serves only to make n1 part of a chain.
                    // The vowel gets a point at 150 ms, and its halves stay apart although key and
                    // note are equal: merging does not undo vowel points.
                    b.note("n1", 0, 300, 60, {"start"}).note("n2", 300, 400, 62, {"stop"});
                    b.phone("p1", "n1").row("p1", "a", 0, 300);
                }),
                {{0, 150, 60, {"n1"}, 1}, {150, 300, 60, {"n1"}, 0}}},
        CutCase{"Vowel450msThreePieces",
                make([](Builder& b) {
                    // 450 ms gives three equal pieces of 150 ms, with points at 150 and 300.
                    b.note("n1", 0, 450, 60, {"start"}).note("n2", 450, 500, 62, {"stop"});
                    b.phone("p1", "n1").row("p1", "a", 0, 450);
                }),
                {{0, 150, 60, {"n1"}, 1}, {150, 300, 60, {"n1"}, 0}, {300, 450, 60, {"n1"}, 0}}},
        CutCase{"VowelJustUnder300msWhole",
                make([](Builder& b) {
                    // One unit short of 300 ms, where a vowel would first get a second piece.
                    b.note("n1", 0, 300, 60, {"start"}).note("n2", 300, 400, 62, {"stop"});
                    b.phone("p1", "n1").row_ticks("p1", "a", 0, 2'999'999);
                }),
                // One piece: the timing label's onset is kept, the key is the span's.
                {{0, 299, 60, {"n1"}, 1}}},
        CutCase{"VowelOutsideChainNotSplit",
                make([](Builder& b) {
                    // Without a slur mark the note is in no chain, so the same 450 ms vowel that
                    // gives three pieces under a slur stays whole here.
                    b.note("n1", 0, 450, 60);
                    b.phone("p1", "n1", {"n1"}).row("p1", "a", 0, 450);
                }),
                {{0, 450, 60, {"n1"}, 1}}},
        CutCase{"ConsonantCutOnlyAtSpanStarts",
                make([](Builder& b) {
                    // Both spans, 400 and 500 ms, are longer than the 300 ms at which a vowel is
                    // divided. The consonant is still cut only at n2's start.
                    b.note("n1", 0, 400, 60, {"start"}).note("n2", 400, 900, 62, {"stop"});
                    b.phone("p1", "n1").row("p1", "s", 0, 900);
                }),
                {{0, 400, 60, {"n1"}, 1}, {400, 900, 62, {"n2"}, 0}}},
        CutCase{"VowelSegmentsPerSpan",
                make([](Builder& b) {
                    // The first segment begins with the row at 100 ms, not with n1 at 0. The
                    // second is 400 ms long and gives two pieces of 200 ms; 450 ms is long enough
                    // for three.
                    b.note("n1", 0, 400, 60, {"start"}).note("n2", 400, 800, 62, {"stop"});
                    b.phone("p1", "n1").row("p1", "o", 100, 800);
                }),
                // Segment [100, 400] is 300 ms: point at 250; [400, 800] adds 600.
                {{100, 250, 60, {"n1"}, 1},
                 {250, 400, 60, {"n1"}, 0},
                 {400, 600, 62, {"n2"}, 0},
                 {600, 800, 62, {"n2"}, 0}}},
        CutCase{"SourceNotesSelectSpans",
                make([](Builder& b) {
                    // n2 is sung within the row but is missing from the phone's note list, so 100
                    // ms is not a cut. The midpoint of [0, 200) is 100, where n1 has already
                    // ended, hence the fall-back.
                    b.note("n1", 0, 100, 60, {"start"}).note("n2", 100, 200, 62);
                    b.note("n3", 200, 300, 64, {"stop"});
                    b.phone("p1", "n1", {"n1", "n3"}).row("p1", "k", 0, 300);
                }),
                // n3's start is the only boundary; the piece [0, 200) lies in n1
                // by its midpoint's fall-back to the last span starting before.
                {{0, 200, 60, {"n1"}, 1}, {200, 300, 64, {"n3"}, 0}}},
        CutCase{"SourcePhoneOverTwoRows",
                make([](Builder& b) {
                    // Each row makes its own first piece, so both pieces have onset 1, unlike a
                    // second piece cut from the same row.
                    b.note("n1", 0, 100, 60, {"start"}).note("n2", 100, 200, 62, {"stop"});
                    b.phone("p1", "n1").row("p1", "k", 0, 100).row("p1", "k", 100, 200);
                }),
                {{0, 100, 60, {"n1"}, 1}, {100, 200, 62, {"n2"}, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- alignment ----

TEST(AcousticRows, IntervalOfExactlyNUnits) {
    Builder b;
    b.note("n1", 0, 100, 60, {"start"}).note("n2", 100, 200, 62, {"stop"});
    b.phone("p1", "n1").row("p1", "k", 0, 200);
    auto timing = b.labels();
    // Two units for two pieces is the tightest interval that works: one unit each, [1000, 1001)
    // and [1001, 1002). The note boundary at 100 ms lies far beyond it and has to be pulled in.
    timing[0].start = 1000;
    timing[0].end = 1002;
    const auto r = b.build(timing);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    expect_tiles(*r, b.engine, timing);
    ASSERT_EQ(r->labels.size(), 2U);
    EXPECT_EQ(r->labels[0].start, 1000);
    EXPECT_EQ(r->labels[0].end, 1001);
    EXPECT_EQ(r->labels[1].end, 1002);
}

TEST(AcousticRows, ThreePiecesInTwoUnits) {
    Builder b;
    b.note("n1", 0, 100, 60, {"start"}).note("n2", 100, 200, 62).note("n3", 200, 300, 64, {"stop"});
    b.phone("p1", "n1").row("p1", "k", 0, 300);
    auto timing = b.labels();
    // One unit fewer than the three pieces need. No tiling without an empty piece exists, so the
    // build fails and does not drop a piece.
    timing[0].end = 2;
    EXPECT_EQ(b.build(timing).error().display(),
              "invalid timing: corrected source phone p1 is too short for 3 authored MIDI rows");
}

TEST(AcousticRows, AlignmentClampsAndCounts) {
    // Direct alignment: the first piece ends before label_start + 1 and is
    // pushed to it; the last interior end is held below the room the rest
    // needs.
    std::vector<Label> labels(3);
    // Only ends are set, since starts follow from the timing. With the phone at 10 to 20, -50 is
    // raised to 11, 500 is lowered to 19 to leave one unit for the last piece, and the last piece
    // ends at 20 whatever its own end says.
    labels[0].end = -50;
    labels[1].end = 500;
    labels[2].end = 7;
    std::vector<qs::AcousticRow> rows(3, qs::AcousticRow{"p", "o", {}, 0, lang::PhoneRole::Pre});
    const std::map<std::string, qs::PhoneTiming, std::less<>> timings{{"p", {0, 0, 10, 20}}};
    const auto aligned = qs::align_acoustic_labels(labels, rows, timings);
    ASSERT_TRUE(aligned.has_value()) << aligned.error().display();
    ASSERT_EQ(aligned->size(), 3U);
    EXPECT_EQ((*aligned)[0].start, 10);
    EXPECT_EQ((*aligned)[0].end, 11);
    EXPECT_EQ((*aligned)[1].end, 19);
    EXPECT_EQ((*aligned)[2].end, 20);

    // An empty map and a map that knows only another phone must give the same error.
    EXPECT_EQ(qs::align_acoustic_labels(labels, rows, {}).error().display(),
              "invalid timing: missing corrected timing for source phone p");
    const std::map<std::string, qs::PhoneTiming, std::less<>> other{{"q", {0, 0, 10, 20}}};
    EXPECT_EQ(qs::align_acoustic_labels(labels, rows, other).error().display(),
              "invalid timing: missing corrected timing for source phone p");
}

TEST(AcousticRows, FirstPieceConstrainedThroughBuild) {
    Builder b;
    b.note("n1", 0, 100, 60, {"start"}).note("n2", 100, 200, 62, {"stop"});
    b.phone("p1", "n1").row("p1", "k", 0, 200);
    auto timing = b.labels();
    // Corrected timing moved far later than the row: the first piece's own
    // end (100 ms) lies before label_start + 1.
    timing[0].start = 5000 * kMs;
    timing[0].end = 5200 * kMs;
    const auto r = b.build(timing);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    expect_tiles(*r, b.engine, timing);
    EXPECT_EQ(r->labels[0].end, 5000 * kMs + 1);
}

TEST(AcousticRows, RowsNearTheEndsOfTheTimeAxis) {
    // Differences and midpoints of such rows do not fit 64 bits.
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    Builder b;
    b.note("n1", 0, 100, 60, {"start"}).note("n2", 100, 200, 62, {"stop"});
    // Listing only n1 keeps n2's start from becoming a boundary, so the one cut comes from the
    // vowel division. n2 is still needed to form the chain.
    b.phone("p1", "n1", {"n1"}).row_ticks("p1", "a", kMin + 1, kMax - 1);
    auto timing = b.labels();
    const auto r = b.build(timing);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    expect_tiles(*r, b.engine, timing);
    // The segment is long enough for three vowel pieces, but both products
    // saturate at the largest value, so the two points coincide.
    ASSERT_EQ(r->labels.size(), 2U);
    // The product saturates at kMax before it is divided by the three pieces, and the quotient is
    // added to the row's start.
    EXPECT_EQ(r->labels[0].end, kMin + 1 + kMax / 3);
    EXPECT_EQ(r->labels[1].end, kMax - 1);
}

}  // namespace

/*
 * Exercises EngineTimingTrack, which pairs the lines of a timing text with the rows of an engine
 * score. Helpers build small scores and strip rows, and the tests compare the resulting phones,
 * sources, spans and exact error texts. Most tests share one three-line text and its matching
 * three-row score, so a change to either constant must keep the line and row counts equal.
 */
#include "velmora/render_data/engine_timing_track.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::render_data {
namespace {

struct R {
    std::string source;
    std::uint32_t segment = 0;
    std::string phoneme = "a";
};

// Builds a score with one row per R and sets only the three fields given here; the rest keep the
// EngineRow defaults. `{{"a"}}` therefore means one row of source "a", segment 0, phoneme "a".
language::EngineScore score_of(const std::vector<R>& rows) {
    language::EngineScore score;
    for (const R& r : rows) {
        language::EngineRow row;
        row.source_phone_id = r.source;
        row.segment_index = r.segment;
        row.phoneme = r.phoneme;
        score.rows.push_back(row);
    }
    return score;
}

// Source "a" owns two segments and "b" one, so both the source index and the segment index change
// within three rows.
const language::EngineScore kThreeRows = score_of({{"a", 0, "k"}, {"a", 1, "a"}, {"b", 0, "i"}});
constexpr std::string_view kThreeLines = "0 100 xx^xx-k+a\n100 250 xx^k-a+i\n250 400 k^a-i+xx\n";

TEST(EngineTimingTrack, LineEndsAndBlankLinesParseLikePlainLineFeeds) {
    const auto plain = EngineTimingTrack::from_lab(kThreeLines, kThreeRows);
    // The assertion has to come before any `->` or `*`, because reading the value of an expected
    // that holds an error is undefined.
    ASSERT_TRUE(plain) << plain.error();
    // The variants are, in order, an extra blank line at the end, no final line feed, CR LF line
    // ends, and blank or whitespace-only lines between rows. None may add a row or leave a trace
    // in the parsed labels.
    for (const std::string_view text : {
             "0 100 xx^xx-k+a\n100 250 xx^k-a+i\n250 400 k^a-i+xx\n\n",
             "0 100 xx^xx-k+a\n100 250 xx^k-a+i\n250 400 k^a-i+xx",
             "0 100 xx^xx-k+a\r\n100 250 xx^k-a+i\r\n250 400 k^a-i+xx\r\n",
             "0 100 xx^xx-k+a\n  \t\n100 250 xx^k-a+i\n\n250 400 k^a-i+xx\n",
         }) {
        const auto parsed = EngineTimingTrack::from_lab(text, kThreeRows);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        EXPECT_EQ(*parsed, *plain) << text;
    }
}

TEST(EngineTimingTrack, PhonesCarryTheRowsAndSourcesTheirFirstAppearance) {
    const auto track = EngineTimingTrack::from_lab(kThreeLines, kThreeRows);
    ASSERT_TRUE(track) << track.error();
    // The last two columns are the source index and the segment index: "b" is the second source to
    // appear, so its phone has index 1, and its segment starts again at 0.
    const std::vector<EnginePhoneTiming> expected{
        {std::nullopt, "k", "a", 0, 100, 0, 0},
        {std::nullopt, "a", "a", 100, 250, 0, 1},
        {std::nullopt, "i", "b", 250, 400, 1, 0},
    };
    EXPECT_EQ(track->phones, expected);
    EXPECT_EQ(track->sources, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(track->source_count, 2u);
    EXPECT_TRUE(track->private_acoustic.empty());
}

TEST(EngineTimingTrack, RowFaultsNameTheRow) {
    const language::EngineScore one = score_of({{"a"}});
    const language::EngineScore two = score_of({{"a"}, {"b"}});
    struct Case {
        std::string_view text;
        const language::EngineScore* score;
        std::string_view failure;  // empty: parses
    };
    // Rows are counted from 0, and a fault within a row is reported before a wrong row count. A
    // start of -5 reads as a number and fails only the bounds check, while the twenty-digit values
    // do not fit 64 bits and fail while being read. The label may be absent, as "0 +10" shows.
    const std::vector<Case> cases{
        {"0 0 x\n", &one, "timing row 0 has invalid bounds 0..0"},
        {"-5 10 x\n", &one, "timing row 0 has invalid bounds -5..10"},
        {"0 10 x\n10 5 x\n", &two, "timing row 1 has invalid bounds 10..5"},
        {"+5 10 x\n", &one, ""},
        {"0 +10\n", &one, ""},
        {"1e3 2000 x\n", &one, "timing row 0 start: invalid digit found in string"},
        {"+-5 10 x\n", &one, "timing row 0 start: invalid digit found in string"},
        {"+ 10 x\n", &one, "timing row 0 start: invalid digit found in string"},
        {"- 10 x\n", &one, "timing row 0 start: invalid digit found in string"},
        {"0 1.5 x\n", &one, "timing row 0 end: invalid digit found in string"},
        {"0 99999999999999999999\n", &one,
         "timing row 0 end: number too large to fit in target type"},
        {"-99999999999999999999 5\n", &one,
         "timing row 0 start: number too small to fit in target type"},
        {"  0\n", &one, "timing row 0 has no end"},
        {"0 10 x\n20\n", &two, "timing row 1 has no end"},
        {"0 10 x\n", &two, "engine timing has 1 rows; expected 2 finalized engine rows"},
        {"", &one, "engine timing has 0 rows; expected 1 finalized engine rows"},
    };
    for (const Case& c : cases) {
        const auto parsed = EngineTimingTrack::from_lab(c.text, *c.score);
        if (c.failure.empty()) {
            EXPECT_TRUE(parsed) << c.text << ": " << parsed.error();
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error(), c.failure) << c.text;
        }
    }
}

// The table above only shows that a plus sign parses; this checks that 5 and 10 come out.
TEST(EngineTimingTrack, PlusSignedStartKeepsItsValue) {
    const auto track = EngineTimingTrack::from_lab("+5 +10\n", score_of({{"a"}}));
    ASSERT_TRUE(track) << track.error();
    EXPECT_EQ(track->phones.at(0).start_100ns, 5);
    EXPECT_EQ(track->phones.at(0).end_100ns, 10);
}

// Each strip row lasts 10 units, so a start of 20 gives the bounds 20..30 expected below.
quorvantel::output::PrivateAcousticPreviewRow strip_row(std::string source, std::int64_t start) {
    return {60, "a", std::move(source), start, start + 10};
}

TEST(EngineTimingTrack, StripRowsCountUnderTheirSourcesAndUnknownUnderTheFirst) {
    auto track = EngineTimingTrack::from_lab(kThreeLines, kThreeRows);
    ASSERT_TRUE(track) << track.error();
    const std::vector<quorvantel::output::PrivateAcousticPreviewRow> rows{
        strip_row("b", 0), strip_row("a", 10), strip_row("zz", 20), strip_row("b", 30),
        strip_row("a", 40)};
    track->set_private_acoustic(rows);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> indices;
    for (const auto& phone : track->private_acoustic) {
        indices.emplace_back(phone.source_index, phone.segment_index);
    }
    // Each source has its own running segment count. "zz" is unknown and counts under source 0,
    // taking segment 1 after the first "a", so the last "a" gets segment 2.
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> expected{
        {1, 0}, {0, 0}, {0, 1}, {1, 1}, {0, 2}};
    EXPECT_EQ(indices, expected);
    // The phone keeps its own source text "zz" even though its index points to "a".
    EXPECT_EQ(track->private_acoustic.at(2), (EnginePhoneTiming{60, "a", "zz", 20, 30, 0, 1}));

    // A second call replaces the earlier rows, so an empty list clears them.
    track->set_private_acoustic({});
    EXPECT_TRUE(track->private_acoustic.empty());
}

TEST(EngineTimingTrack, SourceSpanCountsEveryPhoneOfTheSource) {
    const auto track =
        EngineTimingTrack::from_lab("0 10\n10 25\n25 40\n", score_of({{"a"}, {"b"}, {"a", 1}}));
    ASSERT_TRUE(track) << track.error();
    // Source "a" has the phones 0..10 and 25..40; its span runs from the first start to the last
    // end, across the time of "b", and counts 2 phones.
    EXPECT_EQ(track->source_span(0), (SourceSpan{0, 40, 2}));
    EXPECT_EQ(track->source_span(1), (SourceSpan{10, 25, 1}));
    EXPECT_EQ(track->source_span(2), std::nullopt);
}

}  // namespace
}  // namespace velmora::render_data

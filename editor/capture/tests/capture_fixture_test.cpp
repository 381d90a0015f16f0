/*
 * Checks the capture's score for a start-up document whose active channel has a cast and for one
 * where it has none. The first test goes through the whole result: cast, notes, slur, lyric,
 * selection and mode. The second looks at the cast fallback.
 */
#include "velmora/capture/capture_fixture.hpp"

#include <gtest/gtest.h>

namespace velmora::capture {
namespace {

using score::MidiChannel;
using score::ScoreDocument;
using score::SlurEdge;

TEST(CaptureFixture, BuildsTheSlurredThreeNotes) {
    ScoreDocument startup;
    startup.active_channel = MidiChannel::make(3);
    // Marks channel 3's cast, so that finding it on channel 0 of the result shows which cast was
    // copied.
    startup.cast_mut(MidiChannel::make(3)).name = "Lan";
    startup.cast_mut(MidiChannel::make(3)).gain = 0.5f;

    const CaptureFixture f = capture_fixture(startup, foundation::EditorMode::Pitch);
    const ScoreDocument& d = f.document;
    EXPECT_EQ(d.name, "Slur 60-64-67");
    EXPECT_EQ(d.casts.at(0), startup.casts.at(3));
    // The new document keeps its own active channel; the start-up document's channel 3 only picks
    // the cast.
    EXPECT_EQ(d.active_channel, MidiChannel::make(0));
    ASSERT_EQ(d.notes.size(), 3u);
    struct Expected {
        std::uint32_t start;
        std::uint32_t end;
        std::uint8_t key;
        std::optional<SlurEdge> slur;
    };
    // Only the two ends of the slur carry an edge; the middle note has none, although it lies
    // inside the slur.
    const Expected expected[] = {{0, 480, 60, SlurEdge::Start},
                                 {480, 960, 64, std::nullopt},
                                 {960, 1440, 67, SlurEdge::Stop}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.notes[i].start_tick, expected[i].start) << i;
        EXPECT_EQ(d.notes[i].end_tick, expected[i].end) << i;
        EXPECT_EQ(d.notes[i].midi, expected[i].key) << i;
        EXPECT_EQ(d.notes[i].channel, MidiChannel::make(0)) << i;
        EXPECT_EQ(d.notes[i].slur, expected[i].slur) << i;
        // Holds for index 0 alone: the other notes must have no lyric at all, not an empty one.
        EXPECT_EQ(d.notes[i].lyric.has_value(), i == 0) << i;
    }
    EXPECT_EQ(d.notes[0].lyric, "là");
    EXPECT_EQ(f.selected, d.notes[0].id);
    EXPECT_EQ(f.lyrics_text, "là");
    EXPECT_EQ(f.status, "Debug capture — authored 60 → 64 → 67 slur");
    EXPECT_EQ(f.mode, foundation::EditorMode::Pitch);
}

TEST(CaptureFixture, AnActiveChannelWithoutACastTakesChannelZeros) {
    ScoreDocument startup;
    startup.casts.resize(4);
    startup.casts[0].name = "Mai";
    // Index 9 lies past the 4 casts, which forces the fallback to casts[0].
    startup.active_channel = MidiChannel::make(9);
    const CaptureFixture f = capture_fixture(startup, foundation::EditorMode::Timing);
    EXPECT_EQ(f.document.casts.at(0).name, "Mai");
    EXPECT_EQ(f.mode, foundation::EditorMode::Timing);
}

}  // namespace
}  // namespace velmora::capture

/*
 * Previews the stem files an export template would produce, one per channel in use, and checks
 * either the resulting names or the error text. Each case builds a small ScoreDocument with the
 * helpers below, passes it to stem_preview with a template and the project name "Song", then reads
 * the track ids and file names. The result holds either the list or an error, so it is tested
 * before its contents are used.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/shell/stem_preview.hpp"

namespace velmora::shell {
namespace {

score::Note note_on(std::uint8_t channel) {
    score::Note n;
    n.channel = score::MidiChannel{channel};
    return n;
}

// Without cast names the document keeps its default casts, which the unnamed cases rely on; given
// names replace the whole list, so a name's position is its channel.
score::ScoreDocument document(const std::vector<std::uint8_t>& note_channels, std::uint8_t active,
                              std::vector<std::string> cast_names = {}) {
    score::ScoreDocument doc;
    for (const std::uint8_t c : note_channels) {
        doc.notes.push_back(note_on(c));
    }
    doc.active_channel = score::MidiChannel{active};
    if (!cast_names.empty()) {
        doc.casts.clear();
        for (std::string& name : cast_names) {
            score::VocalCast cast;
            cast.name = std::move(name);
            doc.casts.push_back(std::move(cast));
        }
    }
    return doc;
}

// The voice numbers of the stems' tracks, "voice-{number}".
std::vector<std::string> tracks(const std::vector<stem_export::StemName>& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const stem_export::StemName& n : names) {
        out.push_back(n.track_id);
    }
    return out;
}

TEST(StemPreview, UsedChannelsAndTheirNames) {
    // Channels 2, 0, 2 plus the active 5 give 0, 2 and 5: duplicates merge, the order is
    // ascending, and track numbers are the channel plus one. The template has no extension, so
    // ".wav" is added.
    const auto spread = stem_preview("{{channel_number}}", document({2, 0, 2}, 5), "Song");
    ASSERT_TRUE(spread) << spread.error().display();
    EXPECT_EQ(tracks(*spread), (std::vector<std::string>{"voice-1", "voice-3", "voice-6"}));
    EXPECT_EQ(spread->front().file_name, "1.wav");

    // With no notes the active channel alone is previewed, and a template already ending in ".wav"
    // does not get a second one.
    const auto alone = stem_preview("{{project}} - {{channel}}.wav", document({}, 4), "Song");
    ASSERT_TRUE(alone);
    EXPECT_EQ(tracks(*alone), (std::vector<std::string>{"voice-5"}));
    EXPECT_EQ(
        alone->front().file_name,
        "Song - " + score::ScoreDocument{}.casts[4].display_name(score::MidiChannel{4}) + ".wav");

    // Channel 5 with three casts: named after the first cast.
    const auto past =
        stem_preview("{{channel}}", document({5}, 5, {"Lead", "Alto", "Bass"}), "Song");
    ASSERT_TRUE(past);
    EXPECT_EQ(*past, (std::vector<stem_export::StemName>{{"voice-6", "Lead.wav"}}));

    // The active channel 0 has no note but still gets a stem beside channel 1.
    const auto two = stem_preview("{{project}} {{channel_number}}", document({1}, 0), "Song");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 2U);
}

TEST(StemPreview, TheFirstErrorOfTheNaming) {
    struct Case {
        const char* what;
        const char* draft;
        score::ScoreDocument doc;
        std::string message;
    };
    // Collisions ignore case beyond ASCII: U+0130 folds to two code points, "i" and U+0307, so
    // comparing character by character would miss it. The message quotes the first stem's
    // spelling, "Lead.wav" rather than "LEAD.wav". The last two rows have a single stem, so no
    // collision can hide their errors.
    const Case cases[] = {
        {"one name for two", "{{project}}", document({0, 1}, 0),
         "Two stems resolve to \"Song.wav\". Add {{channel_number}} to the template."},
        {"case-blind", "{{channel}}", document({0, 2}, 0, {"Lead", "x", "LEAD"}),
         "Two stems resolve to \"Lead.wav\". Add {{channel_number}} to the template."},
        {"dotted capital I", "{{channel}}", document({0, 1}, 0, {"\u0130", "i\u0307"}),
         "Two stems resolve to \"\u0130.wav\". Add {{channel_number}} to the template."},
        {"D with stroke", "{{channel}}", document({0, 1}, 0, {"\u0110", "\u0111"}),
         "Two stems resolve to \"\u0110.wav\". Add {{channel_number}} to the template."},
        {"unknown", "{{x}}", document({}, 0), "unknown stem template expression `{{x}}`"},
        {"separator", "a/{{channel}}", document({}, 0),
         "stem template cannot contain path separators"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto preview = stem_preview(c.draft, c.doc, "Song");
        ASSERT_FALSE(preview);
        EXPECT_EQ(preview.error().display(), c.message);
    }
}

}  // namespace
}  // namespace velmora::shell

/*
 * Checks a cache that turns the RON text of a vocal track definition into a parsed reading. A text
 * goes through read, which parses it on first sight and hands out the same object from then on,
 * while find looks a reading up by project path and text digest and never sees the text. The tests
 * tell a reuse from a parse by comparing pointers and by the reused, parsed and unread counters,
 * so adding or removing a memo call in a test can change the counts it expects.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "velmora/base/hash.hpp"
#include "velmora/track/definition.hpp"
#include "velmora/track/definition_memo.hpp"

namespace velmora::track {
namespace {

// The project file the texts are read from.
const std::filesystem::path kSong = "/projects/song.velmora";

// A writer failure is reported here without stopping the test, which goes on with an empty text.
// The streamed error is only evaluated when the check fails, so error() is not asked for on
// success.
std::string text_of(const VocalTrackDefinition& d) {
    ron::Result<std::string> text = d.to_ron_pretty();
    EXPECT_TRUE(text.has_value()) << text.error().to_string();
    return text.value_or("");
}

// The seed works as a tag: definitions that differ only in it give different texts, and a reading
// can be matched to its text by its seed.
VocalTrackDefinition seeded(std::uint32_t seed) {
    VocalTrackDefinition d;
    d.pitch_seed = seed;
    return d;
}

TEST(DefinitionMemo, HandsWhatTheTextReadsAndParsesItOnce) {
    VocalTrackDefinition changed;
    changed.gain = 0.25F;
    changed.language = "en";
    const VocalTrackDefinition defaults;
    const ron::Result<std::string> compact = changed.to_ron_string();
    ASSERT_TRUE(compact.has_value());
    // A layout the writers do not make, with keys left to their defaults.
    const std::vector<std::string> texts{text_of(defaults), text_of(changed), *compact,
                                         "(gain: 0.5, mute: true)"};
    DefinitionMemo memo;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const ron::Result<VocalTrackDefinition> direct = VocalTrackDefinition::from_ron_str(text);
        ASSERT_TRUE(direct.has_value());
        const auto first = memo.read(kSong, text);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(**first, *direct);
        const auto again = memo.read(kSong, text);
        ASSERT_TRUE(again.has_value());
        // Equal pointers, not merely equal values, show that the second read handed out the stored
        // reading instead of parsing again.
        EXPECT_EQ(again->get(), first->get());
        EXPECT_EQ(memo.find(kSong, DefinitionMemo::digest(text)).get(), first->get());
        EXPECT_EQ(memo.read(kSong, DefinitionMemo::digest(text), text)->get(), first->get());
    }
    // Each text is parsed by its first read and then reused by the second read, by find and by the
    // read that is given a digest. So 4 texts make 4 parsed and 12 reused, and a find that hits
    // counts as a reuse.
    EXPECT_EQ(memo.counts(), (DefinitionMemo::Counts{
                                 .reused = 3 * texts.size(), .parsed = texts.size(), .unread = 0}));
    EXPECT_EQ(memo.size(), texts.size());
}

TEST(DefinitionMemo, ADigestStandsForItsOwnTextAlone) {
    VocalTrackDefinition quiet;
    quiet.gain = 0.5F;
    const std::string loud_text = text_of(VocalTrackDefinition{});
    const std::string quiet_text = text_of(quiet);
    // The same definition in another layout is another text.
    const ron::Result<std::string> quiet_compact = quiet.to_ron_string();
    ASSERT_TRUE(quiet_compact.has_value());

    DefinitionMemo memo;
    EXPECT_EQ(DefinitionMemo::digest(quiet_text), base::blake3_hex(quiet_text));
    const auto loud = memo.read(kSong, loud_text);
    const auto soft = memo.read(kSong, quiet_text);
    ASSERT_TRUE(loud.has_value());
    ASSERT_TRUE(soft.has_value());
    EXPECT_NE(**loud, **soft);
    EXPECT_EQ(memo.find(kSong, DefinitionMemo::digest(loud_text)).get(), loud->get());
    EXPECT_EQ(memo.find(kSong, DefinitionMemo::digest(quiet_text)).get(), soft->get());
    // The compact text has not been read yet, so the equal definition stored for the pretty layout
    // must not answer for it.
    EXPECT_EQ(memo.find(kSong, DefinitionMemo::digest(*quiet_compact)), nullptr);
    EXPECT_EQ(memo.find(kSong, DefinitionMemo::digest("")), nullptr);
    EXPECT_EQ(memo.find(kSong, ""), nullptr);
    const auto compact = memo.read(kSong, *quiet_compact);
    ASSERT_TRUE(compact.has_value());
    // The third parse gives an object of its own, although its value equals the one behind soft.
    EXPECT_NE(compact->get(), soft->get());
    EXPECT_EQ(memo.counts().parsed, 3U);
}

// A digest alone finds a reading only in a project a text of that digest
// was read from: a copy whose row holds another text behind the same digest
// is read afresh. A text at hand is its own digest, in any project.
TEST(DefinitionMemo, ADigestAloneFindsOnlyTheReadingsOfItsProject) {
    const std::string text = text_of(seeded(7));
    const std::string digest = DefinitionMemo::digest(text);
    const std::filesystem::path copy = "/projects/copy of song.velmora";
    DefinitionMemo memo;
    const auto read = memo.read(kSong, text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(memo.find(kSong, digest).get(), read->get());
    // Paths are matched in normal form: dropping "." and "other/.." from this one leaves
    // /projects/song.velmora.
    EXPECT_EQ(memo.find("/projects/./other/../song.velmora", digest).get(), read->get());
    EXPECT_EQ(memo.find(copy, digest), nullptr);
    EXPECT_EQ(memo.find(":memory:", digest), nullptr);
    EXPECT_EQ(memo.find("", digest), nullptr);
    // The copy's row: another text behind the digest is read as itself.
    const auto changed = memo.read(copy, digest, "(gain: @)");
    // The digest passed in belongs to a stored reading, so a success here would mean that reading
    // had been handed out in place of the copy's unreadable text.
    EXPECT_FALSE(changed.has_value());
    EXPECT_EQ(memo.find(copy, digest), nullptr);
    // The text itself, read from the copy, is found there from then on.
    const auto again = memo.read(copy, text);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->get(), read->get());
    EXPECT_EQ(memo.find(copy, digest).get(), read->get());
    // Read from an in-memory container, it is still known by its text.
    EXPECT_EQ(memo.read(":memory:", text)->get(), read->get());
    EXPECT_EQ(memo.find(":memory:", digest), nullptr);
    // The five reuses are the two finds for the song, the read and the find for the copy, and the
    // read for ":memory:". Finds that return null are not counted.
    EXPECT_EQ(memo.counts(), (DefinitionMemo::Counts{.reused = 5, .parsed = 1, .unread = 1}));
}

TEST(DefinitionMemo, KeepsNoTextThatDoesNotRead) {
    DefinitionMemo memo;
    for (const std::string text : {"(gain: ", "not a definition", "(pitch_seed: -1)"}) {
        SCOPED_TRACE(text);
        const ron::Result<VocalTrackDefinition> direct = VocalTrackDefinition::from_ron_str(text);
        ASSERT_FALSE(direct.has_value());
        // Reading twice shows that a failure is not stored: the second read reports the same error
        // and is counted again, so 3 texts make 6 unread.
        for (int time = 0; time < 2; ++time) {
            const auto read = memo.read(kSong, text);
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().to_string(), direct.error().to_string());
        }
        EXPECT_EQ(memo.find(kSong, DefinitionMemo::digest(text)), nullptr);
    }
    EXPECT_EQ(memo.size(), 0U);
    EXPECT_EQ(memo.counts(), (DefinitionMemo::Counts{.reused = 0, .parsed = 0, .unread = 6}));
}

TEST(DefinitionMemo, DropsTheTextUsedLongestAgo) {
    DefinitionMemo memo;
    std::vector<std::string> texts;
    // The inclusive bound makes one text more than the memo can hold, and that last one forces a
    // text out below.
    for (std::uint32_t seed = 0; seed <= DefinitionMemo::capacity; ++seed) {
        texts.push_back(text_of(seeded(seed)));
    }
    for (std::size_t i = 0; i < DefinitionMemo::capacity; ++i) {
        ASSERT_TRUE(memo.read(kSong, texts[i]).has_value());
    }
    // The first is used again, so the second is the one used longest ago.
    ASSERT_NE(memo.find(kSong, DefinitionMemo::digest(texts[0])), nullptr);
    // The memo is full at this point, so this read has to push out texts[1].
    ASSERT_TRUE(memo.read(kSong, texts.back()).has_value());
    EXPECT_EQ(memo.size(), DefinitionMemo::capacity);
    EXPECT_NE(memo.find(kSong, DefinitionMemo::digest(texts[0])), nullptr);
    EXPECT_EQ(memo.find(kSong, DefinitionMemo::digest(texts[1])), nullptr);
    EXPECT_NE(memo.find(kSong, DefinitionMemo::digest(texts.back())), nullptr);

    memo.clear();
    EXPECT_EQ(memo.size(), 0U);
    EXPECT_EQ(memo.counts(), DefinitionMemo::Counts{});
    EXPECT_EQ(memo.find(kSong, DefinitionMemo::digest(texts[0])), nullptr);
}

TEST(DefinitionMemo, ReadersOnManyThreadsGetTheirOwnTexts) {
    constexpr std::uint32_t kTexts = 6;
    std::vector<std::string> texts;
    for (std::uint32_t seed = 0; seed < kTexts; ++seed) {
        texts.push_back(text_of(seeded(seed)));
    }
    DefinitionMemo memo;
    // Each reader counts its mistakes in a slot of its own, and the vector is sized before the
    // threads start, so no slot is shared or moved. The gtest check is made later, on the main
    // thread.
    std::vector<std::uint32_t> wrong(4, 0);
    std::vector<std::thread> readers;
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (std::uint32_t seed = 0; seed < kTexts; ++seed) {
                    // Reader t starts t texts further on: with 6 texts, reader 2 asks for 2, 3, 4,
                    // 5, 0, 1 in each round. The seed of the reading then tells whether it belongs
                    // to the text asked for.
                    const std::uint32_t which = (seed + t) % kTexts;
                    const auto read = memo.read(kSong, texts[which]);
                    if (!read || (*read)->pitch_seed != which) {
                        ++wrong[t];
                    }
                }
            }
        });
    }
    // The readers hold references to the memo, the texts and the slots, so they must end before
    // the slots are compared and before these locals go away.
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrong, std::vector<std::uint32_t>(wrong.size(), 0));
    // The 4 readers make 480 reads but leave one entry for each text. This holds only while the
    // capacity is at least 6.
    EXPECT_EQ(memo.size(), kTexts);
}

}  // namespace
}  // namespace velmora::track

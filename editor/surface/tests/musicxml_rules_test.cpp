/*
 * Checks two rules of the MusicXML export: text is escaped without losing what XML allows, and
 * notes are ordered by start tick first, with three further keys to break ties.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "velmora/surface/musicxml/export_order.hpp"
#include "velmora/surface/musicxml/xml_escape.hpp"

namespace velmora::surface::musicxml {
namespace {

TEST(MusicXmlRules, XmlEscapeReplacesTheFiveAndDropsWhatXmlForbids) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the literal's full length, so "a\0b"sv is three bytes; a plain literal
    // would end at the NUL. The cut-off sequence \xE1\xBB turns into one replacement character,
    // not one per byte.
    const struct {
        std::string_view text;
        std::string_view escaped;
    } cases[] = {
        {R"(a<b&c"d)", "a&lt;b&amp;c&quot;d"},
        {"'>", "&apos;&gt;"},
        {"Lời ca\xE2\x80\xA6 &amp;", "Lời ca\xE2\x80\xA6 &amp;amp;"},
        {"", ""},
        // Legal everywhere, so copied as they are.
        {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
        {"\xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xF0\x9F\x8E\xB5 \xC2\x85\x7F",
         "\xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xF0\x9F\x8E\xB5 \xC2\x85\x7F"},
        // Forbidden in XML 1.0, even as references.
        {"la\x01li\x1F\x0B\x0C"sv, "lali"},
        {"a\0b"sv, "ab"},
        {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},
        // Not UTF-8.
        {"\xFFok\xE1\xBB", "\xEF\xBF\xBDok\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xml_escape(c.text), c.escaped) << c.text;
    }
}

score::Note note(std::uint64_t id, std::uint32_t start, std::uint8_t channel, std::uint8_t key) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = start + 480;
    n.channel = score::MidiChannel{channel};
    n.midi = key;
    return n;
}

TEST(MusicXmlRules, ExportOrderIsStartThenChannelThenKeyThenId) {
    // Ids 3 to 6 tie on start and channel, so the key decides: 4 (60), then 5 and 6 (62), then 3
    // (64). Note 6 is listed before 5 so that their order must come from the id.
    const std::vector<score::Note> notes{note(1, 480, 0, 60), note(2, 0, 2, 60), note(3, 0, 1, 64),
                                         note(4, 0, 1, 60),   note(6, 0, 1, 62), note(5, 0, 1, 62)};
    std::vector<std::uint64_t> ids;
    for (const score::Note* n : export_order(notes)) {
        ids.push_back(n->id.value);
    }
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{4, 5, 6, 3, 2, 1}));
}

}  // namespace
}  // namespace velmora::surface::musicxml

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "velmora/surface/musicxml/export_order.hpp"
#include "velmora/surface/musicxml/xml_escape.hpp"

namespace velmora::surface::musicxml {
namespace {

TEST(MusicXmlRules, XmlEscapeReplacesTheFiveCharactersOnly) {
    EXPECT_EQ(xml_escape(R"(a<b&c"d)"), "a&lt;b&amp;c&quot;d");
    EXPECT_EQ(xml_escape("'>"), "&apos;&gt;");
    EXPECT_EQ(xml_escape("Lời ca\xE2\x80\xA6 &amp;"), "Lời ca\xE2\x80\xA6 &amp;amp;");
    EXPECT_EQ(xml_escape(""), "");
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

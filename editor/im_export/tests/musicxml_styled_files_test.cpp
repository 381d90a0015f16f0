// MusicXML files written by hand in the manner of MuseScore's export
// (tools/score_fixtures/styled_musicxml.py): the repeats played out, and
// voices placed, as the score sounds. MuseScore's own rewrites of such
// scores are read in notation_files_test.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/im_export/musicxml/import.hpp"

namespace velmora::im_export::musicxml {
namespace {

const std::string kData = std::string(VELMORA_TEST_DATA_DIR) + "/musicxml/";

// "ch:key start-end" per note, in note order.
std::vector<std::string> notes_of(const std::string& name) {
    auto text = base::read_file(kData + name);
    EXPECT_TRUE(text) << name;
    if (!text) {
        return {};
    }
    const std::vector<std::uint8_t> bytes(text->begin(), text->end());
    auto imported = import_musicxml(bytes);
    EXPECT_TRUE(imported) << name;
    if (!imported) {
        return {};
    }
    std::vector<std::string> out;
    for (const score::Note& n : imported->document.notes) {
        out.push_back(std::to_string(n.channel.value) + ":" + std::to_string(n.midi) + " " +
                      std::to_string(n.start_tick) + "-" + std::to_string(n.end_tick));
    }
    return out;
}

TEST(musicxml_import, StyledFilesPlayAsTheScoreSounds) {
    const struct {
        const char* file;
        std::vector<std::string> notes;
    } rows[] = {
        // A B A C D E D F: each section's second ending after its repeat.
        {"mscore_style_voltas.musicxml",
         {"0:60 0-1920", "0:62 1920-3840", "0:60 3840-5760", "0:64 5760-7680", "0:65 7680-9600",
          "0:67 9600-11520", "0:65 11520-13440", "0:69 13440-15360"}},
        // C D E F, back to the segno, D E, then the coda.
        {"mscore_style_ds_al_coda.musicxml",
         {"0:60 0-1920", "0:62 1920-3840", "0:64 3840-5760", "0:65 5760-7680", "0:62 7680-9600",
          "0:64 9600-11520", "0:67 11520-13440"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(notes_of(row.file), row.notes) << row.file;
    }
}

TEST(musicxml_import, StyledVoicesWithAndWithoutTheClosingForward) {
    const std::vector<std::string> expected = {"0:72 0-480",     "0:74 480-960",   "0:76 960-1440",
                                               "0:77 1440-1920", "0:79 1920-2400", "0:77 2400-2880",
                                               "0:76 2880-3360", "0:74 3360-3840", "0:72 3840-5760",
                                               "1:60 0-960",     "1:67 1920-2880"};
    EXPECT_EQ(notes_of("mscore_style_two_voices.musicxml"), expected);
    // The second voice stops short with no forward: the next measure still
    // starts at the measure's furthest tick.
    EXPECT_EQ(notes_of("mscore_style_two_voices_no_forward.musicxml"), expected);
}

}  // namespace
}  // namespace velmora::im_export::musicxml

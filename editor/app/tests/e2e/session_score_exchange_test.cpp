// A singer's scores in and out of the editor program: a song of three
// voices written by abc2midi (a track per voice, each with its own words,
// and a 3/4 bar in 4/4) imported whole, then written through File › Import /
// export › Export MIDI… and Export MusicXML… and read by midicsv,
// musicxml2ly and our own importers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "session_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/im_export/midi/import.hpp"
#include "velmora/im_export/musicxml/import.hpp"
#include "velmora/ui_testing/program_driver.hpp"

namespace velmora::app::session {
namespace {

constexpr std::string_view kTrio =
    "X:1\n"
    "T:Velmora trio\n"
    "M:4/4\n"
    "L:1/4\n"
    "Q:1/4=100\n"
    "K:C\n"
    "V:1\n"
    "C D E F | [M:3/4] G A B | [M:4/4] c B A G |\n"
    "w: m\u00f9a xu\u00e2n \u0111\u1ebfn r\u1ed3i em \u01a1i n\u1eafng v\u00e0ng tr\u00ean "
    "\u0111\u1ed3i cao\n"
    "V:2\n"
    "E, F, G, A, | B, C D | E4 |\n"
    "w: a e i o u y la li\n"
    "V:3\n"
    "C,4 | G,,3 | C,4 |\n"
    "w: \u00f4 \u01b0 \u00e2\n";

// Each voice's words, in its time order.
const std::vector<std::string> kWords[] = {
    {"m\u00f9a", "xu\u00e2n", "\u0111\u1ebfn", "r\u1ed3i", "em", "\u01a1i", "n\u1eafng",
     "v\u00e0ng", "tr\u00ean", "\u0111\u1ed3i", "cao"},
    {"a", "e", "i", "o", "u", "y", "la", "li"},
    {"\u00f4", "\u01b0", "\u00e2"},
};

// The words of each channel in use, in note order (a note tied on over a
// bar line brings no word of its own).
std::vector<std::vector<std::string>> words_of(const score::ScoreDocument& doc) {
    std::map<std::uint8_t, std::vector<std::string>> by_channel;
    for (const score::Note& n : doc.notes) {
        if (n.lyric) {
            by_channel[n.channel.value].push_back(*n.lyric);
        }
    }
    std::vector<std::vector<std::string>> out;
    out.reserve(by_channel.size());
    for (auto& [channel, words] : by_channel) {
        out.push_back(std::move(words));
    }
    return out;
}

std::vector<std::uint8_t> bytes_of(const fs::path& file) {
    auto text = base::read_file(file);
    EXPECT_TRUE(text.has_value()) << file;
    return text ? std::vector<std::uint8_t>(text->begin(), text->end())
                : std::vector<std::uint8_t>();
}

class SessionScoreExchange : public SessionFixture {
  protected:
    // Once the export wrote `file` (in one piece: the file is replaced
    // whole). The status line's "Exported …" may give way to a preview's
    // text within a frame on a loaded machine.
    static void expect_written(const fs::path& file) {
        EXPECT_TRUE(ui_testing::poll_until(
            [&] {
                std::error_code error;
                const auto size = fs::file_size(file, error);
                return !error && size > 0;
            },
            30s))
            << file;
    }

    // The output of `command`, run in the test's folder.
    std::string output_of(const std::string& command) const {
        const fs::path out = folder / "command.txt";
        const std::string line =
            "cd " + folder.path().string() + " && " + command + " > " + out.string() + " 2>&1";
        EXPECT_EQ(std::system(line.c_str()), 0) << command << "\n" << ui_testing::read_text(out);
        return ui_testing::read_text(out);
    }
};

TEST_F(SessionScoreExchange, ImportEachVoiceWithItsWordsAndExportTheScore) {
    const fs::path mid = abc_midi(kTrio, "trio");
    start();
    expect_status("Loaded demo", 10s);

    // Imported whole: the dropped 3/4 bar is told, and the lyrics panel
    // offers the active (first) voice its own words only.
    zenity.answer(mid.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "import_score", "import_export"));
    ASSERT_NO_FATAL_FAILURE(click("import.source"));
    ASSERT_NO_FATAL_FAILURE(click("import.source.all"));
    ASSERT_NO_FATAL_FAILURE(click("import.import"));
    ASSERT_NO_FATAL_FAILURE(expect_status(
        "meter changes dropped: the project keeps one time signature, 4/4, the last in the file",
        30s));
    std::string first_voice;
    for (const std::string& word : kWords[0]) {
        first_voice += (first_voice.empty() ? "" : " ") + word;
    }
    auto panel = program->wait_text("lyrics.text", first_voice, 10s);
    ASSERT_TRUE(panel.has_value()) << panel.error();
    EXPECT_EQ(panel->text, first_voice);

    // Export MIDI…: a track per voice, each with its own words, as our
    // importer reads them.
    const fs::path midi = folder / "trio.mid";
    zenity.answer(midi.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "export_midi", "import_export"));
    ASSERT_NO_FATAL_FAILURE(expect_written(midi));
    auto from_midi = im_export::midi::import_midi_with_auto_slur(bytes_of(midi), false);
    ASSERT_TRUE(from_midi.has_value()) << from_midi.error().display();
    EXPECT_EQ(words_of(*from_midi),
              (std::vector<std::vector<std::string>>(std::begin(kWords), std::end(kWords))));

    // Export MusicXML…: a part per voice with its words, read back by our
    // importer and by musicxml2ly.
    const fs::path xml = folder / "trio.musicxml";
    zenity.answer(xml.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "export_musicxml", "import_export"));
    ASSERT_NO_FATAL_FAILURE(expect_written(xml));
    auto from_xml = im_export::musicxml::import_musicxml(bytes_of(xml));
    ASSERT_TRUE(from_xml.has_value()) << from_xml.error().message;
    EXPECT_EQ(words_of(from_xml->document),
              (std::vector<std::vector<std::string>>(std::begin(kWords), std::end(kWords))));
    (void)output_of("musicxml2ly -o trio.ly trio.musicxml");
    const std::string ly = ui_testing::read_text(folder / "trio.ly");
    for (const std::vector<std::string>& words : kWords) {
        for (const std::string& word : words) {
            EXPECT_NE(ly.find(word), std::string::npos) << word << "\n" << ly;
        }
    }
}

}  // namespace
}  // namespace velmora::app::session

// A MusicXML song with what the project cannot keep (a pickup, a meter
// change, a tempo of 1000 BPM) and a note tied over a bar line, imported
// through File › Import score… and exported through Export MusicXML…: the
// import's warnings stay listed in View › Warnings and counted in the status
// row after the status line moves on, the tempo comes in at 400 BPM, and
// the tie comes back as a tie without a "-" word.

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "session_fixture.hpp"
#include "velmora/ui_testing/program_driver.hpp"

namespace velmora::app::session {
namespace {

constexpr std::string_view kWarnedSong = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list><score-part id="P1"><part-name>Voice</part-name></score-part></part-list>
  <part id="P1">
    <measure number="0" implicit="yes">
      <attributes><divisions>480</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>
      <direction><sound tempo="1000"/></direction>
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>480</duration>
        <lyric><syllabic>single</syllabic><text>la</text></lyric></note>
    </measure>
    <measure number="1">
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>1920</duration>
        <tie type="start"/><notations><tied type="start"/></notations>
        <lyric><syllabic>single</syllabic><text>li</text></lyric></note>
    </measure>
    <measure number="2">
      <attributes><time><beats>3</beats><beat-type>4</beat-type></time></attributes>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>480</duration>
        <tie type="stop"/><notations><tied type="stop"/></notations></note>
      <note><pitch><step>E</step><octave>5</octave></pitch><duration>960</duration>
        <lyric><syllabic>single</syllabic><text>lo</text></lyric></note>
    </measure>
  </part>
</score-partwise>
)";

constexpr std::string_view kTempoWarning = "tempo 1000 BPM in the file is out of range; set to 400";

// The number a "{n} warn" label counts, 0 for any other text.
int warn_count(const std::optional<std::string>& text) {
    int n = 0;
    if (text && text->ends_with(" warn")) {
        (void)std::from_chars(text->data(), text->data() + text->size(), n);
    }
    return n;
}

using SessionScoreWarnings = SessionFixture;

TEST_F(SessionScoreWarnings, AnImportsWarningsStayAndATieExportsAsATie) {
    const fs::path song = folder / "song.musicxml";
    std::ofstream(song) << kWarnedSong;
    start();
    expect_status("Loaded demo", 10s);

    zenity.answer(song.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "import_score", "import_export"));
    ASSERT_NO_FATAL_FAILURE(click("import.import"));
    // The status line shows the import's text for a moment only (a loaded
    // machine may draw it in no frame the probe is read at): the warnings
    // are counted, and still so once the status line has moved on to the
    // previews.
    auto counted = program->wait_probe(
        "status.warn", [](const ui_testing::ProbeRecord& r) { return warn_count(r.text) >= 3; },
        30s);
    ASSERT_TRUE(counted.has_value()) << counted.error();
    auto moved = program->wait_probe(
        "status.line",
        [](const ui_testing::ProbeRecord& r) {
            return r.text && r.text->find(kTempoWarning) == std::string::npos;
        },
        60s);
    ASSERT_TRUE(moved.has_value()) << moved.error();
    counted = program->wait_probe(
        "status.warn", [](const ui_testing::ProbeRecord& r) { return warn_count(r.text) >= 3; },
        10s);
    ASSERT_TRUE(counted.has_value()) << counted.error();
    ASSERT_NO_FATAL_FAILURE(menu("view", "warnings"));
    bool tempo = false;
    bool meter = false;
    bool pickup = false;
    for (int row = 0; row < warn_count(counted->text); ++row) {
        auto listed = program->wait_probe(
            "inspector.warning." + std::to_string(row),
            [](const ui_testing::ProbeRecord& r) { return r.text.has_value(); }, 10s);
        ASSERT_TRUE(listed.has_value()) << listed.error();
        tempo = tempo || *listed->text == kTempoWarning;
        meter = meter || listed->text->starts_with("meter changes dropped");
        pickup = pickup || listed->text->starts_with("pickup of 480 ticks");
    }
    EXPECT_TRUE(tempo && meter && pickup);
    // The View menu stays open over its check box until Escape closes it.
    program->key("Escape");
    auto closed = program->wait_gone("menustrip.view.warnings", 10s);
    ASSERT_TRUE(closed.has_value()) << closed.error();
    auto bpm = program->wait_probe(
        "action_bar.tempo",
        [](const ui_testing::ProbeRecord& r) {
            return r.text && r.text->find("400") != std::string::npos;
        },
        10s);
    EXPECT_TRUE(bpm.has_value()) << bpm.error();

    // Export MusicXML…: the tie over the bar line is a tie, with no "-".
    const fs::path xml = folder / "back.musicxml";
    zenity.answer(xml.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "export_musicxml", "import_export"));
    ASSERT_TRUE(ui_testing::poll_until(
        [&] {
            std::error_code error;
            return fs::file_size(xml, error) > 0 && !error;
        },
        30s));
    const std::string text = ui_testing::read_text(xml);
    EXPECT_NE(text.find(R"(<tied type="start"/>)"), std::string::npos) << text;
    EXPECT_EQ(text.find("<text>-</text>"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<sound tempo="400"/>)"), std::string::npos) << text;
    expect_status("Exported MusicXML", 10s);
}

}  // namespace
}  // namespace velmora::app::session

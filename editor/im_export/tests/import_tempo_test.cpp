// A tempo a file gives outside the range the editor sets (20 to 400 bpm)
// comes in at the nearer end of that range, with a warning that says so; a
// tempo that is not a positive finite number stays ignored. Both formats,
// through their adapters as the import job runs them.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "midi_testing.hpp"
#include "musicxml_documents.hpp"
#include "velmora/im_export/midi/adapter.hpp"
#include "velmora/im_export/musicxml/musicxml_adapter.hpp"

namespace velmora::im_export {
namespace {

struct TempoCase {
    const char* name;
    // The file: a Set Tempo of these microseconds per quarter (6 hex digits)
    // at tick 0 of a MIDI file, or these `tempo` attributes of `sound`
    // elements, one in each measure of a MusicXML file.
    std::vector<std::string> midi_micros;
    std::vector<std::string> musicxml_tempos;
    // "bpm@tick" per point of the imported tempo map.
    std::vector<std::string> tempo_map;
    std::vector<std::string> warnings;

    friend void PrintTo(const TempoCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<std::uint8_t> midi_file(const std::vector<std::string>& micros) {
    std::string track;
    for (const std::string& value : micros) {
        track += "00 FF 51 03 " + value + " ";
    }
    track += "00 90 3C 64 83 60 80 3C 00 00 FF 2F 00";
    return midi::testing::smf(0, 480, {track});
}

std::vector<std::uint8_t> musicxml_file(const std::vector<std::string>& tempos) {
    using musicxml::testing_documents::measure;
    using musicxml::testing_documents::note;
    std::string measures;
    for (const std::string& tempo : tempos) {
        measures += measure(fmt::format(R"(<direction><sound tempo="{}"/></direction>)", tempo) +
                            note('C', 4, 1920));
    }
    return musicxml::testing_documents::bytes_of(musicxml::testing_documents::partwise({measures}));
}

std::string warning(std::string_view file, std::string_view set) {
    return fmt::format("tempo-out-of-range: tempo {} BPM in the file is out of range; set to {}",
                       file, set);
}

const TempoCase kCases[] = {
    {"MidiOneMicrosecond", {"000001"}, {}, {"400@0"}, {warning("60000000", "400")}},
    {"MidiLongestTempo", {"FFFFFF"}, {}, {"20@0"}, {warning("3.576278899686271", "20")}},
    {"MidiZeroIgnored", {"000000"}, {}, {"120@0"}, {}},
    {"MidiLowestAndHighestKept", {"2DC6C0", "0249F0"}, {}, {"400@0"}, {}},
    {"MidiInRange", {"07A120"}, {}, {"120@0"}, {}},
    {"MusicXmlHuge", {}, {"1e300"}, {"400@0"}, {warning("1e+300", "400")}},
    {"MusicXmlTiny", {}, {"1e-300"}, {"20@0"}, {warning("1e-300", "20")}},
    {"MusicXmlJustOutside",
     {},
     {"19.5", "400.5"},
     {"20@0", "400@1920"},
     {warning("19.5", "20"), warning("400.5", "400")}},
    {"MusicXmlEdgesKept", {}, {"20", "400"}, {"20@0", "400@1920"}, {}},
    {"MusicXmlSaidOncePerTempo",
     {},
     {"1000", "72", "1000"},
     {"400@0", "72@1920", "400@3840"},
     {warning("1000", "400")}},
    {"MusicXmlNotPositiveOrNotANumberIgnored",
     {},
     {"0", "-5", "inf", "NaN", "fast"},
     {"120@0"},
     {}},
};

class import_tempo : public ::testing::TestWithParam<TempoCase> {};

TEST_P(import_tempo, OutOfRangeIsClampedAndSaid) {
    const TempoCase& c = GetParam();
    ImportOptions options;
    const bool midi = !c.midi_micros.empty();
    options.hint = midi ? FormatHint{FormatHint::Midi{}} : FormatHint{FormatHint::MusicXml{}};
    const auto result =
        midi ? midi::MidiAdapter().import_score(midi_file(c.midi_micros), options)
             : musicxml::MusicXmlAdapter().import_score(musicxml_file(c.musicxml_tempos), options);
    ASSERT_TRUE(result) << result.error().message;
    std::vector<std::string> tempo_map;
    for (const language::TempoPoint& point : result->document.tempo_map) {
        tempo_map.push_back(fmt::format("{}@{}", point.bpm, point.tick));
    }
    EXPECT_EQ(tempo_map, c.tempo_map);
    EXPECT_EQ(result->document.tempo_bpm, result->document.tempo_map.front().bpm);
    std::vector<std::string> warnings;
    for (const IoWarning& w : result->warnings) {
        warnings.push_back(w.code + ": " + w.message);
    }
    EXPECT_EQ(warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Files, import_tempo, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::im_export

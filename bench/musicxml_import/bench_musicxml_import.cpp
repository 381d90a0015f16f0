// The MusicXML import of a generated 4-part, 300-measure score whose
// repeats unroll it to 600 measures (each part: a voice with a lyric per
// quarter note, and in two parts three-note chords), against two references
// in the same run: pugixml's `load_buffer` of the same bytes, and our
// reader's own pass over the decoded text. Targets: the reader pass at most
// twice pugixml's time, the whole import at most 8 times the reader pass.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/im_export/musicxml/decode.hpp"
#include "velmora/im_export/musicxml/import.hpp"
#include "velmora/im_export/musicxml/xml_reader.hpp"

namespace {

namespace musicxml = velmora::im_export::musicxml;

// Four notes a measure make 4 * 300 * 4 = 4,800 main notes, and the two even parts add two chord
// members to each of theirs, 2 * 300 * 4 * 2 = 4,800 more: 9,600 note elements before the repeat.
constexpr int kParts = 4;
constexpr int kMeasures = 300;

std::string make_score() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
        "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
        "<score-partwise version=\"3.1\">\n  <work><work-title>Bench</work-title></work>\n"
        "  <part-list>\n";
    for (int p = 1; p <= kParts; ++p) {
        text += "    <score-part id=\"P" + std::to_string(p) +
                "\"><part-name>Part</part-name></score-part>\n";
    }
    text += "  </part-list>\n";
    // The array also holds a terminating zero at index 7, which the modulo 7 below never selects.
    const char steps[] = "CDEFGAB";
    for (int p = 1; p <= kParts; ++p) {
        text += "  <part id=\"P" + std::to_string(p) + "\">\n";
        for (int m = 0; m < kMeasures; ++m) {
            text += "    <measure number=\"" + std::to_string(m + 1) + "\">\n";
            // Divisions are set once per part and hold for its later measures: at 480 per quarter,
            // a duration of 480 is one beat and four of them fill the 4/4 measure. The forward
            // repeat opened here is closed in the last measure.
            if (m == 0) {
                text +=
                    "      <attributes><divisions>480</divisions><time><beats>4</beats>"
                    "<beat-type>4</beat-type></time></attributes>\n"
                    "      <barline location=\"left\"><repeat direction=\"forward\"/></barline>\n"
                    "      <direction><sound tempo=\"96\"/></direction>\n";
            }
            for (int beat = 0; beat < 4; ++beat) {
                // Shifts the melody by one step per measure, beat and part, so neighbours differ:
                // part 1 opens on index 1, D, and part 4 ends on (299 + 3 + 4) % 7 = 5, A.
                const char step = steps[(m + beat + p) % 7];
                text += std::string("      <note>\n        <pitch><step>") + step +
                        "</step><octave>4</octave></pitch>\n        <duration>480</duration>"
                        "<voice>1</voice><type>quarter</type>\n"
                        "        <lyric number=\"1\"><syllabic>single</syllabic><text>la" +
                        std::to_string(beat) + "</text></lyric>\n      </note>\n";
                // A note marked as chord sounds with the note before it and does not advance time,
                // so these two must follow the main note directly. They carry no lyric.
                if (p % 2 == 0) {
                    for (const char member : {'E', 'G'}) {
                        text += std::string("      <note><chord/><pitch><step>") + member +
                                "</step><octave>3</octave></pitch><duration>480</duration>"
                                "<voice>1</voice></note>\n";
                    }
                }
            }
            // Pairs with the forward repeat of the first measure, so the whole part is played
            // twice, 300 measures becoming 600.
            if (m == kMeasures - 1) {
                text += "      <barline><repeat direction=\"backward\"/></barline>\n";
            }
            text += "    </measure>\n";
        }
        text += "  </part>\n";
    }
    return text + "</score-partwise>\n";
}

const std::string& score_text() {
    static const std::string text = make_score();
    return text;
}

// Copies the characters into the byte vector that the decoder and the importer take. The callers
// do this before their timing loop, so the copy is not measured.
std::vector<std::uint8_t> score_bytes() {
    return {score_text().begin(), score_text().end()};
}

void BM_PugixmlLoadBuffer(benchmark::State& state) {
    const std::string& text = score_text();
    for (auto _ : state) {
        pugi::xml_document doc;
        // load_buffer parses a copy of its own and leaves the text unchanged, so the same string
        // serves each iteration. The document lives inside the loop, so freeing its tree is timed
        // as well.
        const pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
        benchmark::DoNotOptimize(result.status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReaderPass(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = score_bytes();
    for (auto _ : state) {
        // Decoding is repeated in the loop, so its cost belongs to the reader pass, just as the
        // import starts from the same undecoded bytes.
        const auto text = musicxml::decode_musicxml_text(bytes);
        musicxml::XmlReader reader(*text);
        std::size_t events = 0;
        while (true) {
            const auto next = reader.next();
            // The result has two layers, and the outer one is tested before the inner one is read.
            // The loop ends as soon as either is empty.
            if (!next || !*next) {
                break;
            }
            ++events;
        }
        // The count gives the pass a result that is used, so the optimizer cannot drop the loop.
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_Import(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = score_bytes();
    // Declared outside the loop because the counter below reports the count of the last iteration.
    std::size_t notes = 0;
    for (auto _ : state) {
        const auto imported = musicxml::import_musicxml(bytes);
        notes = imported->document.notes.size();
        benchmark::DoNotOptimize(notes);
    }
    state.counters["notes"] = static_cast<double>(notes);
    // Counts the input bytes, as the two references do, so the three throughput figures can be
    // compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_PugixmlLoadBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

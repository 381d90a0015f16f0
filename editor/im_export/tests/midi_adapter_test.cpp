/*
 * Tests MidiAdapter as a caller sees it: probing bytes against a hint, importing with options,
 * reporting warnings and errors, and exporting. The inputs are small MIDI files built from hex
 * event text, and placed() flattens an imported document into one line per note for comparison.
 * The last test also sends a document out and back through IoRegistry, which reaches the adapter
 * only after it has been registered.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi_testing.hpp"
#include "velmora/im_export/io_registry.hpp"
#include "velmora/im_export/midi/adapter.hpp"
#include "velmora/im_export/midi/export.hpp"

namespace velmora::im_export::midi {
namespace {

using testing::hex;
using testing::meta_hex;
using testing::smf;

// Two voices at 480 ppq: channel 0 sings "la" 0-480 then 480-960 without
// a lyric; channel 1 holds 240-720.
std::vector<std::uint8_t> two_voices() {
    // Deltas are variable-length quantities: 83 60 is 3 * 128 + 96 = 480 ticks and 81 70 is 128 +
    // 112 = 240. The second track therefore starts its note at 240 and ends it at 720, overlapping
    // both notes of the first.
    return smf(1, 480,
               {meta_hex("00", 5, "la") + "00 90 3C 64 83 60 80 3C 00 00 90 3E 64 83 60 80 3E 00",
                "81 70 91 40 64 83 60 81 40 00"});
}

// The hint is weighed along with the bytes: a MusicXml hint turns down a real MIDI file, and so
// does a hint naming an adapter, even by this adapter's own id. The four magic bytes alone are
// enough for a match, three are not.
TEST(midi_import, AdapterProbesMidiHintsAndTheMagic) {
    const MidiAdapter adapter;
    // Auto and Midi hints must give this same result, score included.
    const ProbeResult yes{"midi", "MIDI", 100};
    const struct {
        const char* what;
        FormatHint hint;
        std::vector<std::uint8_t> bytes;
        std::optional<ProbeResult> expected;
    } rows[] = {
        {"auto", FormatHint::Auto{}, two_voices(), yes},
        {"midi", FormatHint::Midi{}, hex("4D546864"), yes},
        {"three bytes", FormatHint::Auto{}, hex("4D5468"), std::nullopt},
        {"a WAV file", FormatHint::Auto{}, hex("52494646 24000000 57415645"), std::nullopt},
        {"musicxml", FormatHint::MusicXml{}, two_voices(), std::nullopt},
        {"an adapter by id", FormatHint::Adapter{"midi"}, two_voices(), std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(adapter.probe(row.bytes, row.hint), row.expected) << row.what;
    }
    EXPECT_EQ(adapter.id(), "midi");
}

// Notes as "channel:start-end lyric slur".
std::vector<std::string> placed(const score::ScoreDocument& doc) {
    std::vector<std::string> out;
    out.reserve(doc.notes.size());
    for (const score::Note& n : doc.notes) {
        // A note without a lyric prints as "()", so it can't be mistaken for one whose lyric is
        // empty. The slur text brings its own leading space, which leaves no trailing space on
        // notes without a slur.
        out.push_back(fmt::format("{}:{}-{} {}{}", n.channel.value, n.start_tick, n.end_tick,
                                  n.lyric.value_or("()"),
                                  !n.slur                             ? ""
                                  : *n.slur == score::SlurEdge::Start ? " Start"
                                                                      : " Stop"));
    }
    return out;
}

TEST(midi_import, AdapterFinishesTheImport) {
    const MidiAdapter adapter;
    // Default options leave melisma inference off, so the second note keeps its missing lyric.
    auto plain = adapter.import_score(two_voices(), {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->adapter_id, "midi");
    EXPECT_EQ(plain->label, "MIDI");
    EXPECT_TRUE(plain->warnings.empty());
    EXPECT_EQ(placed(plain->document),
              (std::vector<std::string>{"0:0-480 la", "0:480-960 ()", "1:240-720 ()"}));

    ImportOptions slurred;
    // With inference on, the note at 480 continues "la" and gets "-" and the stop mark. The note
    // on channel 1 overlaps in time but belongs to another channel, so it stays out of the run.
    slurred.auto_slur_melisma = true;
    EXPECT_EQ(placed(adapter.import_score(two_voices(), slurred)->document),
              (std::vector<std::string>{"0:0-480 la Start", "0:480-960 - Stop", "1:240-720 ()"}));

    // A target channel fits the two voices into one again, in note order:
    // channel 1's note finds no room left after channel 0's and goes.
    ImportOptions onto_two;
    // Once all notes are on channel 2, 0-480 and 480-960 only touch and both stay, while 240-720
    // overlaps them and is dropped.
    onto_two.target_channel = score::MidiChannel{2};
    auto fitted = adapter.import_score(two_voices(), onto_two);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(placed(fitted->document), (std::vector<std::string>{"2:0-480 la", "2:480-960 ()"}));
    // The document's active channel follows the target, so it points at the channel that now holds
    // the notes.
    EXPECT_EQ(fitted->document.active_channel, score::MidiChannel{2});

    ImportOptions source;
    // Channel values count from 0 but the warning text counts from 1, so value 1 is reported as
    // "channel 2".
    source.source_channel = score::MidiChannel{1};
    auto filtered = adapter.import_score(two_voices(), source);
    ASSERT_TRUE(filtered);
    EXPECT_EQ(placed(filtered->document), (std::vector<std::string>{"1:240-720 ()"}));
    EXPECT_EQ(
        filtered->warnings,
        (std::vector<IoWarning>{{"channel-filtered", "Imported only source MIDI channel 2"}}));
}

// The project keeps one time signature: a file whose time signatures
// differ, in whichever track they stand, says so; one repeated does not.
TEST(midi_import, AdapterReportsDroppedMeterChanges) {
    // The meter events carry no delta, so each row puts "00 " before them. The denominator is
    // stored as a power of two: 04 02 is 4 over 2^2, and 03 02 is 3/4.
    const std::string four_four = "FF 58 04 04 02 18 08 ";
    const std::string three_four = "FF 58 04 03 02 18 08 ";
    // This string begins with its own delta and lasts 480 ticks, so a meter event placed after it
    // falls at a later tick.
    const std::string note = "00 90 3C 64 83 60 80 3C 00 ";
    // The {} is filled per row with the meter that is kept. The pattern is a run-time string,
    // which is why the rows need fmt::runtime.
    const std::string dropped =
        "meter changes dropped: the project keeps one time signature, {}, the last in the file";
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> warnings;
    } rows[] = {
        {"one meter", smf(0, 480, {"00 " + four_four + note + "00 " + four_four}), {}},
        {"a 3/4 bar in 4/4",
         smf(0, 480, {"00 " + four_four + note + "00 " + three_four + note + "00 " + four_four}),
         {fmt::format(fmt::runtime(dropped), "4/4")}},
        // The meter is read from the tempo track; the change stands in
        // the notes' track, as abc2midi writes it.
        {"a change in another track",
         smf(1, 480, {"00 FF 51 03 07 A1 20 00 " + four_four, note + "00 " + three_four + note}),
         {fmt::format(fmt::runtime(dropped), "4/4")}},
    };
    for (const auto& row : rows) {
        // The adapter is a temporary, so the result has to hold up without it.
        auto result = MidiAdapter().import_score(row.bytes, {});
        // The loop below dereferences the result, so a failed import must stop the test here.
        ASSERT_TRUE(result) << row.what;
        std::vector<std::string> warnings;
        for (const IoWarning& warning : result->warnings) {
            // Only the texts are compared; a row with an empty list demands that there is no
            // warning at all.
            warnings.push_back(warning.message);
        }
        EXPECT_EQ(warnings, row.warnings) << row.what;
    }
}

// Each row fails for a different reason: a RIFF file has no MThd header, the second track ends
// after the key byte of a note-on with its velocity still due, and the third header's division
// E728 has its top bit set, which marks SMPTE timing instead of ticks per quarter.
TEST(midi_import, AdapterFailsWithTheImportText) {
    const MidiAdapter adapter;
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* message;
    } rows[] = {
        {hex("52494646 24000000 57415645 666D7420"), "invalid midi: no MThd header"},
        {smf(0, 96, {"00 90 3C"}), "malformed midi: channel message past the end of its track"},
        {hex("4D546864 00000006 0000 0001 E728"), "SMPTE MIDI timing is not supported"},
    };
    for (const auto& row : rows) {
        auto result = adapter.import_score(row.bytes, {});
        ASSERT_FALSE(result) << row.message;
        // Comparing whole errors pins the kind as well as the text, so a changed message in the
        // reader shows up here.
        EXPECT_EQ(result.error(), IoError::failed(row.message));
    }
}

TEST(midi_export, AdapterExportsTheFile) {
    score::ScoreDocument doc;
    doc.add_note_on_channel(0, 480, 60, score::MidiChannel{3});
    doc.notes[0].lyric = "la";
    auto result = MidiAdapter().export_score(doc, FormatHint::Auto{});
    ASSERT_TRUE(result);
    // The adapter must pass on exactly what export_midi writes, without changing a byte; the byte
    // layout itself is pinned in the exporter's own tests.
    EXPECT_EQ(result->bytes, *export_midi(doc));
    EXPECT_TRUE(result->warnings.empty());
    EXPECT_EQ(result->adapter_id, "midi");
    EXPECT_EQ(result->label, "MIDI");

    // Registered, it serves the registry in both directions.
    IoRegistry registry;
    // The registry takes a shared pointer to a const adapter, so probing, importing and exporting
    // all have to work through const methods.
    registry.register_adapter(std::make_shared<const MidiAdapter>());
    auto exported = registry.export_score(doc, FormatHint::Auto{});
    ASSERT_TRUE(exported);
    // No format is named here: with default options the registry has to find the adapter for the
    // exported bytes itself.
    auto imported = registry.import_score(exported->bytes, {});
    ASSERT_TRUE(imported);
    // Channel, ticks and lyric survive the trip, and no slur appears because the default options
    // infer none.
    EXPECT_EQ(placed(imported->document), (std::vector<std::string>{"3:0-480 la"}));
}

}  // namespace
}  // namespace velmora::im_export::midi

/*
 * Turns the demo MIDI bytes into a document with its lyrics line and status text. When the import
 * fails, a one-note stub takes its place and the status carries the error, so the caller gets a
 * song either way.
 */
#include "velmora/app/demo_song.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "velmora/base/unicode.hpp"
#include "velmora/im_export/midi/import.hpp"

namespace velmora::app {
namespace {

DemoSong stub_song(std::string_view error) {
    DemoSong song;
    song.document.name = "demo";
    const score::MidiChannel channel = song.document.active_channel;
    // The lyric is set through the id of the added note, so a refused note leaves the stub empty
    // instead of failing.
    if (const auto id = song.document.add_note_on_channel(0, 480, 67, channel)) {
        song.document.note(*id)->lyric = "sao";
    }
    song.lyrics_text = "sao";
    song.status = "Demo MIDI failed (" + std::string(error) + ") — stub track";
    return song;
}

// Blank, "+" and "-" lyrics are left out of the count but stay in the text: "sao", "+", "dem" give
// "sao + dem" and a count of 2.
bool counts_as_lyric(const std::string& lyric) {
    const std::string_view trimmed = base::trim(lyric);
    return !trimmed.empty() && trimmed != "+" && trimmed != "-";
}

}  // namespace

DemoSong demo_document(std::span<const std::uint8_t> bytes) {
    auto imported = im_export::midi::import_midi_with_auto_slur(bytes, true);
    if (!imported) {
        return stub_song(imported.error().display());
    }
    DemoSong song;
    song.document = std::move(*imported);
    score::ScoreDocument& doc = song.document;
    if (base::trim(doc.name).empty() || doc.name == "untitled") {
        doc.name = "dem_sao";
    }

    // Sorting pointers leaves the document's own note order alone; doc.notes must not change while
    // they are in use.
    std::vector<const score::Note*> ordered;
    ordered.reserve(doc.notes.size());
    for (const score::Note& note : doc.notes) {
        ordered.push_back(&note);
    }
    // Notes that start on the same tick are ordered by id, which keeps the lyrics line the same on
    // each load.
    std::ranges::sort(ordered, [](const score::Note* a, const score::Note* b) {
        return std::pair(a->start_tick, a->id) < std::pair(b->start_tick, b->id);
    });
    bool any_lyric = false;
    std::size_t lyric_count = 0;
    for (const score::Note* note : ordered) {
        if (!note->lyric) {
            continue;
        }
        if (any_lyric) {
            song.lyrics_text += ' ';
        }
        song.lyrics_text += *note->lyric;
        any_lyric = true;
        lyric_count += counts_as_lyric(*note->lyric) ? 1 : 0;
    }
    if (!any_lyric) {
        song.lyrics_text = kDemoFallbackLyrics;
    }
    song.status = "Loaded demo «Đếm sao» — " + std::to_string(doc.notes.size()) + " notes, " +
                  std::to_string(lyric_count) + " lyrics";
    return song;
}

}  // namespace velmora::app

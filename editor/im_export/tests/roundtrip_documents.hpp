#pragma once

// Songs at 480 per quarter that an export must give back note for note, both
// to our own importers and to the notation programs: several voices, tempo
// changes, pickups, ties and tuplets. Every tempo divides 60000000 (a MIDI
// tempo holds whole microseconds), no note edge lies near a bar line without
// lying on it (the MIDI import snaps those), and every note that starts with
// a note of another voice has a lyric (the MIDI import places lyrics by
// tick). A note cut at a bar line has no slur of its own: its pieces read
// back with the slur edges of their ties.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "velmora/score/document.hpp"

namespace velmora::im_export::testing {

struct SungNote {
    std::uint8_t channel;
    std::uint32_t start;
    std::uint32_t end;
    std::uint8_t key;
    std::optional<std::string> lyric;
    std::optional<score::SlurEdge> slur = std::nullopt;
};

struct RoundTripSong {
    const char* name;
    score::ScoreDocument document;

    friend void PrintTo(const RoundTripSong& song, std::ostream* out) { *out << song.name; }
};

inline score::ScoreDocument sung_song(std::vector<language::TempoPoint> tempo, std::uint32_t beats,
                                      std::uint32_t beat_type, const std::vector<SungNote>& notes) {
    score::ScoreDocument doc;
    doc.name = "round trip";
    doc.replace_tempo_map(std::move(tempo));
    doc.time_beats = beats;
    doc.time_beat_type = beat_type;
    for (const SungNote& n : notes) {
        score::Note note;
        note.id = score::NoteId{doc.next_id++};
        note.channel = score::MidiChannel{n.channel};
        note.start_tick = n.start;
        note.end_tick = n.end;
        note.midi = n.key;
        note.lyric = n.lyric;
        note.slur = n.slur;
        doc.notes.push_back(note);
    }
    doc.sort_notes();
    return doc;
}

inline std::vector<RoundTripSong> round_trip_songs() {
    using score::SlurEdge;
    return {
        // The second voice sings across the first one's notes; the tempo
        // changes between two notes of the first voice, then inside one.
        {"TwoVoicesWithTempoChanges", sung_song({{0, 120.0}, {960, 96.0}, {2400, 75.0}}, 4, 4,
                                                {{0, 0, 960, 60, "la"},
                                                 {0, 960, 1920, 62, "li"},
                                                 {0, 1920, 2880, 64, "lo"},
                                                 {0, 2880, 3840, 65, "lu"},
                                                 {1, 480, 1440, 55, "a"},
                                                 {1, 1440, 1920, 57, "e"},
                                                 {1, 1920, 3840, 53, "o"}})},
        // Inside a rest, and after the last note.
        {"TempoChangesAwayFromNotes",
         sung_song({{0, 100.0}, {960, 150.0}, {3840, 120.0}}, 4, 4,
                   {{0, 0, 480, 60, "la"}, {0, 1440, 1920, 62, "li"}})},
        {"Pickup",
         sung_song(
             {{0, 96.0}}, 3, 4,
             {{0, 960, 1440, 67, "la"}, {0, 1440, 2400, 72, "li"}, {0, 2400, 2880, 71, "lo"}})},
        // One note over a bar line, one over two.
        {"NotesOverBarLines", sung_song({{0, 120.0}}, 4, 4,
                                        {{0, 0, 1440, 60, "la"},
                                         {0, 1440, 3360, 62, "li"},
                                         {0, 3360, 3840, 64, "lo"},
                                         {0, 3840, 8640, 65, "lu"}})},
        {"Triplet", sung_song({{0, 120.0}}, 2, 4,
                              {{0, 0, 160, 60, "la"},
                               {0, 160, 320, 62, "li"},
                               {0, 320, 480, 64, "lo"},
                               {0, 480, 960, 65, "lu"}})},
        {"Melisma", sung_song({{0, 120.0}}, 4, 4,
                              {{0, 0, 480, 60, "la", SlurEdge::Start},
                               {0, 480, 960, 62, "-", SlurEdge::Stop},
                               {0, 960, 1920, 64, "li"}})},
        // Three voices in 3/4: a triplet, dotted values, ties over bar lines
        // and inside a bar, a tempo change at a bar line.
        {"ThreeVoices", sung_song({{0, 96.0}, {1440, 120.0}}, 3, 4,
                                  {{0, 0, 160, 60, "la"},
                                   {0, 160, 320, 62, "li"},
                                   {0, 320, 480, 64, "lo"},
                                   {0, 480, 1200, 65, "mùa"},
                                   {0, 1200, 1920, 67, "xuân"},
                                   {0, 1920, 2880, 65, "đến"},
                                   {1, 0, 1440, 55, "a"},
                                   {1, 1440, 2880, 57, "e"},
                                   {2, 0, 480, 48, "o"},
                                   {2, 480, 960, 50, "u"},
                                   {2, 960, 2880, 52, "i"}})},
        {"ChannelsZeroAndFifteen",
         sung_song({{0, 120.0}}, 4, 4,
                   {{0, 0, 960, 60, "la"}, {0, 960, 1920, 62, "li"}, {15, 0, 1920, 67, "lo"}})},
    };
}

}  // namespace velmora::im_export::testing

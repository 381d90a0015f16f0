#include "note_joins.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace velmora::surface::musicxml {

namespace {

bool is_continuation(const score::Note& note) {
    return note.lyric && (*note.lyric == "-" || *note.lyric == "+");
}

// Which notes continue the note before as tied pieces, and whether a slur
// stands open after each note by the notes' own marks.
void tie_notes(std::span<const score::Note* const> notes, std::vector<NoteJoin>& joins,
               std::vector<bool>& open_after) {
    bool open = false;
    std::uint64_t written_end = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const score::Note& note = *notes[i];
        if (i > 0) {
            const score::Note& before = *notes[i - 1];
            if (!written_lyric(note) && note.midi == before.midi &&
                before.end_tick > before.start_tick && before.end_tick == note.start_tick &&
                written_end == note.start_tick && (open || is_continuation(note))) {
                joins[i].tied_from_previous = true;
                joins[i - 1].tied_to_next = true;
            }
        }
        written_end = std::max<std::uint64_t>(written_end, note.start_tick) + written_length(note);
        if (note.slur) {
            open = *note.slur == score::SlurEdge::Start;
        }
        open_after[i] = open;
    }
}

// The notes whose own edge is written: all but the two edges of a slur
// whose every note after its first is tied to the note before.
std::vector<bool> written_edges(std::span<const score::Note* const> notes,
                                const std::vector<NoteJoin>& joins) {
    std::vector<bool> written(notes.size(), true);
    std::optional<std::size_t> opened;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!notes[i]->slur) {
            continue;
        }
        if (*notes[i]->slur == score::SlurEdge::Start) {
            opened = i;
            continue;
        }
        if (opened && std::all_of(joins.begin() + static_cast<std::ptrdiff_t>(*opened) + 1,
                                  joins.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                  [](const NoteJoin& join) { return join.tied_from_previous; })) {
            written[*opened] = false;
            written[i] = false;
        }
        opened.reset();
    }
    return written;
}

}  // namespace

std::uint64_t written_length(const score::Note& note) {
    return note.end_tick > note.start_tick ? note.end_tick - note.start_tick : 1;
}

std::optional<std::string> written_lyric(const score::Note& note) {
    if (note.lyric) {
        return is_continuation(note) ? std::nullopt : note.lyric;
    }
    return note.phoneme_override;
}

std::vector<NoteJoin> join_notes(std::span<const score::Note* const> notes) {
    std::vector<NoteJoin> joins(notes.size());
    std::vector<bool> open_after(notes.size(), false);
    tie_notes(notes, joins, open_after);
    const std::vector<bool> own_written = written_edges(notes, joins);

    // A continuation under no slur and not tied: a slur from the note
    // before, unless its own stop already ends one there.
    std::vector<bool> added_start(notes.size(), false);
    std::vector<bool> added_stop(notes.size(), false);
    for (std::size_t i = 1; i < notes.size(); ++i) {
        if (is_continuation(*notes[i]) && !joins[i].tied_from_previous && !open_after[i - 1]) {
            added_start[i - 1] = true;
            added_stop[i] = notes[i]->slur != score::SlurEdge::Stop;
        }
    }

    // The numbers: a stop closes the open slur's number; a start where a
    // slur numbered 1 stops or stands open takes 2.
    int open_number = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::optional<score::SlurEdge> own =
            own_written[i] ? notes[i]->slur : std::optional<score::SlurEdge>();
        const bool own_stop = own == score::SlurEdge::Stop;
        const bool own_start = own == score::SlurEdge::Start;
        std::vector<SlurLine>& lines = joins[i].slurs;
        int stopped = 0;
        if (own_stop || added_stop[i]) {
            stopped = open_number != 0 ? open_number : 1;
            open_number = 0;
        }
        if (own_start || added_start[i]) {
            open_number = (stopped == 1 || (stopped == 0 && open_number == 1)) ? 2 : 1;
        }
        // Lines added for a neighbour come first, the note's own edge last.
        if (added_stop[i]) {
            lines.push_back({false, stopped, false, false});
        }
        if (added_start[i]) {
            lines.push_back({true, open_number, false, false});
        }
        if (own_stop) {
            lines.push_back({false, stopped, false, true});
        }
        if (own_start) {
            lines.push_back({true, open_number, true, true});
        }
    }
    return joins;
}

std::string slur_element(const SlurLine& line) {
    const std::string_view type = line.start ? "start" : "stop";
    if (line.number == 1) {
        return fmt::format(R"(<slur type="{}"/>)", type);
    }
    return fmt::format(R"(<slur type="{}" number="{}"/>)", type, line.number);
}

}  // namespace velmora::surface::musicxml

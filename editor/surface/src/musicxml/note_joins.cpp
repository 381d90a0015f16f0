#include "note_joins.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace velmora::surface::musicxml {

namespace {

bool is_continuation(const score::Note& note) {
    return note.lyric && (*note.lyric == "-" || *note.lyric == "+");
}

// Which notes continue the note before as tied pieces.
void tie_notes(std::span<const score::Note* const> notes, std::vector<NoteJoin>& joins) {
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
    }
}

using Edges = std::vector<std::optional<score::SlurEdge>>;

// Whether every note of a span after its first is tied to the note before.
bool all_tied(const std::vector<NoteJoin>& joins, std::size_t first, std::size_t last) {
    return std::all_of(joins.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                       joins.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                       [](const NoteJoin& join) { return join.tied_from_previous; });
}

// The notes' own edges as written. A stop closes the latest start still
// open; a slur whose every note after its first is tied to the note before
// is the tie alone, and neither edge is written. Of the others, one slur is
// written at a time: a start while one is open is not written (the open
// slur runs on to the next stop), nor a stop with none open; a start that
// no stop follows ends where the last tie after it ends, else is not
// written.
Edges written_edges(std::span<const score::Note* const> notes, const std::vector<NoteJoin>& joins) {
    Edges edges(notes.size());
    std::vector<bool> tie_end(notes.size(), false);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        edges[i] = notes[i]->slur;
        if (edges[i] == score::SlurEdge::Start) {
            starts.push_back(i);
        } else if (edges[i] == score::SlurEdge::Stop && !starts.empty()) {
            const std::size_t start = starts.back();
            starts.pop_back();
            if (all_tied(joins, start, i)) {
                edges[start].reset();
                edges[i].reset();
                tie_end[i] = true;
            }
        }
    }
    // Indexes, `kNone` for none (an optional index here makes GCC 12 warn
    // falsely of an uninitialised value).
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::size_t opened = kNone;
    std::size_t last_tie_end = kNone;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (edges[i] == score::SlurEdge::Start) {
            if (opened != kNone) {
                edges[i].reset();
            } else {
                opened = i;
                last_tie_end = kNone;
            }
        } else if (edges[i] == score::SlurEdge::Stop) {
            if (opened == kNone) {
                edges[i].reset();
            }
            opened = kNone;
        } else if (tie_end[i]) {
            last_tie_end = i;
        }
    }
    if (opened != kNone) {
        if (last_tie_end != kNone) {
            edges[last_tie_end] = score::SlurEdge::Stop;
        } else {
            edges[opened].reset();
        }
    }
    return edges;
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
    tie_notes(notes, joins);
    const Edges own_edges = written_edges(notes, joins);

    // A continuation under no written slur and not tied: a slur from the
    // note before (its own edge, under none, is no stop).
    std::vector<bool> added_start(notes.size(), false);
    std::vector<bool> added_stop(notes.size(), false);
    bool open = false;
    for (std::size_t i = 1; i < notes.size(); ++i) {
        if (own_edges[i - 1]) {
            open = *own_edges[i - 1] == score::SlurEdge::Start;
        }
        if (is_continuation(*notes[i]) && !joins[i].tied_from_previous && !open) {
            added_start[i - 1] = true;
            added_stop[i] = true;
        }
    }

    // The numbers: a stop closes the open slur's number; a start where a
    // slur numbered 1 stops or stands open takes 2.
    int open_number = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::optional<score::SlurEdge> own = own_edges[i];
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

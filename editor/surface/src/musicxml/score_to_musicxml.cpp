#include "velmora/surface/musicxml/score_to_musicxml.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <ranges>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "note_joins.hpp"
#include "velmora/base/float_text.hpp"
#include "velmora/score/tempo_map.hpp"
#include "velmora/surface/musicxml/export_order.hpp"
#include "velmora/surface/musicxml/note_value.hpp"
#include "velmora/surface/musicxml/xml_escape.hpp"

namespace velmora::surface::musicxml {

namespace {

struct Step {
    char letter;
    bool raised;
};

constexpr std::array<Step, 12> kSteps = {{{'C', false},
                                          {'C', true},
                                          {'D', false},
                                          {'D', true},
                                          {'E', false},
                                          {'F', false},
                                          {'F', true},
                                          {'G', false},
                                          {'G', true},
                                          {'A', false},
                                          {'A', true},
                                          {'B', false}}};

// Writes one part's measures; keeps the measure number, the position in
// the measure and the position in the part (the sum of the lengths written,
// which is where a reader stands).
class Writer {
  public:
    Writer(std::string& out, std::uint64_t divisions, std::uint64_t measure_length)
        : out_(out), divisions_(divisions), length_(measure_length) {}

    void line(int indent, std::string_view text) {
        out_.append(static_cast<std::size_t>(indent), ' ');
        out_ += text;
        out_ += '\n';
    }

    void open_measure() { line(4, fmt::format("<measure number=\"{}\">", number_)); }

    // Opens the part with that number (from 1) and its first measure.
    void open_part(std::size_t part) {
        line(2, fmt::format(R"(<part id="P{}">)", part));
        position_ = 0;
        at_ = 0;
        number_ = 1;
        open_measure();
    }

    // Breaks the measure when it is full, before something is written.
    void make_room() {
        if (position_ >= length_) {
            line(4, "</measure>");
            ++number_;
            open_measure();
            position_ = 0;
        }
    }
    std::uint64_t room() const { return length_ - position_; }
    std::uint64_t divisions() const { return divisions_; }
    std::string& text() { return out_; }
    std::uint64_t at() const { return at_; }
    void advance(std::uint64_t ticks) {
        position_ += ticks;
        at_ += ticks;
    }

  private:
    std::string& out_;
    std::uint64_t divisions_;
    std::uint64_t length_;
    std::uint64_t position_ = 0;
    std::uint64_t at_ = 0;
    std::uint64_t number_ = 1;
};

// The value lines of a rest or note: its `<type>`, dots and, for a
// triplet, the time modification.
void write_value(Writer& w, const NoteValue& value) {
    w.line(8, fmt::format("<type>{}</type>", value.type));
    for (int dot = 0; dot < value.dots; ++dot) {
        w.line(8, "<dot/>");
    }
    if (value.triplet) {
        w.line(8, "<time-modification>");
        w.line(10, "<actual-notes>3</actual-notes>");
        w.line(10, "<normal-notes>2</normal-notes>");
        w.line(8, "</time-modification>");
    }
}

// Where a written value stands in a run of triplets: the bracket opens on
// the first of a run and closes where the run fills two of its first
// value's undotted type, or where the run ends.
struct TupletEdges {
    bool start = false;
    bool stop = false;
};

void write_rest(Writer& w, const NoteValue& value, TupletEdges tuplet) {
    w.line(6, "<note>");
    w.line(8, "<rest/>");
    w.line(8, fmt::format("<duration>{}</duration>", value.ticks));
    w.line(8, "<voice>1</voice>");
    write_value(w, value);
    if (tuplet.start || tuplet.stop) {
        w.line(8, "<notations>");
        if (tuplet.start) {
            w.line(8, "<tuplet type=\"start\"/>");
        }
        if (tuplet.stop) {
            w.line(8, "<tuplet type=\"stop\"/>");
        }
        w.line(8, "</notations>");
    }
    w.line(6, "</note>");
}

// A piece of a note: its value, whether it is the note's first or last
// piece, whether it continues the piece before (of its note, or of the note
// it is a tied piece of) and whether a piece follows it tied.
struct Piece {
    NoteValue value;
    bool first = false;
    bool last = false;
    bool tie_stop = false;
    bool tie_start = false;
    TupletEdges tuplet;
};

void write_piece(Writer& w, const score::Note& note, const Piece& piece, const NoteJoin& join,
                 const std::optional<std::string>& lyric) {
    const Step step = kSteps[note.midi % 12];
    const int octave = (note.midi / 12) - 1;
    w.line(6, "<note>");
    w.line(8, "<pitch>");
    w.line(10, fmt::format("<step>{}</step>", step.letter));
    if (step.raised) {
        w.line(10, "<alter>1</alter>");
    }
    w.line(10, fmt::format("<octave>{}</octave>", octave));
    w.line(8, "</pitch>");
    w.line(8, fmt::format("<duration>{}</duration>", piece.value.ticks));
    if (piece.tie_stop) {
        w.line(8, "<tie type=\"stop\"/>");
    }
    if (piece.tie_start) {
        w.line(8, "<tie type=\"start\"/>");
    }
    w.line(8, "<voice>1</voice>");
    write_value(w, piece.value);

    std::vector<std::string> notations;
    if (piece.tie_stop) {
        notations.emplace_back("<tied type=\"stop\"/>");
    }
    if (piece.tie_start) {
        notations.emplace_back("<tied type=\"start\"/>");
    }
    if (piece.tuplet.start) {
        notations.emplace_back("<tuplet type=\"start\"/>");
    }
    if (piece.tuplet.stop) {
        notations.emplace_back("<tuplet type=\"stop\"/>");
    }
    for (const SlurLine& slur : join.slurs) {
        if (slur.on_first_piece ? piece.first : piece.last) {
            notations.push_back(slur_element(slur));
        }
    }
    if (note.breath) {
        notations.emplace_back("<articulations><breath-mark/></articulations>");
    }
    if (note.accent) {
        notations.emplace_back("<articulations><accent/></articulations>");
    }
    if (note.staccato) {
        notations.emplace_back("<articulations><staccato/></articulations>");
    }
    if (!notations.empty()) {
        w.line(8, "<notations>");
        for (const std::string& notation : notations) {
            w.line(8, notation);
        }
        w.line(8, "</notations>");
    }
    if (piece.first && lyric) {
        w.line(8, "<lyric number=\"1\">");
        w.line(10, "<syllabic>single</syllabic>");
        w.line(10, fmt::format("<text>{}</text>", xml_escape(*lyric)));
        w.line(8, "</lyric>");
    }
    w.line(6, "</note>");
}

// A tempo as written: the bpm, 1 for a bpm not above 1 or not finite.
double written_bpm(double bpm) {
    return std::isfinite(bpm) && bpm > 1.0 ? bpm : 1.0;
}

// The printed mark: the bpm rounded to at most two decimals.
std::string per_minute_text(double bpm) {
    std::string text = fmt::format("{:.2f}", bpm);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.ends_with('.')) {
        text.pop_back();
    }
    return text;
}

// The mark rounded for reading, the sound exact: the shortest decimal that
// reads back as the bpm.
void write_tempo(Writer& w, double bpm) {
    w.line(6, R"(<direction placement="above">)");
    w.line(8, "<direction-type>");
    w.line(10, "<metronome>");
    w.line(12, "<beat-unit>quarter</beat-unit>");
    w.line(12, fmt::format("<per-minute>{}</per-minute>", per_minute_text(bpm)));
    w.line(10, "</metronome>");
    w.line(8, "</direction-type>");
    w.line(8, fmt::format(R"(<sound tempo="{}"/>)", base::mix_key_float(bpm)));
    w.line(6, "</direction>");
}

// `backup` or `forward` by that many ticks.
void write_move(Writer& w, std::string_view element, std::uint64_t ticks) {
    w.line(6, fmt::format("<{}>", element));
    w.line(8, fmt::format("<duration>{}</duration>", ticks));
    w.line(6, fmt::format("</{}>", element));
}

struct TempoChange {
    std::uint64_t tick;
    double bpm;
};

// Where a part's notes end as written: a note that starts before the end of
// the one before follows it directly.
std::uint64_t written_end(std::span<const score::Note* const> notes) {
    std::uint64_t end = 0;
    for (const score::Note* note : notes) {
        end = std::max<std::uint64_t>(end, note->start_tick) + written_length(*note);
    }
    return end;
}

// One part's rests and note pieces, with the tempo changes of the part at
// their ticks: between two things written where the change falls between
// them (a rest is cut there), else after the note piece it falls in, by a
// backup to its tick and a forward back. Counts the notes written off the
// notation grid: a note with such a value, or with one in the rests before
// it (after it, for the part's last note).
class PartStream {
  public:
    PartStream(Writer& w, std::span<const TempoChange> changes) : w_(w), changes_(changes) {}

    void rests_until(std::uint64_t tick) {
        while (w_.at() < tick) {
            make_room();
            changes_due();
            std::uint64_t rest = std::min(w_.room(), tick - w_.at());
            if (!changes_.empty()) {
                rest = std::min(rest, changes_.front().tick - w_.at());
            }
            for (const NoteValue& value : note_values(rest, w_.divisions())) {
                const std::size_t begin = w_.text().size();
                const TupletEdges edges = tuplet_edges(value);
                rests_off_grid_ = rests_off_grid_ || is_off_grid(value, w_.divisions());
                write_rest(w_, value, edges);
                keep_tuplet_open(value, edges, begin);
                w_.advance(value.ticks);
            }
        }
    }

    void note(const score::Note& note, const NoteJoin& join) {
        const std::uint64_t length = written_length(note);
        const std::optional<std::string> lyric = written_lyric(note);
        bool off_grid = std::exchange(rests_off_grid_, false);
        for (std::uint64_t left = length; left > 0;) {
            make_room();
            changes_due();
            const std::uint64_t ticks = std::max<std::uint64_t>(std::min(w_.room(), left), 1);
            const std::vector<NoteValue> values = note_values(ticks, w_.divisions());
            for (std::size_t i = 0; i < values.size(); ++i) {
                const std::size_t begin = w_.text().size();
                const TupletEdges edges = tuplet_edges(values[i]);
                const bool first = left == length && i == 0;
                const bool last = ticks == left && i + 1 == values.size();
                off_grid = off_grid || is_off_grid(values[i], w_.divisions());
                write_piece(w_, note,
                            Piece{values[i], first, last, !first || join.tied_from_previous,
                                  !last || join.tied_to_next, edges},
                            join, lyric);
                keep_tuplet_open(values[i], edges, begin);
                tempo_inside(values[i].ticks);
                w_.advance(values[i].ticks);
            }
            left -= ticks;
        }
        last_note_ = off_grid ? LastNote::OffGrid : LastNote::OnGrid;
        off_grid_notes_ += off_grid ? 1 : 0;
    }

    // Rests up to `tick` and on to the end of its measure, then the changes
    // at the end, in the last measure.
    void finish(std::uint64_t tick) {
        rests_until(tick);
        rests_until(w_.at() + w_.room());
        close_tuplet();
        changes_due();
        if (rests_off_grid_ && last_note_ == LastNote::OnGrid) {
            ++off_grid_notes_;
        }
    }

    [[nodiscard]] std::size_t off_grid_notes() const { return off_grid_notes_; }

  private:
    void make_room() {
        if (w_.room() == 0) {
            close_tuplet();
        }
        w_.make_room();
    }

    void changes_due() {
        for (; !changes_.empty() && changes_.front().tick <= w_.at();
             changes_ = changes_.subspan(1)) {
            write_tempo(w_, changes_.front().bpm);
        }
    }

    // The tempo changes inside a piece about to be written past: after it,
    // by a backup to the change and a forward back.
    void tempo_inside(std::uint64_t ticks) {
        const std::uint64_t end = w_.at() + ticks;
        for (; !changes_.empty() && changes_.front().tick < end; changes_ = changes_.subspan(1)) {
            write_move(w_, "backup", end - changes_.front().tick);
            write_tempo(w_, changes_.front().bpm);
            write_move(w_, "forward", end - changes_.front().tick);
        }
    }

    // The bracket edges of the value about to be written: a triplet opens a
    // bracket when none is open and closes it once the bracket holds two
    // of the first value's undotted type (three of its triplets); any other
    // value closes an open bracket first.
    TupletEdges tuplet_edges(const NoteValue& value) {
        if (!value.triplet) {
            close_tuplet();
            return {};
        }
        TupletEdges edges;
        if (!tuplet_) {
            tuplet_ = OpenTuplet{value.ticks * 3, 0, 0};
            edges.start = true;
        }
        tuplet_->filled += value.ticks;
        if (tuplet_->filled >= tuplet_->length) {
            tuplet_.reset();
            edges.stop = true;
        }
        return edges;
    }

    // After a triplet that leaves its bracket open, where its stop goes
    // should the bracket end early: last in its notations, or where they
    // would stand (before a lyric, else before the note's end).
    void keep_tuplet_open(const NoteValue& value, const TupletEdges& edges, std::size_t begin) {
        if (!value.triplet || edges.stop || !tuplet_) {
            return;
        }
        const std::string& text = w_.text();
        if (const std::size_t at = text.find("        </notations>\n", begin);
            at != std::string::npos) {
            tuplet_->stop_at = at;
            tuplet_->has_notations = true;
            return;
        }
        std::size_t at = text.find("        <lyric", begin);
        if (at == std::string::npos) {
            at = text.rfind("      </note>");
        }
        tuplet_->stop_at = at;
        tuplet_->has_notations = false;
    }

    // Ends an open bracket on the last triplet written.
    void close_tuplet() {
        if (!tuplet_) {
            return;
        }
        const std::string_view stop = "        <tuplet type=\"stop\"/>\n";
        w_.text().insert(tuplet_->stop_at,
                         tuplet_->has_notations
                             ? std::string(stop)
                             : fmt::format("        <notations>\n{}        </notations>\n", stop));
        tuplet_.reset();
    }

    struct OpenTuplet {
        std::uint64_t length = 0;
        std::uint64_t filled = 0;
        std::size_t stop_at = 0;
        bool has_notations = false;
    };

    enum class LastNote { None, OnGrid, OffGrid };

    Writer& w_;
    std::span<const TempoChange> changes_;
    std::optional<OpenTuplet> tuplet_;
    // Whether a rest written since the last note is off the grid.
    bool rests_off_grid_ = false;
    LastNote last_note_ = LastNote::None;
    std::size_t off_grid_notes_ = 0;
};

}  // namespace

std::uint64_t measure_ticks(const score::ScoreDocument& document) {
    const std::uint64_t divisions = document.ppq == 0 ? 1 : document.ppq;
    const std::uint64_t beats = document.time_beats == 0 ? 1 : document.time_beats;
    const std::uint64_t beat_type = document.time_beat_type == 0 ? 1 : document.time_beat_type;
    const auto whole = static_cast<unsigned __int128>(divisions) * beats * 4 / beat_type;
    return std::max(static_cast<std::uint64_t>(std::min<unsigned __int128>(
                        whole, std::numeric_limits<std::uint64_t>::max())),
                    divisions);
}

std::string score_to_musicxml(const score::ScoreDocument& document) {
    return write_musicxml(document).text;
}

MusicXmlText write_musicxml(const score::ScoreDocument& document) {
    const std::uint64_t divisions = document.ppq == 0 ? 1 : document.ppq;
    const std::uint64_t beats = document.time_beats == 0 ? 1 : document.time_beats;
    const std::uint64_t beat_type = document.time_beat_type == 0 ? 1 : document.time_beat_type;
    const std::uint64_t measure_length = measure_ticks(document);

    // One part per channel in use, in channel order, when there are several;
    // else one part of every note.
    const std::vector<const score::Note*> order = export_order(document.notes);
    std::vector<std::uint8_t> channels;
    channels.reserve(order.size());
    for (const score::Note* note : order) {
        channels.push_back(note->channel.value);
    }
    std::ranges::sort(channels);
    channels.erase(std::ranges::unique(channels).begin(), channels.end());
    std::vector<std::vector<const score::Note*>> parts(std::max<std::size_t>(channels.size(), 1));
    for (const score::Note* note : order) {
        const auto part = std::ranges::lower_bound(channels, note->channel.value);
        parts[channels.size() > 1 ? static_cast<std::size_t>(part - channels.begin()) : 0]
            .push_back(note);
    }

    // The tempo map's points after the first, in the first part; every part
    // runs to the latest note end or change.
    std::vector<TempoChange> changes;
    for (const language::TempoPoint& point :
         score::tempo_map::normalize_tempo_map(document.tempo_map) | std::views::drop(1)) {
        changes.push_back({point.tick, written_bpm(point.bpm)});
    }
    std::uint64_t end = changes.empty() ? 0 : changes.back().tick;
    for (const std::vector<const score::Note*>& part : parts) {
        end = std::max(end, written_end(part));
    }

    MusicXmlText out;
    Writer w(out.text, divisions, measure_length);
    w.line(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    w.line(0, R"(<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" )"
              R"("http://www.musicxml.org/dtds/partwise.dtd">)");
    w.line(0, R"(<score-partwise version="3.1">)");
    w.line(2, fmt::format("<work><work-title>{}</work-title></work>", xml_escape(document.name)));
    w.line(2, "<part-list>");
    for (std::size_t i = 1; i <= parts.size(); ++i) {
        w.line(4, fmt::format(R"(<score-part id="P{}">)", i));
        w.line(6, i == 1 ? std::string("<part-name>Voice</part-name>")
                         : fmt::format("<part-name>Voice {}</part-name>", i));
        w.line(4, "</score-part>");
    }
    w.line(2, "</part-list>");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        w.open_part(i + 1);
        w.line(6, "<attributes>");
        w.line(8, fmt::format("<divisions>{}</divisions>", divisions));
        w.line(8, "<key><fifths>0</fifths></key>");
        w.line(8, "<time>");
        w.line(10, fmt::format("<beats>{}</beats>", beats));
        w.line(10, fmt::format("<beat-type>{}</beat-type>", beat_type));
        w.line(8, "</time>");
        w.line(8, "<clef><sign>G</sign><line>2</line></clef>");
        w.line(6, "</attributes>");
        if (i == 0) {
            write_tempo(w, written_bpm(document.tempo_bpm));
        }
        PartStream stream(
            w, i == 0 ? std::span<const TempoChange>(changes) : std::span<const TempoChange>());
        const std::vector<NoteJoin> joins = join_notes(parts[i]);
        for (std::size_t k = 0; k < parts[i].size(); ++k) {
            stream.rests_until(parts[i][k]->start_tick);
            stream.note(*parts[i][k], joins[k]);
        }
        stream.finish(end);
        out.off_grid_notes += stream.off_grid_notes();
        w.line(4, "</measure>");
        w.line(2, "</part>");
    }
    w.line(0, "</score-partwise>");
    return out;
}

}  // namespace velmora::surface::musicxml

#include "velmora/surface/musicxml/score_to_musicxml.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

#include "velmora/base/float_text.hpp"
#include "velmora/surface/musicxml/export_order.hpp"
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

class Writer {
  public:
    Writer(std::string& out, std::uint64_t measure_length) : out_(out), length_(measure_length) {}

    void line(int indent, std::string_view text) {
        out_.append(static_cast<std::size_t>(indent), ' ');
        out_ += text;
        out_ += '\n';
    }

    void open_measure() { line(4, fmt::format("<measure number=\"{}\">", number_)); }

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
    void advance(std::uint64_t ticks) { position_ += ticks; }

  private:
    std::string& out_;
    std::uint64_t length_;
    std::uint64_t position_ = 0;
    std::uint64_t number_ = 1;
};

void write_rest(Writer& w, std::uint64_t ticks) {
    w.line(6, "<note>");
    w.line(8, "<rest/>");
    w.line(8, fmt::format("<duration>{}</duration>", ticks));
    w.line(8, "<voice>1</voice>");
    w.line(8, "<type>quarter</type>");
    w.line(6, "</note>");
}

struct Piece {
    std::uint64_t ticks = 0;
    bool first = false;
    bool last = false;
};

void write_piece(Writer& w, const score::Note& note, const Piece& piece,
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
    w.line(8, fmt::format("<duration>{}</duration>", piece.ticks));
    w.line(8, "<voice>1</voice>");
    w.line(8, "<type>quarter</type>");

    std::vector<std::string_view> notations;
    if (!piece.first) {
        notations.emplace_back("<tied type=\"stop\"/>");
    }
    if (!piece.last) {
        notations.emplace_back("<tied type=\"start\"/>");
    }
    if (piece.first && note.slur == score::SlurEdge::Start) {
        notations.emplace_back("<slur type=\"start\"/>");
    }
    if (piece.last && note.slur == score::SlurEdge::Stop) {
        notations.emplace_back("<slur type=\"stop\"/>");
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
        for (const std::string_view notation : notations) {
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

}  // namespace

std::string score_to_musicxml(const score::ScoreDocument& document) {
    const std::uint64_t divisions = document.ppq == 0 ? 1 : document.ppq;
    const std::uint64_t beats = document.time_beats == 0 ? 1 : document.time_beats;
    const std::uint64_t beat_type = document.time_beat_type == 0 ? 1 : document.time_beat_type;
    const double bpm = document.tempo_bpm;
    const double tempo = std::isfinite(bpm) && bpm > 1.0 ? bpm : 1.0;
    const std::string tempo_text = base::mix_key_float(tempo);
    const auto whole = static_cast<unsigned __int128>(divisions) * beats * 4 / beat_type;
    const std::uint64_t measure_length =
        std::max(static_cast<std::uint64_t>(
                     std::min<unsigned __int128>(whole, std::numeric_limits<std::uint64_t>::max())),
                 divisions);

    std::string out;
    Writer w(out, measure_length);
    w.line(0, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    w.line(0, R"(<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" )"
              R"("http://www.musicxml.org/dtds/partwise.dtd">)");
    w.line(0, R"(<score-partwise version="3.1">)");
    w.line(2, fmt::format("<work><work-title>{}</work-title></work>", xml_escape(document.name)));
    w.line(2, "<part-list>");
    w.line(4, R"(<score-part id="P1">)");
    w.line(6, "<part-name>Voice</part-name>");
    w.line(4, "</score-part>");
    w.line(2, "</part-list>");
    w.line(2, R"(<part id="P1">)");
    w.open_measure();
    w.line(6, "<attributes>");
    w.line(8, fmt::format("<divisions>{}</divisions>", divisions));
    w.line(8, "<key><fifths>0</fifths></key>");
    w.line(8, "<time>");
    w.line(10, fmt::format("<beats>{}</beats>", beats));
    w.line(10, fmt::format("<beat-type>{}</beat-type>", beat_type));
    w.line(8, "</time>");
    w.line(8, "<clef><sign>G</sign><line>2</line></clef>");
    w.line(6, "</attributes>");
    w.line(6, R"(<direction placement="above">)");
    w.line(8, "<direction-type>");
    w.line(10, "<metronome>");
    w.line(12, "<beat-unit>quarter</beat-unit>");
    w.line(12, fmt::format("<per-minute>{}</per-minute>", tempo_text));
    w.line(10, "</metronome>");
    w.line(8, "</direction-type>");
    w.line(8, fmt::format(R"(<sound tempo="{}"/>)", tempo_text));
    w.line(6, "</direction>");

    // The written end: the end of the latest note written so far.
    std::uint64_t written = 0;
    for (const score::Note* note : export_order(document.notes)) {
        const std::uint64_t start = note->start_tick;
        for (std::uint64_t gap = start > written ? start - written : 0; gap > 0;) {
            w.make_room();
            const std::uint64_t rest = std::min(w.room(), gap);
            write_rest(w, rest);
            w.advance(rest);
            gap -= rest;
        }
        const std::uint64_t length =
            note->end_tick > note->start_tick ? note->end_tick - note->start_tick : 1;
        const std::optional<std::string>& lyric =
            note->lyric ? note->lyric : note->phoneme_override;
        for (std::uint64_t left = length; left > 0;) {
            w.make_room();
            const std::uint64_t ticks = std::max<std::uint64_t>(std::min(w.room(), left), 1);
            write_piece(w, *note, Piece{ticks, left == length, ticks == left}, lyric);
            w.advance(ticks);
            left -= ticks;
        }
        written = std::max(written, start) + length;
    }
    w.line(4, "</measure>");
    w.line(2, "</part>");
    w.line(0, "</score-partwise>");
    return out;
}

}  // namespace velmora::surface::musicxml

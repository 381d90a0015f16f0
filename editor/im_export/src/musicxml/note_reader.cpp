/*
 * Builds a score document from MusicXML events fed in playing order. Opening tags and texts fill
 * in the current note, and end tags complete it and move the time cursor. Notes wait in a list,
 * with their marks in a second list of the same order, and times are kept in a common unit per
 * quarter. `finish` places the notes, rescales to 480 ticks a quarter, collects the last warnings
 * and moves the result out, so it is called once, after the last event.
 */
#include "note_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <limits>
#include <numeric>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "velmora/im_export/musicxml/number_text.hpp"
#include "velmora/im_export/note_placement.hpp"

namespace velmora::im_export::musicxml {

namespace {

constexpr std::uint32_t kLastTick = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxCommonDivisions = 65536;
constexpr std::uint64_t kTicksPerQuarter = 480;

constexpr std::array<std::string_view, 8> kDynamics = {"p",  "pp", "ppp", "mp",
                                                       "mf", "f",  "ff",  "fff"};
constexpr std::array<std::string_view, 5> kUnsupported = {"grace", "tuplet", "harmony", "ornaments",
                                                          "figured-bass"};

std::uint32_t saturated(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, kLastTick));
}

// A signed 8-bit decimal with an optional sign; none otherwise.
std::optional<std::int8_t> parse_i8(std::string_view text) {
    // `from_chars` takes a minus but no plus, so the plus is removed first. Without the inner
    // check "+-3" would read as -3.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    std::int8_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text has to be used up: "1.5" gives none, and so does 200, which doesn't fit in 8
    // bits.
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

// The slur edge of a `slur` or `tie` type.
std::optional<score::SlurEdge> edge_of(std::string_view type) {
    if (type == "start") {
        return score::SlurEdge::Start;
    }
    if (type == "stop") {
        return score::SlurEdge::Stop;
    }
    return std::nullopt;
}

// The slur decides, else the tie; a word's syllables are sung one by one,
// so `syllabic` makes no edge.
std::optional<score::SlurEdge> slur_of(const XmlNote& note) {
    // The choice falls on presence, not on a usable value: a slur of type "continue" gives no
    // edge, even when the tie says "start".
    const std::optional<std::string>& deciding = note.slur_type ? note.slur_type : note.tie_type;
    return deciding ? edge_of(*deciding) : std::nullopt;
}

// The syllable's text, whatever its `syllabic`; a continued syllable
// without one is "-".
std::optional<std::string> lyric_of(const XmlNote& note) {
    if (note.lyric) {
        return note.lyric;
    }
    if (note.syllabic == "end" || note.syllabic == "middle") {
        return std::string("-");
    }
    return std::nullopt;
}

}  // namespace

// The least common multiple lets durations under different `divisions` convert without rounding: 4
// and 6 give 12. Zero counts as 1. If the multiple passes the limit, the largest value is used
// instead, and some durations may then be rounded.
std::optional<std::uint32_t> common_divisions(std::span<const std::uint32_t> values) {
    if (values.empty()) {
        return std::nullopt;
    }
    std::uint64_t multiple = 1;
    std::uint32_t largest = 1;
    for (const std::uint32_t value : values) {
        const std::uint64_t v = std::max<std::uint32_t>(value, 1);
        largest = std::max(largest, static_cast<std::uint32_t>(v));
        // No further multiple is taken once the limit is passed. Up to there the product stays
        // below 2^48, so 64 bits are enough.
        if (multiple <= kMaxCommonDivisions) {
            multiple = std::lcm(multiple, v);
        }
    }
    return multiple <= kMaxCommonDivisions ? static_cast<std::uint32_t>(multiple) : largest;
}

bool time_only_matches(std::span<const RawAttribute> attributes, std::uint32_t pass) {
    const std::optional<std::string> time_only = attribute(attributes, "time-only");
    // Without the attribute the tag counts on each pass. With "1,3" it counts on passes 1 and 3,
    // and a list without a readable number matches none.
    if (!time_only) {
        return true;
    }
    const std::vector<std::uint32_t> passes = parse_ending_numbers(*time_only);
    return std::ranges::find(passes, pass) != passes.end();
}

NoteReader::NoteReader(std::span<const PlanEntry> plan, std::optional<std::uint32_t> unit)
    : plan_(plan), unit_(unit) {}

std::uint32_t NoteReader::scaled(std::uint32_t duration) const {
    // Until a `divisions` value is read there is nothing to convert from, so the duration stays as
    // it is.
    if (!divisions_read_ || !unit_) {
        return duration;
    }
    // d × unit ÷ current, rounded half up.
    const std::uint64_t twice = (2 * static_cast<std::uint64_t>(duration) * *unit_) + divisions_;
    // With a unit of 12 and 8 divisions, a duration of 3 is 4.5: (2 × 3 × 12 + 8) / 16 = 5.
    return saturated(twice / (2 * static_cast<std::uint64_t>(divisions_)));
}

// `furthest_` keeps the latest tick reached in the measure, which a later `backup` doesn't lower.
void NoteReader::advance_to(std::uint32_t tick) {
    tick_ = tick;
    furthest_ = std::max(furthest_, tick_);
}

void NoteReader::warn_once(std::string_view name) {
    // One warning for each element name, however many times the score uses it.
    if (warned_.contains(name)) {
        return;
    }
    warned_.emplace(name);
    warnings_.push_back(
        IoWarning{"unsupported-notation",
                  fmt::format("MusicXML `{}` notation is not represented in Velmora", name)});
}

void NoteReader::feed(const XmlEvent& event) {
    switch (event.kind) {
        case XmlEventKind::StartTag:
            // Text events don't name their element, so `text` relies on this.
            current_ = event.name;
            open_tag(event);
            return;
        case XmlEventKind::EmptyTag:
            open_tag(event);
            // An empty-element `measure` counts as a start and an end tag.
            if (event.name == "measure") {
                close_tag(event.name);
            }
            return;
        case XmlEventKind::EndTag:
            close_tag(event.name);
            return;
        case XmlEventKind::Text:
            text(event.text);
            return;
    }
}

void NoteReader::open_tag(const XmlEvent& event) {
    const std::string_view name = event.name;
    const bool start = event.kind == XmlEventKind::StartTag;
    if (std::ranges::find(kUnsupported, name) != kUnsupported.end()) {
        warn_once(name);
        // Besides the warning, a grace mark makes `complete_note` drop the note it stands in.
        if (name == "grace" && note_) {
            grace_ = true;
        }
        return;
    }
    if (name == "sound") {
        // The pass comes from the plan entry of the current measure, so a tempo can apply to one
        // time through a repeat and not to another.
        if (time_only_matches(event.attributes, pass_)) {
            if (const std::optional<std::string> tempo = attribute(event.attributes, "tempo")) {
                if (const std::optional<double> bpm = parse_tempo(*tempo)) {
                    tempo_.push_back(language::TempoPoint{tick_, *bpm});
                }
            }
        }
        return;
    }
    // The counter runs over the measures as replayed, not as written, so it is a direct index into
    // the plan. Measures past the plan's end count as pass 1.
    if (name == "measure") {
        // An empty-element tag counts too: its end follows at once.
        pass_ = measure_counter_ < plan_.size() ? plan_[measure_counter_].pass : 1;
        furthest_ = tick_;
        // Only the opening measure of the first part can be a pickup. Its start is kept here, and
        // its length is worked out when the measure closes.
        if (parts_ == 1 && measure_counter_ == 0 &&
            attribute(event.attributes, "implicit") == "yes") {
            pickup_start_ = tick_;
        }
        return;
    }
    // An empty-element tag matters from here on only inside a note. It opens no part, note, lyric,
    // backup or forward, since no end tag would follow to close that state.
    if (!start) {
        if (!note_) {
            return;
        }
    } else if (name == "part") {
        // Parts sound together, so each starts again at tick 0 and at the plan's first entry, with
        // new channel keys.
        channels_.enter_part();
        ++parts_;
        measure_counter_ = 0;
        tick_ = 0;
        furthest_ = 0;
        return;
    } else if (name == "note") {
        note_ = XmlNote{};
        grace_ = false;
        lyrics_ = 0;
        return;
    } else if (name == "lyric") {
        in_lyric_ = true;
        ++lyrics_;
        return;
    } else if (name == "backup") {
        in_backup_ = true;
        return;
    } else if (name == "forward") {
        in_forward_ = true;
        return;
    }
    if (!note_) {
        return;
    }
    XmlNote& note = *note_;
    if (name == "tie" || name == "slur") {
        std::string type = attribute(event.attributes, "type").value_or("");
        (name == "tie" ? note.tie_type : note.slur_type) = std::move(type);
    } else if (name == "rest") {
        note.rest = true;
    } else if (name == "chord") {
        note.chord = true;
    } else if (name == "unpitched") {
        note.unpitched = true;
    } else if (name == "breath-mark") {
        note.breath = true;
    } else if (name == "accent") {
        note.accent = true;
    } else if (name == "staccato") {
        note.staccato = true;
    } else if (std::ranges::find(kDynamics, name) != kDynamics.end()) {
        note.dynamic = std::string(name);
    }
}

void NoteReader::close_tag(std::string_view name) {
    if (name == "measure") {
        ++measure_counter_;
        // The next measure starts at the furthest tick any voice reached. If one voice fills 48
        // ticks and, after a `backup` of 48, a second writes only 24, the cursor stands at 24 and
        // is moved on to 48 here.
        advance_to(std::max(tick_, furthest_));
        if (pickup_start_) {
            pickup_ = tick_ - std::min(tick_, *pickup_start_);
            pickup_start_.reset();
        }
    } else if (name == "time") {
        // Read at the end tag, when both the beats and the beat type have come in.
        meters_.read(document_.time_beats, document_.time_beat_type);
    } else if (name == "note") {
        if (note_) {
            complete_note();
            note_.reset();
        }
    } else if (name == "lyric") {
        in_lyric_ = false;
    } else if (name == "backup") {
        if (backup_) {
            // A `backup` longer than the time so far stops at tick 0 instead of wrapping.
            tick_ = tick_ - std::min(tick_, scaled(*backup_));
        }
        in_backup_ = false;
        // Cleared so that a later `backup` without a readable duration doesn't use this one again.
        backup_.reset();
    } else if (name == "forward") {
        if (forward_) {
            advance_to(saturated(static_cast<std::uint64_t>(tick_) + scaled(*forward_)));
        }
        in_forward_ = false;
        forward_.reset();
    }
}

void NoteReader::text(std::string_view text) {
    const std::string_view element = current_;
    // An open note takes every text, so a `duration` inside it is never mistaken for one of
    // `backup` or `forward`.
    if (note_) {
        XmlNote& note = *note_;
        // Only a note's first lyric gives the text and the syllabic.
        if (element == "text") {
            if (in_lyric_ && lyrics_ <= 1) {
                note.lyric = std::string(text);
            }
        } else if (element == "step") {
            note.step = text.front();
        } else if (element == "alter") {
            // An unreadable `alter` counts as no alteration, and an unreadable `octave` as 4.
            note.alter = parse_i8(text).value_or(0);
        } else if (element == "octave") {
            note.octave = parse_i8(text).value_or(4);
        } else if (element == "duration") {
            note.duration = parse_u32(text);
        } else if (element == "voice") {
            note.voice = std::string(text);
        } else if (element == "syllabic") {
            if (lyrics_ <= 1) {
                note.syllabic = std::string(text);
            }
        }
        return;
    }
    if (element == "beats" || element == "beat-type") {
        if (const std::optional<std::uint32_t> value = parse_u32(text)) {
            (element == "beats" ? document_.time_beats : document_.time_beat_type) =
                std::max<std::uint32_t>(*value, 1);
        }
    } else if (element == "divisions") {
        if (const std::optional<std::uint32_t> value = parse_u32(text)) {
            // At least 1, because `scaled` divides by it.
            divisions_ = std::max<std::uint32_t>(*value, 1);
            divisions_read_ = true;
        }
    } else if (element == "duration") {
        if (in_backup_) {
            backup_ = parse_u32(text);
        } else if (in_forward_) {
            forward_ = parse_u32(text);
        }
    } else if (element == "work-title") {
        document_.name = std::string(text);
    }
}

void NoteReader::complete_note() {
    const XmlNote& note = *note_;
    // A grace note takes no time and places nothing.
    if (grace_) {
        return;
    }
    std::uint32_t length = 0;
    if (note.duration) {
        length = scaled(*note.duration);
    } else {
        // A note without a readable duration lasts one quarter, in the common unit where there is
        // one and in the file's own divisions otherwise.
        length = divisions_read_ && unit_ ? *unit_ : divisions_;
    }
    // A duration of 0, or one that rounds down to it, still gets one tick.
    length = std::max<std::uint32_t>(length, 1);
    // The cursor has already moved past the note a chord is built on, so members take that note's
    // start. After a note from 0 to 12 the cursor is at 12, but the chord member begins at 0.
    const std::uint32_t start = note.chord ? last_start_ : tick_;
    if (!note.chord) {
        last_start_ = tick_;
    }
    if (note.rest || note.unpitched) {
        if (note.unpitched) {
            warnings_.push_back(
                IoWarning{"unpitched-note-filtered",
                          "MusicXML unpitched note was not imported into the vocal score"});
        }
        // Rests and unpitched notes end the chord before them, unless they are chord members
        // themselves.
        if (!note.chord) {
            channels_.end_chord();
        }
    } else {
        const NotePlacement placement = channels_.place(note, start, length, warnings_);
        additions_.push_back(
            score::NoteToAdd{placement.start, placement.end, note.midi(), placement.channel});
        // Grows in step with `additions_`: `place_notes` finds a note's marks by the same index.
        NoteMarks& marks = marks_.emplace_back();
        marks.lyric = lyric_of(note);
        marks.slur = slur_of(note);
        marks.breath = note.breath;
        marks.accent = note.accent;
        marks.staccato = note.staccato;
        marks.dynamic = note.dynamic;
    }
    // Chord members sound with the note before them, so only the others move the cursor on.
    if (!note.chord) {
        advance_to(saturated(static_cast<std::uint64_t>(tick_) + length));
    }
}

std::uint32_t NoteReader::to_480(std::uint32_t tick) const {
    if (!divisions_read_ || !unit_ || *unit_ == kTicksPerQuarter) {
        return tick;
    }
    const std::uint64_t unit = *unit_;
    // Rounded to the nearest tick: with a unit of 7, tick 1 is (480 + 3) / 7 = 69. The constant is
    // 64 bits wide, so the product doesn't wrap.
    return saturated(((tick * kTicksPerQuarter) + (unit / 2)) / unit);
}

void NoteReader::rescale() {
    // A unit above 480 can round both ends of a short note to one tick: at 960, a note from 1 to 2
    // becomes 1 to 1. The loop further down repairs such notes.
    for (score::Note& note : document_.notes) {
        note.start_tick = to_480(note.start_tick);
        note.end_tick = to_480(note.end_tick);
    }
    for (language::TempoPoint& point : tempo_) {
        point.tick = to_480(point.tick);
    }
    // A note the rescale made empty ends one tick later when the channel's
    // next note starts later, and goes when that one starts at its tick.
    std::vector<std::size_t> order(document_.notes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto slot = [&](std::size_t i) {
        const score::Note& n = document_.notes[i];
        return std::tuple(n.channel, n.start_tick, n.id);
    };
    // Sorted by channel, start and id, so that a note's neighbour in this order is the next one on
    // its channel. Only the positions are sorted; the notes stay where they are.
    std::ranges::sort(order, {}, slot);
    std::set<score::NoteId> removed;
    for (std::size_t k = 0; k < order.size(); ++k) {
        score::Note& note = document_.notes[order[k]];
        if (note.end_tick > note.start_tick) {
            continue;
        }
        const score::Note* next = nullptr;
        if (k + 1 < order.size() && document_.notes[order[k + 1]].channel == note.channel) {
            next = &document_.notes[order[k + 1]];
        }
        // At the last tick there is no room for a longer end, so the note goes there too.
        if ((next != nullptr && next->start_tick == note.start_tick) ||
            note.start_tick == kLastTick) {
            removed.insert(note.id);
        } else {
            note.end_tick = note.start_tick + 1;
        }
    }
    // Removal waits until the loop is done, because `order` holds positions in the note list and
    // erasing would shift them.
    document_.remove_notes(removed);
    document_.sort_notes();
}

void NoteReader::place_notes() {
    const std::vector<std::optional<score::PlacedNote>> placed =
        document_.place_notes_on_channels(additions_);
    // Notes of one channel that overlap (a voice written over itself, chord
    // members once the channels are used up) are moved, cut or dropped.
    NotePlacementReport placement;
    placement.compare(additions_, placed);
    // Placement works in the common unit and runs before the rescale, so ticks in the warnings are
    // converted to match the finished score.
    placement.map_ticks([this](std::uint32_t tick) { return to_480(tick); });
    std::ranges::move(placement.warnings(), std::back_inserter(warnings_));
    // Placed notes are found by id, as their positions in the document need not follow the order
    // of the additions.
    std::unordered_map<std::uint64_t, std::size_t> index;
    index.reserve(document_.notes.size());
    for (std::size_t i = 0; i < document_.notes.size(); ++i) {
        index.emplace(document_.notes[i].id.value, i);
    }
    // `placed`, `additions_` and `marks_` share the index `k`, so a dropped note's marks are
    // passed over with it.
    for (std::size_t k = 0; k < placed.size(); ++k) {
        if (!placed[k]) {
            continue;  // the document dropped it
        }
        score::Note& note = document_.notes[index.at(placed[k]->id.value)];
        NoteMarks& marks = marks_[k];
        note.lyric = std::move(marks.lyric);
        note.slur = marks.slur;
        note.breath = marks.breath;
        note.accent = marks.accent;
        note.staccato = marks.staccato;
        note.dynamic = std::move(marks.dynamic);
    }
}

MusicXmlImport NoteReader::finish() {
    // Overlaps are settled in the common unit first, before rounding to 480 can move notes against
    // each other. The marks are set here too, so the rescale may then remove or reorder notes
    // freely.
    place_notes();
    if (divisions_read_ && unit_ && *unit_ != kTicksPerQuarter) {
        rescale();
    }
    document_.ppq = static_cast<std::uint32_t>(kTicksPerQuarter);
    // Without a tempo in the file the document keeps the tempo map it already has.
    if (!tempo_.empty()) {
        document_.replace_tempo_map(std::move(tempo_));
    }
    if (std::optional<IoWarning> dropped =
            meters_.dropped_changes(document_.time_beats, document_.time_beat_type)) {
        warnings_.push_back(std::move(*dropped));
    }
    // `pickup_` is still in the reader's own unit, as `rescale` converts only notes and tempo
    // points.
    if (pickup_ > 0) {
        warnings_.push_back(IoWarning{
            "pickup-not-kept",
            fmt::format("pickup of {} ticks: bar lines start at tick 0", to_480(pickup_))});
    }
    if (document_.notes.empty()) {
        warnings_.push_back(IoWarning{"empty-score", "MusicXML contained no pitched notes"});
    }
    return MusicXmlImport{std::move(document_), std::move(warnings_)};
}

}  // namespace velmora::im_export::musicxml

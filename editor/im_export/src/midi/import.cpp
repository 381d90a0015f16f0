#include "velmora/im_export/midi/import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmora/base/unicode.hpp"
#include "velmora/im_export/meter_readings.hpp"
#include "velmora/im_export/midi/lyric_assignment.hpp"
#include "velmora/im_export/midi/lyric_token.hpp"
#include "velmora/im_export/midi/melisma.hpp"
#include "velmora/im_export/note_placement.hpp"
#include "velmora/sinsy/gaps.hpp"

namespace velmora::im_export::midi {

namespace {

constexpr std::uint8_t kText = 0x01;
constexpr std::uint8_t kTrackName = 0x03;
constexpr std::uint8_t kLyric = 0x05;
constexpr std::uint8_t kSetTempo = 0x51;
constexpr std::uint8_t kTimeSignature = 0x58;
constexpr std::size_t kMaxTextTokenChars = 24;
constexpr std::uint32_t kMaxPower = 5;

std::uint32_t tick_after(std::uint32_t tick, std::uint32_t delta) {
    const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - tick;
    return delta > room ? std::numeric_limits<std::uint32_t>::max() : tick + delta;
}

std::string_view text_of(const SmfEvent& event) {
    return {reinterpret_cast<const char*>(event.data.data()), event.data.size()};
}

bool is_meta(const SmfEvent& event, std::uint8_t type) {
    return event.is_meta() && event.meta_type == type;
}

// Microseconds per quarter note; none for a short event.
std::optional<std::uint32_t> tempo_of(const SmfEvent& event) {
    if (event.data.size() < 3) {
        return std::nullopt;
    }
    return (std::uint32_t{event.data[0]} << 16) | (std::uint32_t{event.data[1]} << 8) |
           std::uint32_t{event.data[2]};
}

bool holds_tempo(const std::vector<SmfEvent>& track) {
    return std::ranges::any_of(
        track, [](const SmfEvent& e) { return is_meta(e, kSetTempo) && tempo_of(e).has_value(); });
}

// The tracks whose tempo and meter count.
std::span<const std::vector<SmfEvent>> tempo_tracks(const SmfFile& file) {
    std::span<const std::vector<SmfEvent>> tracks = file.tracks;
    if (file.format == 1 && !tracks.empty() && holds_tempo(tracks.front())) {
        return tracks.first(1);
    }
    return tracks;
}

void read_tempo_and_meter(const SmfFile& file, score::ScoreDocument& document,
                          std::vector<language::TempoPoint>& tempo) {
    for (const std::vector<SmfEvent>& track : tempo_tracks(file)) {
        std::uint32_t tick = 0;
        for (const SmfEvent& event : track) {
            tick = tick_after(tick, event.delta);
            if (is_meta(event, kSetTempo)) {
                const std::optional<std::uint32_t> micros = tempo_of(event);
                if (micros && *micros != 0) {
                    tempo.push_back({tick, 60000000.0 / static_cast<double>(*micros)});
                }
            } else if (is_meta(event, kTimeSignature) && event.data.size() >= 2) {
                document.time_beats = std::max<std::uint32_t>(event.data[0], 1);
                document.time_beat_type = 1u << std::min<std::uint32_t>(event.data[1], kMaxPower);
            }
        }
    }
}

// How many tokens of each list a track had read at some point.
struct TokenMark {
    std::size_t lyrics = 0;
    std::size_t texts = 0;
};

// The words one track holds.
struct TrackWords {
    std::vector<LyricEvent> lyrics;
    std::vector<LyricEvent> texts;
    bool has_notes = false;
    // How many Text tokens came before the track's first Note On, and that
    // note's tick; none before the track starts a note.
    std::optional<std::size_t> texts_before_notes;
    std::uint32_t first_note_tick = 0;
    // The tokens read up to the track's last Note On.
    TokenMark at_last_note_on;
    // The tokens of notes of no length, dropped with them: while the track
    // is read, their places in `lyrics` and `texts`; then the tokens.
    std::vector<std::size_t> lyrics_to_drop;
    std::vector<std::size_t> texts_to_drop;
    std::vector<LyricEvent> dropped_lyrics;
    std::vector<LyricEvent> dropped_texts;
};

// What the note pass collects from every track.
struct TrackContents {
    std::vector<score::NoteToAdd> notes;   // in the order they end
    std::vector<std::size_t> note_tracks;  // the track of each note
    std::vector<TrackWords> words;         // per track, in file order
    std::optional<std::string> title;
    // Every track's time signatures, the tracks whose meter is not read too.
    MeterReadings meters;
    // The notes of no length left out.
    std::size_t notes_of_no_length = 0;
};

// A sounding note: its start, and the tokens read between the Note On
// before it and its own.
struct Sounding {
    std::uint32_t start = 0;
    TokenMark before;
    TokenMark at;
};

// The notes sounding on one track, by channel and key; only the slots
// touched are cleared between tracks.
class PendingNotes {
  public:
    PendingNotes() : sounding_(kSlots, 0), notes_(kSlots) {}

    void start(std::uint8_t channel, std::uint8_t key, const Sounding& note) {
        const std::size_t slot = slot_of(channel, key);
        if (!sounding_[slot]) {
            touched_.push_back(slot);
        }
        sounding_[slot] = 1;
        notes_[slot] = note;
    }
    // The note ended, if one was sounding.
    std::optional<Sounding> stop(std::uint8_t channel, std::uint8_t key) {
        const std::size_t slot = slot_of(channel, key);
        if (!sounding_[slot]) {
            return std::nullopt;
        }
        sounding_[slot] = 0;
        return notes_[slot];
    }
    void clear() {
        for (std::size_t slot : touched_) {
            sounding_[slot] = 0;
        }
        touched_.clear();
    }

  private:
    static std::size_t slot_of(std::uint8_t channel, std::uint8_t key) {
        return std::size_t{channel} * 128 + key;
    }
    static constexpr std::size_t kSlots = std::size_t{16} * 128;
    std::vector<std::uint8_t> sounding_;
    std::vector<Sounding> notes_;
    std::vector<std::size_t> touched_;
};

// The places in `tokens`, from `from` up to `to`, of the tokens at `tick`.
void mark_tokens_at(std::span<const LyricEvent> tokens, std::size_t from, std::size_t to,
                    std::uint32_t tick, std::vector<std::size_t>& marked) {
    for (std::size_t at = from; at < to && at < tokens.size(); ++at) {
        if (tokens[at].tick == tick) {
            marked.push_back(at);
        }
    }
}

// Moves the marked tokens (places in increasing order) out of `tokens` into
// `dropped`; how many of them stood before `bound`.
std::size_t take_marked(std::vector<LyricEvent>& tokens, std::vector<std::size_t>& marked,
                        std::vector<LyricEvent>& dropped, std::size_t bound) {
    if (marked.empty()) {
        return 0;
    }
    std::ranges::sort(marked);
    const auto [first, last] = std::ranges::unique(marked);
    marked.erase(first, last);
    std::size_t before_bound = 0;
    std::size_t next = 0;
    std::vector<LyricEvent> kept;
    kept.reserve(tokens.size() - marked.size());
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        if (next < marked.size() && marked[next] == at) {
            ++next;
            before_bound += at < bound ? 1 : 0;
            dropped.push_back(std::move(tokens[at]));
        } else {
            kept.push_back(std::move(tokens[at]));
        }
    }
    tokens = std::move(kept);
    marked.clear();
    return before_bound;
}

void read_event(const SmfEvent& event, std::uint32_t tick, PendingNotes& pending,
                TrackContents& out, std::size_t track) {
    TrackWords& words = out.words[track];
    const int kind = event.status & 0xF0;
    const bool note_on = kind == 0x90 && event.data2 > 0;
    const bool note_off = kind == 0x80 || (kind == 0x90 && event.data2 == 0);
    if (note_on) {
        if (!words.texts_before_notes) {
            words.texts_before_notes = words.texts.size();
            words.first_note_tick = tick;
        }
        const TokenMark now{words.lyrics.size(), words.texts.size()};
        pending.start(event.channel(), event.data1, {tick, words.at_last_note_on, now});
        words.at_last_note_on = now;
    } else if (note_off) {
        const std::optional<Sounding> note = pending.stop(event.channel(), event.data1);
        if (note && tick > note->start) {
            out.notes.push_back(
                {note->start, tick, event.data1, score::MidiChannel{event.channel()}});
            out.note_tracks.push_back(track);
            words.has_notes = true;
        } else if (note) {
            // A note of no length goes, and the words written for it with it.
            ++out.notes_of_no_length;
            mark_tokens_at(words.lyrics, note->before.lyrics, note->at.lyrics, note->start,
                           words.lyrics_to_drop);
            mark_tokens_at(words.texts, note->before.texts, note->at.texts, note->start,
                           words.texts_to_drop);
        }
    } else if (is_meta(event, kLyric)) {
        if (std::optional<std::string> token = normalize_lyric_token(text_of(event))) {
            words.lyrics.push_back({tick, std::move(*token)});
        }
    } else if (is_meta(event, kText) && !text_of(event).starts_with('@')) {
        // A text beginning with "@" is a karaoke file's tag ("@K", "@I",
        // "@T", …), never a sung word.
        std::optional<std::string> token = normalize_lyric_token(text_of(event));
        if (token && base::char_count(*token) <= kMaxTextTokenChars) {
            words.texts.push_back({tick, std::move(*token)});
        }
    } else if (is_meta(event, kTimeSignature) && event.data.size() >= 2) {
        out.meters.read(std::max<std::uint32_t>(event.data[0], 1),
                        1u << std::min<std::uint32_t>(event.data[1], kMaxPower));
    } else if (is_meta(event, kTrackName) && !out.title) {
        if (const std::optional<std::string> text = decode_midi_text(text_of(event))) {
            if (const std::string_view trimmed = base::trim(*text); !trimmed.empty()) {
                out.title = std::string(trimmed);
            }
        }
    }
}

// The earliest start of notes in note order (channel, then start): the
// first note of each channel's run, found by halving rather than by a walk
// over every note.
std::optional<std::uint32_t> first_start(std::span<const score::Note> notes) {
    std::optional<std::uint32_t> first;
    for (auto run = notes.begin(); run != notes.end();) {
        first = std::min(first.value_or(run->start_tick), run->start_tick);
        const std::uint8_t channel = run->channel.value;
        run = std::partition_point(run, notes.end(), [channel](const score::Note& n) {
            return n.channel.value == channel;
        });
    }
    return first;
}

// A tempo set within `tolerance` ticks of the start, before any note starts,
// holds from tick 0: converters write the song's tempo a tick or so late.
// The points are put in tick order first, so that of several moved to 0 the
// one that held last still wins.
void start_tempo_at_zero(std::vector<language::TempoPoint>& tempo, std::uint32_t tolerance,
                         std::optional<std::uint32_t> first_note) {
    std::ranges::stable_sort(tempo, {}, &language::TempoPoint::tick);
    for (language::TempoPoint& point : tempo) {
        if (point.tick > tolerance) {
            break;
        }
        if (!first_note || *first_note >= point.tick) {
            point.tick = 0;
        }
    }
}

// A converter's label of a track ("note track", abc2midi's), no word: the
// last Text token before the track's first note when it stands at tick 0
// and the note starts later. Before a note at tick 0 it is the note's
// syllable, unless the track has no other Text token.
void drop_track_label(TrackWords& words) {
    if (!words.texts_before_notes || *words.texts_before_notes == 0) {
        return;
    }
    const auto label =
        words.texts.begin() + static_cast<std::ptrdiff_t>(*words.texts_before_notes - 1);
    if (label->tick == 0 && (words.first_note_tick > 0 || words.texts.size() == 1)) {
        words.texts.erase(label);
    }
}

TrackContents read_tracks(const SmfFile& file) {
    TrackContents out;
    // Room for every note (two events each) and, as a note and its syllable
    // take three events, for a syllable per note, so that the lists are
    // seldom moved as they grow; no extra walk over the events counts them.
    std::size_t events = 0;
    for (const std::vector<SmfEvent>& track : file.tracks) {
        events += track.size();
    }
    out.notes.reserve(events / 2);
    out.note_tracks.reserve(events / 2);
    out.words.resize(file.tracks.size());
    PendingNotes pending;
    for (std::size_t track = 0; track < file.tracks.size(); ++track) {
        std::uint32_t tick = 0;
        for (const SmfEvent& event : file.tracks[track]) {
            tick = tick_after(tick, event.delta);
            read_event(event, tick, pending, out, track);
        }
        TrackWords& words = out.words[track];
        take_marked(words.lyrics, words.lyrics_to_drop, words.dropped_lyrics, 0);
        const std::size_t before_notes =
            take_marked(words.texts, words.texts_to_drop, words.dropped_texts,
                        words.texts_before_notes.value_or(0));
        if (words.texts_before_notes) {
            *words.texts_before_notes -= before_notes;
        }
        drop_track_label(words);
        pending.clear();
    }
    return out;
}

// The tokens that found no note: how many, and the earliest.
class UnsungTokens {
  public:
    void add(const LyricEvent& token) {
        if (!first_ || token.tick < first_->tick) {
            first_ = token;
        }
        ++count_;
    }
    void add(std::span<const LyricEvent> tokens) {
        for (const LyricEvent& token : tokens) {
            add(token);
        }
    }
    std::optional<IoWarning> warning() const {
        if (!first_) {
            return std::nullopt;
        }
        return IoWarning{
            "lyrics-without-note",
            fmt::format("{} lyrics had no note; not imported (first \"{}\" at tick {})", count_,
                        first_->text, first_->tick)};
    }

  private:
    std::size_t count_ = 0;
    std::optional<LyricEvent> first_;
};

// The tokens given over the notes at `positions` (in note order) as
// `assign_lyrics_to_notes` gives them; those finding no note are told.
void give_tokens(std::span<const LyricEvent> tokens, std::span<const std::size_t> positions,
                 std::vector<score::Note>& notes, UnsungTokens& unsung) {
    if (tokens.empty()) {
        return;
    }
    std::vector<score::Note> free;
    free.reserve(positions.size());
    for (const std::size_t at : positions) {
        free.push_back(notes[at]);
    }
    for (const std::size_t k : assign_lyrics_to_notes(free, tokens)) {
        unsung.add(tokens[k]);
    }
    for (std::size_t i = 0; i < positions.size(); ++i) {
        notes[positions[i]].lyric = std::move(free[i].lyric);
    }
}

// Whether a track's syllables stand at the starts of at least half of its
// notes: its own words, not a marker or two ("Chorus") in an accompaniment.
bool words_at_half_the_notes(std::span<const LyricEvent> syllables,
                             std::span<const score::Note> own) {
    std::vector<std::uint32_t> ticks;
    ticks.reserve(syllables.size());
    for (const LyricEvent& token : syllables) {
        ticks.push_back(token.tick);
    }
    std::ranges::sort(ticks);
    const auto worded = std::ranges::count_if(own, [&ticks](const score::Note& note) {
        return std::ranges::binary_search(ticks, note.start_tick);
    });
    return !own.empty() && 2 * static_cast<std::size_t>(worded) >= own.size();
}

// The Text tokens of the tracks of words alone, of those up to each note's
// start only the last (`last_text_token_per_note`). A track whose only
// token stands at or before the song's first note gives none: a
// converter's label ("note track", abc2midi's).
std::vector<LyricEvent> words_alone_texts(const TrackContents& contents,
                                          std::span<const score::Note> notes) {
    const std::optional<std::uint32_t> first_note = first_start(notes);
    std::vector<LyricEvent> alone;
    for (const TrackWords& words : contents.words) {
        if (words.has_notes ||
            (words.texts.size() == 1 && first_note && words.texts.front().tick <= *first_note)) {
            continue;
        }
        alone.insert(alone.end(), words.texts.begin(), words.texts.end());
    }
    return last_text_token_per_note(notes, alone);
}

// Every track with notes gives its words to its own notes: its Lyric
// events, or in a track without any its Text events (beside Lyric events a
// Text event is a label: "LilyPond", a track's description). The tracks of
// words alone give theirs over the notes still without one: their Lyric
// events; and in a file without Lyric events, where no track with notes
// carries words of its own, their Text events, the karaoke layout: a track's
// Text events are then its markers, none sung. The tokens finding no note,
// and those dropped with a note of no length, are told.
UnsungTokens assign_track_words(const TrackContents& contents,
                                std::span<const std::optional<score::PlacedNote>> placed,
                                std::vector<score::Note>& notes) {
    std::unordered_map<std::uint64_t, std::size_t> track_of;
    track_of.reserve(placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (placed[i]) {
            track_of.emplace(placed[i]->id.value, contents.note_tracks[i]);
        }
    }
    std::vector<std::vector<std::size_t>> positions(contents.words.size());
    for (std::size_t at = 0; at < notes.size(); ++at) {
        if (const auto track = track_of.find(notes[at].id.value); track != track_of.end()) {
            positions[track->second].push_back(at);
        }
    }
    const auto own_notes = [&](std::size_t track) {
        std::vector<score::Note> own;
        own.reserve(positions[track].size());
        for (const std::size_t at : positions[track]) {
            own.push_back(notes[at]);
        }
        return own;
    };
    const auto still_free = [&notes] {
        std::vector<std::size_t> free;
        for (std::size_t at = 0; at < notes.size(); ++at) {
            if (!notes[at].lyric) {
                free.push_back(at);
            }
        }
        return free;
    };
    UnsungTokens unsung;
    // Each track's syllables from its Text events.
    std::vector<std::vector<LyricEvent>> syllables(contents.words.size());
    bool words_of_their_own = false;
    for (std::size_t track = 0; track < contents.words.size(); ++track) {
        const TrackWords& words = contents.words[track];
        if (words.has_notes && words.lyrics.empty()) {
            const std::vector<score::Note> own = own_notes(track);
            syllables[track] = last_text_token_per_note(own, words.texts);
            words_of_their_own =
                words_of_their_own || words_at_half_the_notes(syllables[track], own);
        } else if (words.has_notes) {
            words_of_their_own = true;
        }
    }
    const bool file_has_lyrics = std::ranges::any_of(
        contents.words, [](const TrackWords& words) { return !words.lyrics.empty(); });
    if (!file_has_lyrics && !words_of_their_own) {
        const std::vector<LyricEvent> alone = words_alone_texts(contents, notes);
        if (!alone.empty()) {
            give_tokens(alone, still_free(), notes, unsung);
            for (const TrackWords& words : contents.words) {
                if (!words.has_notes) {
                    unsung.add(words.dropped_texts);
                }
            }
            return unsung;
        }
    }
    for (std::size_t track = 0; track < contents.words.size(); ++track) {
        const TrackWords& words = contents.words[track];
        if (!words.has_notes) {
            continue;
        }
        unsung.add(words.dropped_lyrics);
        if (!words.lyrics.empty()) {
            give_tokens(words.lyrics, positions[track], notes, unsung);
        } else {
            give_tokens(syllables[track], positions[track], notes, unsung);
            unsung.add(words.dropped_texts);
        }
    }
    if (file_has_lyrics) {
        for (const TrackWords& words : contents.words) {
            if (!words.has_notes) {
                give_tokens(words.lyrics, still_free(), notes, unsung);
                unsung.add(words.dropped_lyrics);
            }
        }
    }
    return unsung;
}

}  // namespace

std::string MidiImportError::display() const {
    return reader ? reader->display() : std::string("SMPTE MIDI timing is not supported");
}

std::expected<MidiImport, MidiImportError> import_midi_reporting(
    std::span<const std::uint8_t> bytes, bool auto_slur) {
    std::expected<SmfFile, SmfError> file = read_smf(bytes);
    if (!file) {
        return std::unexpected(MidiImportError{{}, std::move(file.error())});
    }
    if (file->smpte()) {
        return std::unexpected(MidiImportError{{}, std::nullopt});
    }

    score::ScoreDocument document;
    document.ppq = std::max<std::uint32_t>(file->division, 1);
    const std::uint32_t tolerance = std::max<std::uint32_t>(document.ppq / 64, 2);
    std::vector<language::TempoPoint> tempo;
    read_tempo_and_meter(*file, document, tempo);
    const TrackContents contents = read_tracks(*file);
    const std::vector<std::optional<score::PlacedNote>> placed =
        document.place_notes_on_channels(contents.notes);
    NotePlacementReport placement;
    placement.compare(contents.notes, placed);
    placement.no_length(contents.notes_of_no_length);

    if (tempo.empty()) {
        tempo.push_back({0, 120.0});
    }
    // Notes and tempo changes a tick or two off the fine grid go onto it.
    const std::uint32_t grid_tolerance = std::max<std::uint32_t>(document.ppq / 240, 1);
    for (language::TempoPoint& point : tempo) {
        point.tick = sinsy::gaps::fine_grid_tick(point.tick, document.ppq, grid_tolerance);
    }
    start_tempo_at_zero(tempo, tolerance, first_start(document.notes));
    document.replace_tempo_map(std::move(tempo));
    if (contents.title) {
        document.name = *contents.title;
    }
    // The document started empty and the batch sorts what it adds; the
    // lyrics move no note, so the list stays in note order. The words are
    // matched at the ticks the file gives, before any note moves: a
    // converter writes each syllable at its note's own late tick.
    const UnsungTokens unsung = assign_track_words(contents, placed, document.notes);
    sinsy::gaps::snap_vanishing_grid_misses(document, grid_tolerance);
    sinsy::gaps::snap_vanishing_bar_margins(document, tolerance);
    sinsy::gaps::snap_vanishing_note_gaps(document, tolerance);
    if (auto_slur) {
        infer_melisma_slurs(document);
    }
    MidiImport out{std::move(document), placement.warnings()};
    if (std::optional<IoWarning> lost = unsung.warning()) {
        out.warnings.push_back(std::move(*lost));
    }
    if (std::optional<IoWarning> dropped =
            contents.meters.dropped_changes(out.document.time_beats, out.document.time_beat_type)) {
        out.warnings.push_back(std::move(*dropped));
    }
    return out;
}

std::expected<score::ScoreDocument, MidiImportError> import_midi_with_auto_slur(
    std::span<const std::uint8_t> bytes, bool auto_slur) {
    std::expected<MidiImport, MidiImportError> read = import_midi_reporting(bytes, auto_slur);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return std::move(read->document);
}

std::expected<score::ScoreDocument, MidiImportError> import_midi(
    std::span<const std::uint8_t> bytes) {
    return import_midi_with_auto_slur(bytes, true);
}

}  // namespace velmora::im_export::midi

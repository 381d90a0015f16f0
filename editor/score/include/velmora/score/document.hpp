#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "velmora/base/error.hpp"
#include "velmora/json/error.hpp"

#include "velmora/json/decode.hpp"
#include "velmora/json/value.hpp"
#include "velmora/language/authored.hpp"
#include "velmora/ron/error.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/orderings.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::score {

// Free-text metadata of a document. The default leaves `created_with`
// empty; only a new document fills it in.
struct ScoreMeta {
    std::string comments;
    std::string created_with;
    std::string batch_lyrics;  // kept with the document, no meaning here
    std::string stem_export_template = "{{project}} - {{channel}}.wav";

    bool operator==(const ScoreMeta&) const = default;
};

namespace detail {
// The metadata of a new document: created with "velmora".
inline ScoreMeta new_document_meta() {
    ScoreMeta meta;
    meta.created_with = "velmora";
    return meta;
}
}  // namespace detail

// One note for `ScoreDocument::add_notes_on_channels`: what a call of
// `add_note_on_channel` takes.
struct NoteToAdd {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint8_t key = 0;
    MidiChannel channel;

    bool operator==(const NoteToAdd&) const = default;
};

// A note as `ScoreDocument::place_notes_on_channels` placed it: its id and
// the span it got.
struct PlacedNote {
    NoteId id;
    OccupiedSpan span;

    bool operator==(const PlacedNote&) const = default;
};

// Why a score file did not load: the file could not be read as UTF-8 text
// (shown as the system's message; too large as EFBIG, not UTF-8 as EILSEQ),
// or its text is no score in JSON (the JSON reader's message and place).
namespace load_error {
struct Read {
    std::error_code cause;
    std::string display() const { return cause.message(); }
    bool operator==(const Read&) const = default;
};
struct Json {
    json::Error error;
    std::string display() const { return error.to_string(); }
    bool operator==(const Json&) const = default;
};
}  // namespace load_error

class LoadError : public base::ErrorVariant<load_error::Read, load_error::Json> {
  public:
    using ErrorVariant::ErrorVariant;
};

// Score files larger than this are refused before they are read.
inline constexpr std::uintmax_t kMaxScoreFileBytes = 256ULL * 1024 * 1024;

// Whether a plugin parameter value nests at most 32 arrays and objects
// (a scalar nests none). Deeper values must not be set: a document holding
// one could no longer be written.
bool plugin_parameter_depth_ok(const json::Value& value);

// The song being edited. Fields in declared order: the order of the stored
// RON form and of the JSON array form. A default-built document is a new
// song: "untitled", 480 ppq, 120 bpm at tick 0, 4/4, channel 0, the sixteen
// default casts, metadata created with "velmora", no notes, next id 1.
//
// Equality compares every field, floats as numbers: a NaN `tempo_bpm` or
// tempo point makes a document unequal to its own copy (`same_values` does
// not); 0.0 equals -0.0.
struct ScoreDocument {
    std::string name = "untitled";
    std::uint32_t ppq = 480;
    double tempo_bpm = 120.0;
    std::vector<language::TempoPoint> tempo_map = tempo_map::default_tempo_map();
    std::uint32_t time_beats = 4;
    std::uint32_t time_beat_type = 4;
    MidiChannel active_channel;
    // Indexed by channel; readers keep any count, casts beyond the 16th are
    // reached by no channel.
    std::vector<VocalCast> casts = default_casts();
    ScoreMeta meta = detail::new_document_meta();
    std::vector<Note> notes;
    std::uint64_t next_id = 1;

    // The cast of a channel for editing: appends default casts (blank names)
    // until there are sixteen, then answers the cast at min(channel, 15).
    VocalCast& cast_mut(MidiChannel channel);

    // Puts `notes` into note order, (channel, start tick, key, id), stably.
    void sort_notes();

    // ---- Time ---------------------------------------------------------------
    // The tempo_map conversions over this document's `ppq` and map.
    double tick_to_seconds(double tick) const;
    double seconds_to_tick(double seconds) const;
    // A label time in 100 ns units as a tick position.
    double hts_to_tick(std::int64_t hts) const;
    // The sanitised tempo in force at `tick`, read from the normal form of
    // the map (a loaded map may be out of order); 120.0 for an empty map.
    double bpm_at_tick(std::uint32_t tick) const;
    // Normalises `tempo_map` (an empty one becomes the sanitised `tempo_bpm`
    // at tick 0) and sets `tempo_bpm` to the tempo at tick 0.
    void normalize_tempo();
    // Installs the normal form of `points`; notes keep their ticks.
    void replace_tempo_map(std::vector<language::TempoPoint> points);
    // The timeline's length: the largest note end, at least four 4/4 bars
    // (16 × ppq, capped at the largest tick).
    std::uint32_t max_tick() const;
    // `tick` rounded to the nearest line of the grid, halves up; near the
    // top of the range, the last grid line that is a tick.
    std::uint32_t snap_tick(std::uint32_t tick, Quantize grid) const;

    // ---- Tempo edits that keep every note where it is in seconds ------------
    // Rewrites each note's start, end and timing edits from the old timebase
    // to the new one, rounding to whole ticks: at least one tick long (but at
    // the largest tick), timing edits keeping their length in seconds from
    // the note's new start. Neither sorts nor touches anything else.
    static void remap_ticks_preserving_wall(std::span<Note> notes, std::uint32_t old_ppq,
                                            std::span<const language::TempoPoint> old_map,
                                            std::uint32_t new_ppq,
                                            std::span<const language::TempoPoint> new_map);
    // Inserts or replaces the point at `tick` (an invalid bpm as 120.0).
    void set_tempo_point_preserving_wall(std::uint32_t tick, double bpm);
    // Removes the point at `tick`; tick 0 changes nothing at all, and a tick
    // without a point only normalises the map.
    void remove_tempo_point_preserving_wall(std::uint32_t tick);
    // Installs a new `ppq` (0 stored as 1) and the normal form of `map`.
    void replace_timebase_preserving_wall(std::uint32_t ppq, std::vector<language::TempoPoint> map);

    // Reads the stored RON text exactly as written (nothing normalised):
    // nesting limit 128, no extension on unless the text's `#![enable(...)]`
    // switches it on, record names optional but checked, unknown keys
    // skipped, a repeated key or a missing required key failing with the
    // innermost record's name, only white space and comments after the
    // document. The error carries the reader's span.
    static ron::Result<ScoreDocument> deserialize(std::string_view text);

    // Reads a JSON score text exactly as written: an object of the eleven
    // keys or an array of the eleven values (records inside likewise), only
    // white space after it. Every error ends with " at line N column M";
    // every value, skipped ones included, is bounded by the JSON toolkit's
    // nesting limit.
    static json::Result<ScoreDocument> from_json_str(std::string_view text);

    // The stored RON text (the project's "__score__" definition, which is
    // hashed): every record named with all its keys in declared order, CR LF
    // line ends, two spaces a level, laid out to level 8 and inline below
    // with ", ", no line end after the final ")". Fails only when values
    // nest deeper than the reader would read back.
    ron::Result<std::string> to_ron_string() const;

    // Reads a score file and normalises it. A last extension of "json" in
    // any ASCII case means JSON only; otherwise RON is tried first and, when
    // it fails, the same text as JSON, whose error alone is returned.
    static std::expected<ScoreDocument, LoadError> load(const std::filesystem::path& path);

    // The repairs every reader of a stored score applies, in this order: at
    // least sixteen casts (a shorter list overlays the default casts);
    // duplicate note ids renumbered, the first note with an id keeping it;
    // `next_id` one past the largest id (saturating; 1 without notes);
    // note and active channels above 15 lowered to 15; older casts' tone
    // weight carried into pitch influence; overlaps resolved; notes sorted.
    // Everything else stays as read.
    void normalize_loaded();

    // ---- Notes ------------------------------------------------------------
    //
    // A note is found by its id: the first note of the list with that id.
    // Within a channel, notes are walked in channel order (start, id); a
    // channel is monophonic, its notes touching at most. No operation fails:
    // "nothing done" is an absent result or false, with the document
    // unchanged. Operations on "the active channel" use
    // MidiChannel::make(active_channel), never a channel above 15.

    const Note* note(NoteId id) const;
    Note* note(NoteId id);

    // The span fitted into the free space of a channel among the notes whose
    // ids are not ignored: the start is pushed out of every note that starts
    // at or before it (a note ending exactly there does not block), then the
    // end is clipped at the next note. A span never grows; none when start ≥
    // end or nothing is left.
    std::optional<OccupiedSpan> fit_interval_ignoring(MidiChannel channel, std::uint32_t start,
                                                      std::uint32_t end,
                                                      const std::set<NoteId>& ignored) const;
    std::optional<OccupiedSpan> fit_interval(MidiChannel channel, std::uint32_t start,
                                             std::uint32_t end,
                                             std::optional<NoteId> ignored) const;

    // Adds a fresh note into free space (an end not after the start becomes
    // start + 1; the key is capped at 127) and sorts; the new id, or none
    // when nothing fits or the id `next_id` would hand out is taken.
    std::optional<NoteId> add_note_on_channel(std::uint32_t start, std::uint32_t end,
                                              std::uint8_t key, MidiChannel channel);
    // The document, and the answers, of one `add_note_on_channel` call per
    // entry in order, in n log n: the channels' occupied ticks and the ids
    // handed out are kept between entries, and the notes are sorted once,
    // when any was added. For the many notes of an import.
    std::vector<std::optional<NoteId>> add_notes_on_channels(std::span<const NoteToAdd> additions);
    // The same, with the span each note got: its start moved past the notes
    // already there, its end cut at the next one's start. An import says
    // what it moved.
    std::vector<std::optional<PlacedNote>> place_notes_on_channels(
        std::span<const NoteToAdd> additions);
    std::optional<NoteId> add_note(std::uint32_t start, std::uint32_t end, std::uint8_t key);
    // Fits a new span for a note, ignoring the note itself; no sort.
    bool set_note_span(NoteId id, std::uint32_t start, std::uint32_t end,
                       std::optional<std::uint8_t> key);
    // Removes every note with one of the ids; the others keep their order.
    void remove_notes(const std::set<NoteId>& ids);
    // Splits a note strictly inside it: the left part keeps the id, lyric
    // and pitch expression; the right part (returned) starts at `at`.
    std::optional<NoteId> split_note(NoteId id, std::uint32_t at);
    // Joins two touching or overlapping notes of one key and channel into the
    // earlier one; false for one note named twice.
    bool join_notes(NoteId a, NoteId b);
    void clear_slurs(const std::set<NoteId>& ids);
    // Slurs the named notes of one channel from the first to the last.
    void slur_selection(const std::vector<NoteId>& ids);
    // Moves the entries' notes by `offset` ticks as a block, limited so that
    // no moved note passes an unmoved one of its channel or tick 0; answers
    // the offset applied. Each entry holds the span its note is moved from,
    // as recorded when the drag began: a drag calls this every frame with
    // the total offset so far.
    std::int32_t move_notes_rigid(const std::vector<MovedNote>& entries, std::int32_t offset);
    // The note after this one in its channel's order.
    std::optional<NoteId> next_note_on_channel(NoteId id) const;
    // Makes channels 0 to 15 monophonic by pushing later notes later; no sort.
    void resolve_all_overlaps();

    // ---- Lyrics -----------------------------------------------------------
    //
    // Typed texts are cut into words at Unicode white space. A lyric or word
    // that is exactly "+" or "-" continues the previous syllable.

    // The notes that take a syllable of their own (slurs' inner and closing
    // notes and continuation notes skipped), in time order (start, id); of
    // one channel, or of all notes without one.
    std::vector<NoteId> lyric_slots_for(std::optional<MidiChannel> channel) const;
    std::vector<NoteId> lyric_slots() const;
    // Every note of the active channel in time order.
    std::vector<NoteId> all_note_slots() const;
    // Writes word k into lyric slot start_slot + k of the active channel.
    void fill_lyrics(std::string_view text, std::size_t start_slot);
    // Writes word k into note start_index + k of the active channel; with
    // auto-slur, runs of continuation words become slurs from the note
    // before the run.
    void fill_lyrics_all_notes(std::string_view text, std::size_t start_index, bool auto_slur);
    // Sets one note's lyric, or spreads several words over it and the notes
    // after it on its channel; whether any lyric changed.
    bool apply_lyric_text(NoteId id, std::string_view text);
    // The channels of all notes and the active channel, ascending.
    std::vector<MidiChannel> used_channels() const;

    bool operator==(const ScoreDocument&) const = default;
};

// Whether two documents hold the same values: equality, except that a float
// that is NaN in both (the tempo, a tempo point, a cast's at any depth, a
// note's pitch curve or vibrato) is the same value. A document read with a
// NaN is thus the same as its own copy, and a NaN turned into a number is a
// change. For "is this still the document a job was given?".
[[nodiscard]] bool same_values(const ScoreDocument& a, const ScoreDocument& b);

}  // namespace velmora::score

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json/decode.hpp"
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

// The song being edited. Fields in declared order: the order of the stored
// RON form and of the JSON array form. A default-built document is a new
// song: "untitled", 480 ppq, 120 bpm at tick 0, 4/4, channel 0, the sixteen
// default casts, metadata created with "velmora", no notes, next id 1.
//
// Equality compares every field, floats as numbers: a NaN `tempo_bpm` or
// tempo point makes a document unequal to its own copy; 0.0 equals -0.0.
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

    bool operator==(const ScoreDocument&) const = default;
};

}  // namespace velmora::score

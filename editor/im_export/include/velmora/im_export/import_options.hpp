#pragma once

#include <optional>
#include <string>

#include "velmora/im_export/format_hint.hpp"
#include "velmora/score/note.hpp"

namespace velmora::im_export {

// The options of one import, built by the import dialog and handed unchanged
// to the chosen adapter. The registry reads only `hint`; the import finishing
// step applies the rest.
struct ImportOptions {
    // Written into the casts of all used channels.
    std::optional<std::string> language;
    // Written into the casts of the channels that hold imported notes.
    std::optional<std::string> cast_id;
    // Written together with `cast_id`.
    std::optional<std::string> cast_name;
    FormatHint hint;
    // Keep only the notes of this channel.
    std::optional<score::MidiChannel> source_channel;
    // Move every note to this channel.
    std::optional<score::MidiChannel> target_channel;
    // "Auto slur melisma".
    bool auto_slur_melisma = false;
    // "Filter unvoiced notes" (MusicXML only).
    bool filter_unvoiced_notes = false;
    // "Unroll lyrics": "~" and "_" become "-" (MusicXML only).
    bool unroll_lyrics = false;

    bool operator==(const ImportOptions&) const = default;
};

}  // namespace velmora::im_export

#pragma once

#include <string_view>

#include "velmora/base/text.hpp"
#include "velmora/score/document.hpp"

namespace velmora::app_state {

// Whether a voice channel is taken: a note lies on it, or its cast has a
// cast id or a model path that is not blank, or a name that is not blank and
// is not a default one (the untrimmed name beginning with "Cast "). The voice
// rail shows exactly these channels; a new voice or a reference recording
// goes to the lowest channel that is not taken. A channel without a cast in
// the document is taken only by its notes.
[[nodiscard]] inline bool channel_in_use(const score::ScoreDocument& doc,
                                         score::MidiChannel channel) {
    for (const score::Note& note : doc.notes) {
        if (note.channel == channel) {
            return true;
        }
    }
    if (channel.value >= doc.casts.size()) {
        return false;
    }
    const score::VocalCast& cast = doc.casts[channel.value];
    if (!base::is_blank(cast.cast_id) || !base::is_blank(cast.model_path)) {
        return true;
    }
    return !base::is_blank(cast.name) && !std::string_view(cast.name).starts_with("Cast ");
}

}  // namespace velmora::app_state

#pragma once

// The voice channels the audition and the stem jobs take, read from a
// document.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "velmora/score/document.hpp"

namespace velmora::app {

// The cast of a channel; a document without one has the default cast there.
[[nodiscard]] inline const score::VocalCast& cast_at(const score::ScoreDocument& doc,
                                                     score::MidiChannel channel) {
    static const score::VocalCast no_cast;
    return channel.value < doc.casts.size() ? doc.casts[channel.value] : no_cast;
}

// Whether a note lies on the channel: a voice without one is never sung,
// baked or previewed.
[[nodiscard]] inline bool has_notes(const score::ScoreDocument& doc, score::MidiChannel channel) {
    return std::ranges::any_of(doc.notes,
                               [&](const score::Note& note) { return note.channel == channel; });
}

// The channels 0 to 15 that carry a note, and with `with_reference` also
// those whose cast is a reference recording, ascending, each once.
[[nodiscard]] inline std::vector<score::MidiChannel> voice_channels(const score::ScoreDocument& doc,
                                                                    bool with_reference) {
    std::vector<score::MidiChannel> channels;
    for (std::uint8_t c = 0; c < 16; ++c) {
        const score::MidiChannel channel{c};
        if (has_notes(doc, channel) ||
            (with_reference && cast_at(doc, channel).is_reference_audio())) {
            channels.push_back(channel);
        }
    }
    return channels;
}

}  // namespace velmora::app

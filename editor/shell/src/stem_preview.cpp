/*
 * Works out the file names a stem export template would give for a score, without exporting. It
 * collects the channels in use, pairs each with a display name and hands the list to the stem
 * naming library, whose error for a bad template is passed on unchanged.
 */
#include "velmora/shell/stem_preview.hpp"

#include <algorithm>
#include <utility>

#include "velmora/stem_export/stem_name.hpp"

namespace velmora::shell {

std::vector<score::MidiChannel> used_channels(const score::ScoreDocument& document) {
    // Starting from the active channel means the result is never empty, even for a score without
    // notes.
    std::vector<score::MidiChannel> channels{document.active_channel};
    for (const score::Note& note : document.notes) {
        channels.push_back(note.channel);
    }
    std::ranges::sort(channels);
    // unique only drops neighbours, so the sort must come first: 2, 5, 2, 0 becomes 0, 2, 5.
    const auto [first, last] = std::ranges::unique(channels);
    channels.erase(first, last);
    return channels;
}

std::expected<std::vector<stem_export::StemName>, stem_export::StemTemplateError> stem_preview(
    std::string_view draft, const score::ScoreDocument& document, std::string_view project_name) {
    std::vector<stem_export::StemChannel> channels;
    for (const score::MidiChannel c : used_channels(document)) {
        std::string name;
        if (c.value < document.casts.size()) {
            name = document.casts[c.value].display_name(c);
        } else if (!document.casts.empty()) {
            // Channels beyond the cast list borrow the first cast; with no casts the name stays
            // empty.
            name = document.casts.front().display_name(c);
        }
        channels.push_back(
            stem_export::StemChannel{static_cast<std::uint8_t>(c.value + 1), std::move(name)});
    }
    return stem_export::name_stems(draft, project_name, channels);
}

}  // namespace velmora::shell

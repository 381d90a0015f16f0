/*
 * Counts the notes of all channels that carry a real lyric and joins those of the active channel,
 * in playing order, into one line of text; the count can therefore exceed the words shown.
 */
#include "velmora/workers/jobs/lyric_summary.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

#include "velmora/base/unicode.hpp"

namespace velmora::workers::jobs {

bool is_real_lyric(const std::optional<std::string>& lyric) {
    if (!lyric) {
        return false;
    }
    const std::string_view trimmed = base::trim(*lyric);
    // Tested after trimming, so " + " is no lyric either, while "+a" is one.
    return !trimmed.empty() && trimmed != "+" && trimmed != "-";
}

LyricSummary summarize_lyrics(const score::ScoreDocument& document) {
    LyricSummary summary;
    std::vector<const score::Note*> sung;
    for (const score::Note& note : document.notes) {
        if (is_real_lyric(note.lyric)) {
            ++summary.count;
            if (note.channel == document.active_channel) {
                sung.push_back(&note);
            }
        }
    }
    if (sung.empty()) {
        return summary;
    }
    // Notes starting together go by pitch, then id, so the text does not depend on the document's
    // note order.
    std::ranges::stable_sort(sung, [](const score::Note* a, const score::Note* b) {
        return std::tie(a->start_tick, a->midi, a->id) < std::tie(b->start_tick, b->midi, b->id);
    });
    std::string text;
    for (const score::Note* note : sung) {
        if (note != sung.front()) {
            text.push_back(' ');
        }
        // Set for each note here, since is_real_lyric let it in; added untrimmed.
        text += *note->lyric;
    }
    summary.text = std::move(text);
    return summary;
}

}  // namespace velmora::workers::jobs

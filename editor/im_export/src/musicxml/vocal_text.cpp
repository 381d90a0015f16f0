/*
 * Decides which notes count as sung and words the warning about those filtered out.
 */
#include "velmora/im_export/musicxml/vocal_text.hpp"

#include <fmt/format.h>

#include "velmora/base/unicode.hpp"

namespace velmora::im_export::musicxml {

bool retains_vocal_text(const score::Note& note) {
    if (note.slur) {
        return true;
    }
    if (!note.lyric) {
        return false;
    }
    const std::string& lyric = *note.lyric;
    // These two marks hold no letter and would fail the test below, which wants one alphabetic
    // code point: "la" passes, "12" does not.
    if (lyric == "+" || lyric == "-") {
        return true;
    }
    for (const base::CodePoint cp : base::code_points(lyric)) {
        if (base::is_alphabetic(cp.value)) {
            return true;
        }
    }
    return false;
}

IoWarning unvoiced_notes_filtered(std::size_t removed) {
    return IoWarning{"unvoiced-notes-filtered",
                     fmt::format("Filtered {} MusicXML note(s) without vocal text", removed)};
}

}  // namespace velmora::im_export::musicxml

/*
 * Reads a score document from RON or JSON text through the shared field tables, and gives editing
 * access to a channel's cast. Both readers return the record as stored; `load` runs
 * `normalize_loaded` on it afterwards.
 */
#include "velmora/score/document.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "tables.hpp"
#include "velmora/json/decode.hpp"
#include "velmora/ron/reader.hpp"

namespace velmora::score {

// Growing the list may reallocate it, which invalidates references to casts taken earlier.
// Channels above 15 share the cast at index 15.
VocalCast& ScoreDocument::cast_mut(MidiChannel channel) {
    if (casts.size() < 16) {
        casts.resize(16);
    }
    return casts[std::min<std::size_t>(channel.value, 15)];
}

void ScoreDocument::sort_notes() {
    score::sort_notes(notes);
}

ron::Result<ScoreDocument> ScoreDocument::deserialize(std::string_view text) {
    // Starts from the reading defaults, so keys absent from the text keep them.
    ScoreDocument doc = detail::initial_record<ScoreDocument>();
    ron::Status read = ron::read_document(
        text, [&](ron::Reader& r) { return detail::Codec<ScoreDocument>::read_ron(r, doc); },
        ron::ReaderOptions{.recursion_limit = 128, .extensions = {}});
    if (!read) {
        return std::unexpected(std::move(read).error());
    }
    return doc;
}

json::Result<ScoreDocument> ScoreDocument::from_json_str(std::string_view text) {
    return json::decode_text(text, [](json::Decoder& d) -> json::Result<ScoreDocument> {
        ScoreDocument doc = detail::initial_record<ScoreDocument>();
        if (json::Result<void> r = detail::Codec<ScoreDocument>::read_json(d, doc); !r) {
            return std::unexpected(std::move(r).error());
        }
        return doc;
    });
}

}  // namespace velmora::score

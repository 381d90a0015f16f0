/*
 * Reads a note list from a JSON value and writes notes and pitch expressions as JSON values,
 * leaving the fields to the `Codec` templates.
 */
#include "velmora/score/note_json.hpp"

#include "tables.hpp"

namespace velmora::score {

// All or nothing: on a codec error the notes read so far are discarded and the error is returned.
json::Result<std::vector<Note>> notes_from_json_value(const json::Value& notes) {
    return json::decode_value(notes, [](json::Decoder& d) -> json::Result<std::vector<Note>> {
        std::vector<Note> out;
        if (json::Result<void> r = detail::Codec<std::vector<Note>>::read_json(d, out); !r) {
            return std::unexpected(std::move(r).error());
        }
        return out;
    });
}

json::Value to_json_value(const Note& note) {
    return detail::Codec<Note>::to_value(note);
}

json::Value to_json_value(const PitchExpression& expression) {
    return detail::Codec<PitchExpression>::to_value(expression);
}

}  // namespace velmora::score

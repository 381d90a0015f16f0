#pragma once

// Notes as JSON values: the clipboard's copy writes each note with
// `to_json_value` and its paste reads the list back with
// `notes_from_json_value`.

#include <vector>

#include "velmora/json/decode.hpp"
#include "velmora/json/value.hpp"
#include "velmora/score/note.hpp"

namespace velmora::score {

// Reads a JSON array of notes by the rules of the score's JSON note form:
// each note an object of its keys (7 required, the others defaulting) or an
// array of its values in declared order. Errors carry no position; a note
// array of more than sixteen values fails with "invalid length {n}, expected
// fewer elements in array". The first bad note fails the whole list.
json::Result<std::vector<Note>> notes_from_json_value(const json::Value& notes);

// All sixteen keys (in byte order, as every sorted object): empty options
// null, `slur` null, "Start" or "Stop", `id` and `channel` plain integers,
// floats widened exactly to f64 (0.3f gives 0.30000001192092896) and null
// when not finite.
json::Value to_json_value(const Note& note);

// A note's pitch expression as its note writer holds it: "points" (objects of
// "cents" and "position") and "vibrato" (null or an object of its four
// values), floats widened exactly and null when not finite.
json::Value to_json_value(const PitchExpression& expression);

}  // namespace velmora::score

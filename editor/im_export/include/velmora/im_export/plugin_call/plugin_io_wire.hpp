#pragma once

// What a plugin import or export call sends and how its answer is read.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "velmora/im_export/io_error.hpp"
#include "velmora/im_export/plugin_io_format.hpp"
#include "velmora/json/value.hpp"
#include "velmora/score/document.hpp"

namespace velmora::im_export::plugin_call {

// The import context: "content" (the input as lossy UTF-8), "file" ({"name",
// "bytes": the reference to input buffer 1}), "filename" ("import.{first
// extension}", "bin" without one) and "format" (the adapter id).
json::Value import_context(const PluginIoFormat& format, std::span<const std::uint8_t> input);

// One track per channel holding notes, ascending: "name" ("Voice {channel +
// 1}"), "channel", "castId" (the channel's cast, the first cast when the
// channel has none) and "notes" in document order, each with "pitch" and
// "midi", "startTick", "endTick", "durationTick" (0 when the end lies before
// the start) and "lyric" (null when absent). A document without notes gives
// one "Voice 1" on channel 0 without "castId".
json::Array score_to_plugin_tracks(const score::ScoreDocument& document);

// The export context: "format", "track" (the first track) and "tracks".
json::Value export_context(const PluginIoFormat& format, const score::ScoreDocument& document);

// The answer's "diagnostics", when it is an array: each element's "code"
// (else "plugin") and "message" (else "plugin diagnostic") texts.
std::vector<IoWarning> answer_warnings(const json::Value& answer);

// The document of an import answer: "tracks", else ["track"], else []; a
// value that is no array fails with "Missing or invalid 'tracks' array in
// plugin response". Track i goes on channel i up to 14, 15 up to position
// 255, and 0 from 256 on; tracks that are no non-empty object are skipped
// but counted. A text "castId" goes to the channel's cast; each element of
// "notes" is added with `add_note_on_channel`:
//   key    "pitch", else "midi": a non-negative integer's low 8 bits, else 60
//   start  "startTick", else "start": a non-negative integer's low 32 bits,
//          else 0
//   end    "endTick" when a non-negative integer (low 32 bits); else start +
//          ("durationTick", else "duration", else 480), saturating
// A key present with an unusable value does not fall back to its
// alternative. An element that is no non-empty object adds 0 to 480 at key
// 60; a text "lyric" goes to the added note.
[[nodiscard]] std::expected<score::ScoreDocument, IoError> document_from_answer(
    const json::Value& answer);

// The bytes of an export answer, first match: a text; an object's text
// "content"; an object's array "bytes", or the answer itself when it is an
// array; else the answer as pretty JSON. Array elements must be
// non-negative integers ("export bytes array must contain numbers"); from
// 256 up they give 0.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, IoError> export_bytes(
    const json::Value& answer);

}  // namespace velmora::im_export::plugin_call

#pragma once

// The engine child's standard-error lines. The engine writes one JSON object
// per line when asked for its JSON log format, and plain text otherwise; both
// are accepted.

#include <string>
#include <string_view>

#include "velmora/diagnostics/parsed_log_line.hpp"
#include "velmora/json/value.hpp"

namespace velmora::diagnostics {

// One line, without its line break, as a log line. Never fails.
//
// A line that is exactly one JSON value, an object whose optional "level",
// "target" (strings) and "fields" (object) may each be null, or the array
// [level, target, fields], gives: the display text of fields.message, then
// the other fields as "key=value" in byte order of their keys, joined by
// spaces (the whole line without escape sequences when both are empty); the
// level word ("WARNING" is WARN, an unknown word INFO, none INFO); the target
// when it is not empty.
//
// Any other line is plain: its text without escape sequences, no target, and
// the level of the first of "ERROR", "WARN", "DEBUG", "TRACE" that its
// upper-case form contains, else INFO.
[[nodiscard]] ParsedLogLine parse_child_log(std::string_view line);

// The text without terminal escape sequences: ESC followed by one character,
// control sequences (ESC "[" up to a final character in "@".."~") and
// operating-system commands (ESC "]" up to BEL or ESC "\"). A sequence left
// open ends the text.
[[nodiscard]] std::string strip_ansi(std::string_view text);

// A string's contents without quotes or escapes; any other value's compact
// JSON text.
[[nodiscard]] std::string display_field(const json::Value& value);

}  // namespace velmora::diagnostics

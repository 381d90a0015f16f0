#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::base {

// RON string literal including the surrounding double quotes: \0 \t \n \r \"
// \' \\ are escaped, every other non-printable character and every grapheme
// extender from U+0300 up is written as \u{hex} in lowercase hex. The input is
// UTF-8; invalid bytes are written as U+FFFD.
void append_ron_string(std::string& out, std::string_view utf8);
std::string ron_string(std::string_view utf8);

// RON byte string literal including the `b` and the quotes: \0 \t \n \r \"
// \\ are escaped, printable ASCII is written as it is, and every other byte
// is written as \xHH (uppercase hex).
void append_ron_byte_string(std::string& out, std::string_view bytes);

// Compact-JSON string literal including the quotes: \" \\ \b \f \n \r \t,
// other characters below U+0020 as \u00xx (lowercase hex); everything else,
// "/" and non-ASCII included, unchanged. Invalid UTF-8 bytes are written as
// U+FFFD.
void append_json_string(std::string& out, std::string_view utf8);
std::string json_string(std::string_view utf8);

// The most bytes the JSON literal of `size` input bytes takes: the quotes
// and six bytes (\u00xx) per input byte.
constexpr std::size_t json_string_max_size(std::size_t size) {
    return 6 * size + 2;
}

// The same literal written at `out`, which has room for
// json_string_max_size(utf8.size()) bytes; returns the end of what was
// written. For writers that keep their own cursor into a buffer.
char* write_json_string(char* out, std::string_view utf8);

// TOML string literal in the first of three forms that holds the text: a
// basic string ("...") when the text has no double quote, backslash, line
// break or control character other than tab (DEL counts as one); a literal
// string ('...') when it has a double quote or a backslash but no single
// quote, line break or such control character; otherwise an escaped basic
// string (\" \\ \b \t \n \f \r, other controls as \u00XX in uppercase hex).
// Invalid UTF-8 bytes are written as U+FFFD.
void append_toml_string(std::string& out, std::string_view utf8);
std::string toml_string(std::string_view utf8);

// Quoted display form for error texts: the text in double quotes with
// backslash escapes for quotes, backslashes and control characters (\t \n \r,
// other controls of category Cc as \u{hex}, NUL as \u{0}). Invalid UTF-8
// bytes are written as U+FFFD.
void append_quoted(std::string& out, std::string_view utf8);
std::string quoted(std::string_view utf8);

}  // namespace velmora::base

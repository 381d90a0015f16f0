#pragma once

#include <string>
#include <string_view>

// The palette's edits of a phone-list text ("k,a,N"). Nothing here checks the
// phones against the phone set.
namespace velmora::phoneme_palette {

// The text without its last phone, in the canonical form: the pieces between
// commas and Unicode white space, trimmed, empty ones dropped, all but the
// last joined by "," ("k, a\tN\n" gives "k,a"). No piece left gives "".
[[nodiscard]] std::string pop_last_phone(std::string_view text);

// `text` with `phone` added as its last item: a blank text becomes the phone;
// otherwise, when the last character that is not white space is not a comma,
// a "," goes at the very end (after any trailing white space), then the phone
// ("a " gives "a ,k").
[[nodiscard]] std::string append_phone(std::string_view text, std::string_view phone);

}  // namespace velmora::phoneme_palette

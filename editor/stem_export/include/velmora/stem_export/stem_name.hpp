#pragma once

// Voice stem file names from the project's template, as pure functions: the expressions and their
// substitution (`render_stem_name`, `sanitize_substitution`), the names refused everywhere so that
// shared projects stay portable (separators, absolute forms, Windows device names:
// `is_windows_device_name`), the naming of all stems of one export with its case-blind collision
// check (`name_stems`), and `StemTemplateError` (stem_template_error.hpp).
//
// Voice stem file names from a project's file-name template
// (`ScoreMeta::stem_export_template`, default "{{project}} - {{channel}}.wav").
// The template knows three expressions, matched exactly and case-sensitively
// with no blanks inside the braces:
//
//   {{project}}         the project's name, after sanitize_substitution
//   {{channel}}         the channel's display name, after sanitize_substitution
//   {{channel_number}}  the 1-based channel number in decimal
//
// The rules are the same on every system: Windows device names and drive
// letters are refused everywhere, so that a shared project's stems keep
// names that work wherever it is opened. Pure functions without state.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/stem_export/stem_template_error.hpp"

namespace velmora::stem_export {

// The values of one channel.
struct StemNameContext {
    std::string project;              // project file name without ".velmora", or the score's name
    std::string channel;              // the channel's display name
    std::uint8_t channel_number = 1;  // channel index + 1

    bool operator==(const StemNameContext&) const = default;
};

// The file name of one channel's stem, always ending in ".wav". In this
// order, the first failure returned:
// 1. The raw template, unless empty: a first byte "/" or "\", or ":" as the
//    second byte (a drive letter; "a:b" too), is AbsolutePath; then any "/"
//    or "\" is PathSeparators.
// 2. Left to right, the literal text up to the next "{{" is copied unchecked;
//    the expression runs to the first "}}" after it (none: UnbalancedExpression;
//    an expression holding "{{": UnbalancedExpression; not one of the three,
//    the empty one included: UnknownExpression with its text exactly).
// 3. The tail after the last expression holding any "{" or "}":
//    UnbalancedExpression.
// 4. The expanded text holding a control character (U+0000 to U+001F, U+007F
//    to U+009F) or any of `"*:<>?|`: PathSeparators.
// 5. White space is trimmed at both ends, then trailing "." and " ".
// 6. While the name ends in ".wav" (ASCII case ignored), those four
//    characters are cut and trailing "." and " " trimmed again.
// 7. Nothing left: EmptyFileName.
// 8. A Windows device name: ReservedName with the name of step 6.
// 9. The name and ".wav".
[[nodiscard]] std::expected<std::string, StemTemplateError> render_stem_name(
    std::string_view template_text, const StemNameContext& context);

// A value cleaned for a file name, possibly empty: each control character and
// each of `"*/:<>?\|` becomes "_" first (so a tab is not trimmed as white
// space), then white space is trimmed at both ends, then trailing "." and " "
// (leading dots stay).
std::string sanitize_substitution(std::string_view value);

// Whether Windows takes the file name for a device: the part before its first
// "." with trailing "." and " " trimmed, upper-cased (ASCII), is "CON", "PRN",
// "AUX" or "NUL", or "COM" or "LPT" and one digit 1 to 9. "COM0", "LPT0",
// "COM10" and "COM" are not devices; "con.txt" and "NUL .x" are.
bool is_windows_device_name(std::string_view file_name);

// One channel to name: its 1-based number and display name.
struct StemChannel {
    std::uint8_t number = 1;
    std::string display_name;

    bool operator==(const StemChannel&) const = default;
};

// A named stem: the voice track "voice-{number}" and its file name.
struct StemName {
    std::string track_id;
    std::string file_name;

    bool operator==(const StemName&) const = default;
};

// The names of all stems of one export, for the channels in the given order
// (the caller passes those that carry notes, in ascending order). The first
// template error ends the naming. Names must differ in their full Unicode
// lower case ("Lead" and "LEAD" collide, so do "Ä" and "ä"): a name whose
// lower case equals an earlier one's gives DuplicateName with the earlier
// name as rendered.
[[nodiscard]] std::expected<std::vector<StemName>, StemTemplateError> name_stems(
    std::string_view template_text, std::string_view project,
    std::span<const StemChannel> channels);

}  // namespace velmora::stem_export

#pragma once

// The navigation marks of one measure of the first part, from which the
// reader's playback plan expands repeats, endings and jumps.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/im_export/musicxml/attribute.hpp"

namespace velmora::im_export::musicxml {

// One `ending` mark: whether it starts there, and the passes it is played in.
struct Ending {
    bool start = false;
    std::vector<std::uint32_t> numbers;

    bool operator==(const Ending&) const = default;
};

// An ending's number attribute: split at commas, each piece trimmed of white
// space and read by `parse_u32`; empty and unreadable pieces are dropped.
std::vector<std::uint32_t> parse_ending_numbers(std::string_view text);

struct NavigationMeasure {
    std::vector<Ending> endings;  // in document order
    std::optional<std::string> segno;
    std::optional<std::string> coda;
    std::optional<std::string> dal_segno;
    std::optional<std::string> to_coda;
    // Set by a backward repeat: how many times the section is played.
    std::optional<std::uint32_t> backward_times;
    bool forward_repeat = false;
    bool da_capo = false;
    bool fine = false;

    // A `sound` element: "segno", "coda", "dalsegno" and "tocoda" each fill
    // their field only while it is empty (the first one named wins);
    // "dacapo" exactly "yes" sets `da_capo`; "fine" with any value sets
    // `fine`. No flag is ever cleared.
    void apply_sound(std::span<const RawAttribute> attributes);
    // An `ending` element: starts when "type" is exactly "start"; recorded
    // only when its "number" gives at least one number.
    void apply_ending(std::span<const RawAttribute> attributes);
    // A `repeat` element: "direction" exactly "forward" sets
    // `forward_repeat`; exactly "backward" sets `backward_times` from "times"
    // (untrimmed): 0 gives 1, missing or unreadable gives 2.
    void apply_repeat(std::span<const RawAttribute> attributes);

    bool operator==(const NavigationMeasure&) const = default;
};

}  // namespace velmora::im_export::musicxml

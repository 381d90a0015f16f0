#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora::surface::musicxml {

// A written note value: its `<type>`, its dots and whether it is a triplet
// (three in the time of two), and the ticks it lasts at the file's
// divisions.
struct NoteValue {
    std::uint64_t ticks = 0;
    std::string_view type;
    int dots = 0;
    bool triplet = false;

    friend bool operator==(const NoteValue&, const NoteValue&) = default;
};

// The written values a length of `ticks` is written as at `divisions` per
// quarter, longest first: one value when a value from a breve down to a
// 1024th with up to two dots, or a triplet of one, lasts exactly that long;
// else tied values that each are one. What no value fits (less than the
// shortest value of whole ticks) is a 1024th lasting what is left.
std::vector<NoteValue> note_values(std::uint64_t ticks, std::uint64_t divisions);

// Whether a written value is off the notation grid at `divisions` per
// quarter: shorter than a 64th, or lasting other than its type says (the
// 1024th written for what no value fits). A reader shows it as a short value
// or misreads its length.
[[nodiscard]] bool is_off_grid(const NoteValue& value, std::uint64_t divisions);

}  // namespace velmora::surface::musicxml

/*
 * Checks and writes out the value groups of one label from a single constant table, whose entries
 * pair a group's member with its marker and separators. Validation and serialisation both walk
 * that table by index, using the same index into the size and letter constants, so all three must
 * keep one order. Serialising does not validate first and accepts incomplete groups.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "velmora/language/score.hpp"

namespace velmora::language {

namespace {

// One group of the label: its values in the record, the text before its
// first value and the one-character separators before each further value.
struct GroupLayout {
    std::vector<std::string> ContextGroups::*values;
    std::string_view marker;
    std::string_view separators;
};

// Entry order is also output order, and the position k selects the group's size and its letter in
// errors.
constexpr std::array<GroupLayout, 11> kLayout{{
    {&ContextGroups::p, "", "@^-+=_%^_~-![$]"},
    {&ContextGroups::a, "/A:", "--@~"},
    {&ContextGroups::b, "/B:", "__@|"},
    {&ContextGroups::c, "/C:", "++@&"},
    {&ContextGroups::d, "/D:", "!#$%|&;-"},
    {&ContextGroups::e, "/E:", "]^=~!@#+]$|[&]=^~#_;$&%[|]-^+~=@$!%#||-&&+[;];~~^^@[#=!~+!^"},
    {&ContextGroups::f, "/F:", "##-$$+%;"},
    {&ContextGroups::g, "/G:", "_"},
    {&ContextGroups::h, "/H:", "_"},
    {&ContextGroups::i, "/I:", "_"},
    {&ContextGroups::j, "/J:", "~@"},
}};

// Ties the table to the header's constants at compile time: n values need n - 1 separators, so p
// has 15 for its 16.
constexpr bool layout_matches_sizes() {
    for (std::size_t k = 0; k < kLayout.size(); ++k) {
        if (kLayout[k].separators.size() + 1 != kContextGroupSizes[k]) {
            return false;
        }
    }
    return kContextGroupLetters.size() == kLayout.size();
}
static_assert(layout_matches_sizes());

}  // namespace

ValidationResult ContextGroups::validate() const {
    for (std::size_t k = 0; k < kLayout.size(); ++k) {
        const std::size_t actual = (this->*kLayout[k].values).size();
        if (actual != kContextGroupSizes[k]) {
            return std::unexpected(ValidationError::ContextGroupSize{
                kContextGroupLetters[k], kContextGroupSizes[k], actual});
        }
    }
    return {};
}

std::string ContextGroups::serialize() const {
    // The first pass only adds up the exact length, so the text is allocated once; its skipping
    // and clamping must match the second pass.
    std::size_t size = 0;
    for (std::size_t k = 0; k < kLayout.size(); ++k) {
        const std::vector<std::string>& values = this->*kLayout[k].values;
        const std::size_t n = std::min(values.size(), kContextGroupSizes[k]);
        if (n == 0) {
            continue;
        }
        size += kLayout[k].marker.size() + (n - 1);
        for (std::size_t v = 0; v < n; ++v) {
            size += values[v].size();
        }
    }
    std::string line;
    line.reserve(size);
    for (std::size_t k = 0; k < kLayout.size(); ++k) {
        const GroupLayout& group = kLayout[k];
        const std::vector<std::string>& values = this->*group.values;
        // The clamp also keeps the separator index below in range.
        const std::size_t n = std::min(values.size(), kContextGroupSizes[k]);
        for (std::size_t v = 0; v < n; ++v) {
            // With a = x, y, z this gives "/A:x-y-z": the marker, then separators 0 and 1.
            if (v == 0) {
                line.append(group.marker);
            } else {
                line.push_back(group.separators[v - 1]);
            }
            line.append(values[v]);
        }
    }
    return line;
}

}  // namespace velmora::language

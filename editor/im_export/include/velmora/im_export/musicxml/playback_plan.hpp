#pragma once

// Repeats, voltas and jumps played out: the order in which a MusicXML
// document's measures are sung, read from the marks of its first part.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "velmora/im_export/io_error.hpp"
#include "velmora/im_export/musicxml/navigation_measure.hpp"

namespace velmora::im_export::musicxml {

inline constexpr std::size_t kMaxPlanEntries = 100000;

// One measure as it is played: its index among the first part's measures
// (from 0) and the repeat pass it is played in (from 1).
struct PlanEntry {
    std::size_t measure = 0;
    std::uint32_t pass = 1;

    bool operator==(const PlanEntry&) const = default;
};

// The first reading of a document.
struct NavigationReading {
    // The first part's measures, an empty-element `measure` included.
    std::vector<NavigationMeasure> measures;
    // Every `divisions` value outside notes, in every part, 0 read as 1.
    std::vector<std::uint32_t> divisions;

    bool operator==(const NavigationReading&) const = default;
};

// Fails with the XML reader's error text, or "MusicXML timewise scores are
// not supported" for a `score-timewise` root.
[[nodiscard]] std::expected<NavigationReading, IoError> read_navigation(std::string_view text);

// The walk over the measures' marks. Endings in force: a measure's own start
// endings set the list (the last wins), a stop or discontinue ending clears
// it after the measure. Outside a jump, a measure whose numbers in force
// lack the pass is skipped, and moving on to the next measure sets the pass
// back to 1 after an exhausted backward repeat or at the end of the endings.
// After a da capo or dal segno jump, only the last ending of each volta group
// plays, and fine and to-coda take effect. Repeat counters are never reset;
// one taken set serves da capo and dal segno. Fails (`Failed`) with
// "MusicXML navigation expansion exceeded 100000 measures", "MusicXML segno
// `{name}` was not found" or "MusicXML coda `{name}` was not found".
[[nodiscard]] std::expected<std::vector<PlanEntry>, IoError> playback_plan(
    std::span<const NavigationMeasure> measures);

// `playback_plan` over `read_navigation` of the text.
[[nodiscard]] std::expected<std::vector<PlanEntry>, IoError> musicxml_playback_plan(
    std::string_view text);

}  // namespace velmora::im_export::musicxml

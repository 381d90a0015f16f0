#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/surface/musicxml/note_value.hpp"

namespace velmora::surface::musicxml {
namespace {

// "{type}{'.' per dot}{'/3' for a triplet} {ticks}" per value, and " off"
// for a value off the notation grid.
std::vector<std::string> written(std::uint64_t ticks, std::uint64_t divisions) {
    std::vector<std::string> out;
    for (const NoteValue& value : note_values(ticks, divisions)) {
        out.push_back(std::string(value.type) +
                      std::string(static_cast<std::size_t>(value.dots), '.') +
                      (value.triplet ? "/3" : "") + " " + std::to_string(value.ticks) +
                      (is_off_grid(value, divisions) ? " off" : ""));
    }
    return out;
}

TEST(note_values, EachLengthIsWrittenAsTheValuesItLasts) {
    const struct {
        std::uint64_t ticks;
        std::uint64_t divisions;
        std::vector<std::string> values;
    } rows[] = {
        {480, 480, {"quarter 480"}},
        {1920, 480, {"whole 1920"}},
        {3840, 480, {"breve 3840"}},
        {1440, 480, {"half. 1440"}},
        {1680, 480, {"half.. 1680"}},
        {240, 480, {"eighth 240"}},
        // A 64th is on the grid; a shorter value is not.
        {30, 480, {"64th 30"}},
        {15, 480, {"128th 15 off"}},
        {20, 480, {"64th/3 20 off"}},
        // Three in the time of two.
        {160, 480, {"eighth/3 160"}},
        {320, 480, {"quarter/3 320"}},
        // No single value: tied values, longest first.
        {1200, 480, {"half 960", "eighth 240"}},
        {2400, 480, {"whole 1920", "quarter 480"}},
        {800, 480, {"quarter 480", "quarter/3 320"}},
        // Shorter than any value of whole ticks: a 1024th of what is left,
        // lasting other than its type says.
        {1, 480, {"1024th 1 off"}},
        {7, 480, {"256th/3 5 off", "1024th 2 off"}},
        {1, 7, {"1024th 1 off"}},
        {1, 1, {"quarter 1"}},
        {3, 1, {"half. 3"}},
        {5, 1, {"whole 4", "quarter 1"}},
        {2, 0, {"half 2"}},
        {1, 1024, {"1024th 1 off"}},
        {0, 480, {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(written(row.ticks, row.divisions), row.values)
            << row.ticks << " at " << row.divisions;
    }
}

}  // namespace
}  // namespace velmora::surface::musicxml

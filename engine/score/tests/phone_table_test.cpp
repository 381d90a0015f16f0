/*
 * Checks that phone_index maps a phoneme to its position in kPhoneTable by exact bytes, and gives
 * no value for anything else. Each case carries a list of lookups, which one test body runs in
 * turn.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/score/phone_table.hpp"

namespace {

using quorvantel::score::kPhoneTable;
using quorvantel::score::phone_index;

struct PhoneCase {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::uint8_t>>> lookups;
};

void PrintTo(const PhoneCase& c, std::ostream* os) {
    *os << c.name;
}

class PhoneTable : public testing::TestWithParam<PhoneCase> {};

TEST_P(PhoneTable, MatchesExactBytes) {
    for (const auto& [phoneme, index] : GetParam().lookups) {
        EXPECT_EQ(phone_index(phoneme), index) << phoneme;
    }
}

std::vector<PhoneCase> phone_cases() {
    PhoneCase every{"EveryEntryFindsItsIndex", {}};
    // Reads the table itself, so new entries are covered without edits; a spelling listed twice
    // would fail here, as one lookup cannot return two indexes.
    for (std::size_t i = 0; i < kPhoneTable.size(); ++i) {
        every.lookups.emplace_back(std::string(kPhoneTable[i]), static_cast<std::uint8_t>(i));
    }
    // The explicit length 2 keeps the leading NUL; without it the string would be empty and repeat
    // the case before.
    return {
        every,
        {"CaseSensitive", {{"N", 21}, {"n", 20}, {"A", std::nullopt}, {"Sil", std::nullopt}}},
        {"SilencesAndBreath", {{"pau", 25}, {"sil", 31}, {"br", 2}}},
        {"NoNearMatches",
         {{"a ", std::nullopt},
          {"paus", std::nullopt},
          {"pa", std::nullopt},
          {"", std::nullopt},
          {std::string("\0a", 2), std::nullopt}}},
    };
}

INSTANTIATE_TEST_SUITE_P(engine_labels, PhoneTable, testing::ValuesIn(phone_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Checks PhonePlan::repair_legacy_source_counts, which corrects the source counts of owners that
 * have a phone whose index is not below its count. Such an owner's phones all get its highest
 * index plus one, and the method returns how many counts it changed. Each table row is expanded
 * into a plan built on a fixture phone, repaired twice and compared whole. A last test damages the
 * fixture plan and shows that the repair makes it valid again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support.hpp"
#include "velmora/language/plan.hpp"

namespace velmora::language {
namespace {

// Holds just the fields a case varies; the remaining ones are filled from a fixture phone. Owners
// are grouped by id alone, so a note and a gap with the same id share one maximum.
struct Phone {
    const char* owner;
    PhoneOwnerKind kind;
    std::uint32_t index;
    std::uint32_t count;
};

struct RepairCase {
    const char* name;
    std::vector<Phone> phones;
    // One entry for each phone, in the same order. Having more entries than phones would index
    // past the end of the expected plan.
    std::vector<std::uint32_t> counts_after;
    // Phones whose count differs afterwards, raised or lowered; a phone already holding the
    // maximum is not included.
    std::size_t changed;
};

void PrintTo(const RepairCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr PhoneOwnerKind N = PhoneOwnerKind::Note;
constexpr PhoneOwnerKind G = PhoneOwnerKind::Gap;
// One more than this wraps to 0 in 32 bits. Such an index therefore contributes no maximum: with
// indexes 0, 1 and kMax the count becomes 2.
constexpr std::uint32_t kMax = 4294967295u;

const RepairCase repair_cases[] = {
    {"every index below its count", {{"x", N, 0, 2}, {"x", N, 1, 2}, {"g", G, 0, 1}}, {2, 2, 1}, 0},
    {"no phones", {}, {}, 0},
    {"two phones of count 1", {{"x", N, 0, 1}, {"x", N, 1, 1}}, {2, 2}, 2},
    {"a count lowered", {{"x", N, 0, 3}, {"x", N, 1, 1}}, {2, 2}, 2},
    {"only the owner out of range", {{"x", N, 0, 2}, {"x", N, 1, 2}, {"y", N, 5, 1}}, {2, 2, 6}, 1},
    {"counts that disagree but are never exceeded",
     {{"x", N, 0, 1}, {"x", N, 1, 2}, {"x", N, 2, 3}},
     {1, 2, 3},
     0},
    {"index 4294967295 alone", {{"x", N, kMax, 1}, {"y", N, 0, 1}}, {1, 1}, 0},
    {"index 4294967295 beside an owner out of range",
     {{"x", N, kMax, 7}, {"x", N, 1, 1}},
     {2, 2},
     2},
    {"index 4294967295 raises no maximum",
     {{"x", N, 0, 1}, {"x", N, 1, 1}, {"x", N, kMax, 1}},
     {2, 2, 2},
     3},
    {"a note and a gap sharing an owner id",
     {{"s", N, 0, 1}, {"s", G, 1, 1}, {"t", G, 0, 1}},
     {2, 2, 1},
     2},
    {"a phone already at the maximum is not counted",
     {{"x", N, 0, 2}, {"x", N, 1, 1}, {"y", N, 0, 1}},
     {2, 2, 1},
     1},
    {"owners interleaved",
     {{"x", N, 0, 1}, {"y", N, 0, 1}, {"x", N, 2, 1}, {"y", N, 1, 2}},
     {3, 1, 3, 2},
     2},
};

class LegacyRepair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(LegacyRepair, SetsEachMarkedOwnersCountsToItsMaximum) {
    const RepairCase& c = GetParam();
    PhonePlan plan = testing::fixture_plan();
    // Must be a copy, because the next line clears the vector it comes from.
    const PlannedPhone model = plan.phones.at(0);
    plan.phones.clear();
    for (std::size_t k = 0; k < c.phones.size(); ++k) {
        PlannedPhone phone = model;
        phone.id = "q" + std::to_string(k);
        phone.owner_id = c.phones[k].owner;
        phone.owner_kind = c.phones[k].kind;
        phone.source_index = c.phones[k].index;
        phone.source_count = c.phones[k].count;
        // Gives the phones adjoining spans of 10 units, for example 20 to 30 for k = 2.
        phone.start_100ns = static_cast<std::int64_t>(k) * 10;
        phone.end_100ns = phone.start_100ns + 10;
        plan.phones.push_back(phone);
    }
    PhonePlan expected = plan;
    for (std::size_t k = 0; k < c.counts_after.size(); ++k) {
        expected.phones[k].source_count = c.counts_after[k];
    }

    EXPECT_EQ(plan.repair_legacy_source_counts(), c.changed);
    EXPECT_EQ(plan, expected);  // only the counts change
    // A second run must find nothing to do. This also holds where an index of kMax still exceeds
    // its count, since that count already equals the owner's maximum.
    EXPECT_EQ(plan.repair_legacy_source_counts(), 0u);
    EXPECT_EQ(plan, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyRepair, ::testing::ValuesIn(repair_cases));

TEST(LegacyRepairPlans, ARepairedPlanPassesValidation) {
    PhonePlan plan = testing::fixture_plan();
    for (PlannedPhone& phone : plan.phones) {
        phone.source_count = 1;  // p0..p2 of note n1 have indexes 0, 1, 2
    }
    // Phone 0 still passes because index 0 is below 1. Phone 1 is the first whose index reaches
    // its count.
    EXPECT_EQ(plan.validate().error().display(), "invalid planned phone 1");
    // Only the three phones of n1 change; a count of 1 is already right for the others.
    EXPECT_EQ(plan.repair_legacy_source_counts(), 3u);
    EXPECT_TRUE(plan.validate());
    EXPECT_EQ(plan, testing::fixture_plan());
}

}  // namespace
}  // namespace velmora::language

#pragma once

// Shared helpers of the language-protocol tests: the committed plan fixture
// and small record builders.

#include <fstream>
#include <sstream>
#include <string>

#include "velmora/language/authored.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/score.hpp"

namespace velmora::language::testing {

inline std::string read_data_file(const std::string& name) {
    std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fixture plan (tests/data/plan.json): note n1 with phones p0 "k" (pre),
// p1 "a" (anchor, velocity 0.8), p2 "N" (tail, extra key "coda"), and gap g1
// with phone p3 "pau". It passes every check of a plan.
PhonePlan fixture_plan();
// The fixture score (tests/data/score.json), finalised from the fixture plan:
// rows r0 to r4, p1 in two segments, full context groups.
EngineScore fixture_score();

// A groups record with `count` texts in every group ("p1", "p2", ...).
ContextGroups groups_of(std::size_t count);

}  // namespace velmora::language::testing

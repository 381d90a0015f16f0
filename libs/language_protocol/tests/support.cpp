/*
 * Builds the records the tests start from: a fixture file goes from text through JSON into a typed
 * record, and context groups are filled to a chosen length. A read that fails is recorded as a
 * test failure and yields a default record, so the calling test still runs on.
 */
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "velmora/json/parse.hpp"
#include "velmora/language/json_form.hpp"

namespace velmora::language::testing {

namespace {

template <class T>
T read_fixture(const std::string& name) {
    auto value = json::parse(read_data_file(name));
    if (!value) {
        ADD_FAILURE() << name << ": " << value.error().to_string();
        return T{};
    }
    auto record = from_json_value<T>(*value);
    if (!record) {
        ADD_FAILURE() << name << ": " << record.error().to_string();
        return T{};
    }
    return *record;
}

}  // namespace

PhonePlan fixture_plan() {
    return read_fixture<PhonePlan>("plan.json");
}

EngineScore fixture_score() {
    return read_fixture<EngineScore>("score.json");
}

ContextGroups groups_of(std::size_t count) {
    ContextGroups g;
    auto fill = [&](std::vector<std::string>& list, const char* letter) {
        // Numbering starts at 1: a count of 3 fills group a with "a1", "a2", "a3", and 0 leaves
        // the groups empty.
        for (std::size_t k = 1; k <= count; ++k) {
            list.push_back(letter + std::to_string(k));
        }
    };
    fill(g.p, "p");
    fill(g.a, "a");
    fill(g.b, "b");
    fill(g.c, "c");
    fill(g.d, "d");
    fill(g.e, "e");
    fill(g.f, "f");
    fill(g.g, "g");
    fill(g.h, "h");
    fill(g.i, "i");
    fill(g.j, "j");
    return g;
}

}  // namespace velmora::language::testing

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora/sinsy/apply_scope.hpp"

namespace velmora::sinsy::apply_scope {
namespace {

TEST(apply_scope_note_id, ReadsOwnerTexts) {
    struct Case {
        std::string_view owner;
        std::optional<std::uint64_t> id;
    };
    const Case cases[] = {
        {"n42", 42},
        {"n+42", 42},
        {"n042", 42},
        {"n0", 0},
        {"n18446744073709551615", 18'446'744'073'709'551'615u},
        {"n", std::nullopt},
        {"n+", std::nullopt},
        {"n-", std::nullopt},
        {"n-42", std::nullopt},
        {"n++42", std::nullopt},
        {"n+-42", std::nullopt},
        {"x42", std::nullopt},
        {"N42", std::nullopt},
        {"n4a", std::nullopt},
        {"n 42", std::nullopt},
        {"n42 ", std::nullopt},
        {"n18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"trail-pau", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<score::NoteId> got = parse_note_id(c.owner);
        ASSERT_EQ(got.has_value(), c.id.has_value()) << c.owner;
        if (got) {
            EXPECT_EQ(got->value, *c.id) << c.owner;
        }
    }
}

}  // namespace
}  // namespace velmora::sinsy::apply_scope

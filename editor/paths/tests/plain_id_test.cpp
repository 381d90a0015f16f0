/*
 * Checks is_plain_id against accepted and refused ids: 128 characters pass and 129 do not, a
 * leading ".", "-" or "_" is refused, and so is the ending ".previous", though "previous" and
 * "a.previous.x" pass.
 */
#include "velmora/paths/plain_id.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velmora::paths {
namespace {

TEST(PlainId, Rule) {
    using namespace std::string_view_literals;
    const struct {
        // A std::string, so that the row with an embedded NUL keeps all three of its bytes.
        std::string id;
        bool plain;
    } cases[] = {
        {"ALTO", true},
        {"onnxruntime-gpu", true},
        {"a.b_c-1", true},
        {"9", true},
        {"a..", true},
        {"face.png", true},
        {"previous", true},
        {"a.previous.x", true},
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {".x", false},
        {"-x", false},
        {"_x", false},
        {"a/b", false},
        {"a\\b", false},
        {"C:x", false},
        {"a b", false},
        {"a\u0001", false},
        {std::string("a\0b", 3), false},
        {"a\n", false},
        {"a.previous", false},
        {"A.previous", false},
        {"\xC3\xA1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_plain_id(c.id), c.plain) << '"' << c.id << '"';
    }
}

}  // namespace
}  // namespace velmora::paths

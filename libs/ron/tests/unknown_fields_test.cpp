/*
 * Checks how reading a record treats keys outside its declared list: Deny fails with a message
 * naming the key, the record and the declared keys, while Skip passes over the key and its value.
 * A helper reduces each read to one string, either the sum of the declared values or the error, so
 * both modes can be compared over the same text.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "velmora/ron/reader.hpp"

namespace {

using velmora::ron::Field;
using velmora::ron::Reader;
using velmora::ron::Status;
using velmora::ron::UnknownFields;

// Reads one record whose declared values are all integers and answers their
// sum, or the error as "position: message".
std::string read_record(std::string_view text, std::string_view name, std::span<const Field> fields,
                        UnknownFields unknown) {
    long sum = 0;
    Status done = velmora::ron::read_document(text, [&](Reader& r) {
        return r.read_struct(
            name, fields,
            [&](std::size_t) -> Status {
                long v = 0;
                VELMORA_RON_TRY(r.read(v));
                sum += v;
                return {};
            },
            unknown);
    });
    if (!done)
        return done.error().to_string();
    return std::to_string(sum);
}

constexpr Field kThree[] = {{"schema", true}, {"layers", true}, {"parameters", true}};
constexpr Field kTwo[] = {{"package_id", true}, {"enabled", true}};

TEST(RonUnknownFields, DenyNamesTheKeyTheRecordAndTheDeclaredKeys) {
    // Positions are line:column, counted from 1, with the end just past the key: `extra_field` has
    // 11 characters, so it spans 3:3 to 3:14. The skipped sums leave the extra key out, 1 + 4 + 5
    // = 10 and 1 + 2 = 3. The list of declared keys is worded differently for two keys than for
    // three.
    const struct {
        std::string_view text;
        std::string_view name;
        std::span<const Field> fields;
        std::string denied;
        std::string skipped;
    } cases[] = {
        {"(schema: 1, x: [2, (y: 3)], layers: 4, parameters: 5)", "Preset", kThree,
         "1:13-1:14: Unexpected field named `x` in `Preset`, expected one of `schema`, "
         "`layers`, or `parameters` instead",
         "10"},
        {"(package_id: 1,\n  enabled: 2,\n  extra_field: 3,\n)", "Layer", kTwo,
         "3:3-3:14: Unexpected field named `extra_field` in `Layer`, expected either "
         "`package_id` or `enabled` instead",
         "3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_record(c.text, c.name, c.fields, UnknownFields::Deny), c.denied) << c.text;
        EXPECT_EQ(read_record(c.text, c.name, c.fields, UnknownFields::Skip), c.skipped) << c.text;
    }
}

// A repeated key is reported at its second occurrence, columns 17 to 27. A missing one has no text
// to point at, so the error carries the single position of the closing parenthesis, column 15.
TEST(RonUnknownFields, DenyKeepsTheOtherRecordChecks) {
    EXPECT_EQ(read_record("(package_id: 1, enabled: 2)", "Layer", kTwo, UnknownFields::Deny), "3");
    EXPECT_EQ(read_record("(package_id: 1, package_id: 2)", "Layer", kTwo, UnknownFields::Deny),
              "1:17-1:27: Unexpected duplicate field named `package_id` in `Layer`");
    EXPECT_EQ(read_record("(package_id: 1)", "Layer", kTwo, UnknownFields::Deny),
              "1:15: Unexpected missing field named `enabled` in `Layer`");
}

}  // namespace

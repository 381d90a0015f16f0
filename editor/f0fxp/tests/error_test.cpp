/*
 * Pins the exact texts of preset errors, since display and debug forms are easy to alter by
 * accident. One table gives each kind with its sentence, its debug form and its expected causes,
 * and a single loop checks all of them the same way. The end of the test looks at the cause object
 * itself, for a system code and for a plain message.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "velmora/f0fxp/error.hpp"

namespace velmora::f0fxp {
namespace {

// Error codes compare by value and category, so the equality at the end holds only if the code
// passes through the error unchanged.
const std::error_code kNoEntry = std::make_error_code(std::errc::no_such_file_or_directory);

TEST(error_types, TextsDebugFormsAndSources) {
    // Nested below in a Write, as write_preset_atomic does when the text cannot be made; both
    // prefixes must then appear in order.
    const F0FxPresetError wrapped = F0FxPresetError::Ron{"expected `(`"};
    const struct {
        F0FxPresetError error;
        std::string text;
        std::string debug;
        std::vector<std::string> causes;
    } rows[] = {
        {F0FxPresetError::Extension{}, "preset path must end with .f0fxp.ron", "Extension", {}},
        {F0FxPresetError::Read{PresetIoError::system(kNoEntry)},
         "read preset: No such file or directory",
         R"(Read("No such file or directory"))",
         {"No such file or directory"}},
        {F0FxPresetError::Write{PresetIoError::message(wrapped.display())},
         "write preset: preset RON: expected `(`",
         R"(Write("preset RON: expected `(`"))",
         {"preset RON: expected `(`"}},
        {F0FxPresetError::Write{PresetIoError::message("failed to write whole buffer")},
         "write preset: failed to write whole buffer",
         R"(Write("failed to write whole buffer"))",
         {"failed to write whole buffer"}},
        {F0FxPresetError::Ron{"bad"}, "preset RON: bad", R"(Ron("bad"))", {}},
        {F0FxPresetError::Schema{"x"}, "unsupported preset schema `x`", R"(Schema("x"))", {}},
        {F0FxPresetError::EmptyPackage{}, "preset package id is empty", "EmptyPackage", {}},
        {F0FxPresetError::DuplicatePackage{"p"},
         "preset contains duplicate package `p`",
         R"(DuplicatePackage("p"))",
         {}},
        {F0FxPresetError::ParametersWithoutLayer{"p"},
         "preset parameters reference package `p` absent from layers",
         R"(ParametersWithoutLayer("p"))",
         {}},
        {F0FxPresetError::UnknownParameter{"p", "k"},
         "package `p` has unknown or non-pitch parameter `k`",
         R"(UnknownParameter { package_id: "p", key: "k" })",
         {}},
        {F0FxPresetError::InvalidValue{"p", "k\"q"},
         "package `p` parameter `k\"q` has an invalid value",
         R"(InvalidValue { package_id: "p", key: "k\"q" })",
         {}},
    };
    // A new kind needs a row of its own to be covered.
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.display(), row.text);
        EXPECT_EQ(fmt::format("{}", row.error), row.text);
        EXPECT_EQ(debug_text(row.error), row.debug);
        // A source must exist exactly for the rows that list a cause, so the Ron row with a
        // message but no cause expects null.
        EXPECT_EQ(row.error.source() != nullptr, !row.causes.empty()) << row.text;
        // The failure chain starts with the error's own sentence, followed by the cause's text
        // without the "read preset: " or "write preset: " prefix.
        std::vector<std::string> chain{row.text};
        chain.insert(chain.end(), row.causes.begin(), row.causes.end());
        EXPECT_EQ(base::to_failure(row.error).messages(), chain);
    }
    const F0FxPresetError read = F0FxPresetError::Read{PresetIoError::system(kNoEntry)};
    ASSERT_NE(read.source(), nullptr);
    ASSERT_NE(read.source()->code(), nullptr);
    EXPECT_EQ(*read.source()->code(), kNoEntry);
    // A message cause has no code, which lets callers tell the two forms apart.
    EXPECT_EQ(PresetIoError::message("x").code(), nullptr);
}

}  // namespace
}  // namespace velmora::f0fxp

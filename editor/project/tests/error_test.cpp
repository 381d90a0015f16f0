/*
 * Checks the message of several kinds of project error, both from display() and through fmt, which
 * have to agree.
 */
#include <gtest/gtest.h>

#include <string>

#include "velmora/project/error.hpp"

namespace velmora::project {
namespace {

TEST(error_types, Texts) {
    // Its own text is the expected one for the Store row, because the project error passes it on
    // without a prefix.
    const store::StoreError store_error = store::StoreError::not_found("track `voice-1`");
    const struct {
        ProjectError error;
        std::string text;
    } rows[] = {
        {ProjectError::Store{store_error}, store_error.display()},
        {ProjectError::Ron{"x"}, "project RON error: x"},
        {ProjectError::Legacy{"x"}, "legacy project error: x"},
        {ProjectError::Planning{"x"}, "language planning error: x"},
        {ProjectError::InvalidScore{"ppq is 0"}, "invalid score: ppq is 0"},
        {ProjectError::Replaced{"/songs/p.velmora"},
         "/songs/p.velmora was replaced by another project; use Save As…"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.display(), row.text);
        EXPECT_EQ(fmt::format("{}", row.error), row.text);
    }
    // Without this, the Store row would also pass if both texts were empty.
    EXPECT_FALSE(store_error.display().empty());
}

}  // namespace
}  // namespace velmora::project

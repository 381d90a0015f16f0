#pragma once

// The committed fixture files of the import and export tests, read whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"

namespace velmora::im_export::testing {

// The fixture generators' sources (tools/score_fixtures).
inline const std::string kFixtureSources =
    std::string(VELMORA_TEST_DATA_DIR) + "/../../../../tools/score_fixtures/";

// The bytes of a fixture file; a missing file fails the test and gives none.
inline std::vector<std::uint8_t> data_file(const std::string& path) {
    auto text = base::read_file(path);
    EXPECT_TRUE(text) << path;
    return text ? std::vector<std::uint8_t>(text->begin(), text->end())
                : std::vector<std::uint8_t>{};
}

}  // namespace velmora::im_export::testing

#pragma once

// What the command tests share: a scratch folder and the program's events.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/log.hpp"
#include "velmora/json/value.hpp"
#include "velmora/test_support/process_log.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace quorvantel::cli::test {

namespace base = velmora::base;
namespace fs = std::filesystem;

using velmora::test_support::ScratchFolder;

// The test program's logger, installed on first use: every event of the
// program's target as a JSON line.
inline base::LogCapture& captured_log() {
    return velmora::test_support::process_log(
        base::LogFilter(base::LevelFilter::Off, {{"quorvantel", base::LevelFilter::Trace}}));
}

// The "fields" object of each captured event, in order; clears the capture.
inline std::vector<velmora::json::Value> take_event_fields() {
    std::vector<velmora::json::Value> fields;
    for (const velmora::json::Value& line :
         velmora::test_support::take_json_lines(captured_log())) {
        if (line.find("fields") == nullptr) {
            ADD_FAILURE() << "log line without fields";
            continue;
        }
        fields.push_back(*line.find("fields"));
    }
    return fields;
}

inline std::string text_field(const velmora::json::Value& fields, std::string_view name) {
    const velmora::json::Value* value = fields.find(name);
    return value != nullptr && value->as_string() ? std::string(*value->as_string()) : "<absent>";
}

}  // namespace quorvantel::cli::test

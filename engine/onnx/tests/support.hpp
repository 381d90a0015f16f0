#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include "quorvantel/onnx/runtime.hpp"
#include "velmora/base/log.hpp"
#include "velmora/json/value.hpp"
#include "velmora/test_support/process_log.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace quorvantel::onnx::test {

namespace fs = std::filesystem;

using velmora::test_support::ScratchFolder;

inline void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The CPU runtime that ctest hands the tests.
inline fs::path real_runtime_path() {
    const char* value = std::getenv("QUORVANTEL_ORT_LIB");
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << "QUORVANTEL_ORT_LIB is not set";
        return {};
    }
    return fs::canonical(value);
}

// One event as the process-wide logger wrote it.
struct Event {
    velmora::json::Value line;

    std::string level() const { return *line.find("level")->as_string(); }
    std::string target() const { return *line.find("target")->as_string(); }
    std::string message() const { return *line.find("fields")->find("message")->as_string(); }
    const velmora::json::Value* field(std::string_view name) const {
        return line.find("fields")->find(name);
    }
    std::string text(std::string_view name) const {
        const auto* value = field(name);
        return value != nullptr && value->as_string() != nullptr ? *value->as_string() : "";
    }
    // A whole-number field, or -1 when absent.
    std::int64_t number(std::string_view name) const {
        const auto* value = field(name);
        if (value == nullptr) {
            return -1;
        }
        if (const auto* i = value->get_if<std::int64_t>()) {
            return *i;
        }
        if (const auto* u = value->get_if<std::uint64_t>()) {
            return static_cast<std::int64_t>(*u);
        }
        return -1;
    }
    // The innermost span, or nullptr outside spans.
    const velmora::json::Value* span() const { return line.find("span"); }
};

// The process-wide logger of the test program, installed on first use: every
// level of every target, except the runtime's own chatter below warnings.
inline velmora::base::LogCapture& captured_log() {
    return velmora::test_support::process_log(velmora::base::LogFilter(
        velmora::base::LevelFilter::Trace, {{"ort", velmora::base::LevelFilter::Warn}}));
}

// The captured events of the given targets, in order, and clears the capture.
inline std::vector<Event> take_events(std::initializer_list<std::string_view> targets) {
    std::vector<Event> events;
    for (velmora::json::Value& line : velmora::test_support::take_json_lines(captured_log())) {
        Event event{std::move(line)};
        const std::string target = event.target();
        for (std::string_view wanted : targets) {
            if (target == wanted) {
                events.push_back(std::move(event));
                break;
            }
        }
    }
    return events;
}

// The captured events of one target, in order, and clears the capture.
inline std::vector<Event> take_events(std::string_view target = "quorvantel::onnx") {
    return take_events({target});
}

// Initialises the process's runtime from the real library.
inline ::testing::AssertionResult initialize_real_runtime() {
    captured_log();
    auto result = initialize_runtime(real_runtime_path());
    if (!result) {
        return ::testing::AssertionFailure() << result.error().message;
    }
    captured_log().clear();
    return ::testing::AssertionSuccess();
}

}  // namespace quorvantel::onnx::test

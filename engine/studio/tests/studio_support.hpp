#pragma once

// Log capture, event recording and stores for the studio's definition and
// section tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/studio/stage_events.hpp"
#include "velmora/base/log.hpp"
#include "velmora/json/value.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/constants.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/test_support/process_log.hpp"

namespace quorvantel::studio::test {

namespace vs = velmora::studio;

// The test program's process-wide logger, installed on first use: every
// level of every target but the runtime's own below warnings.
inline velmora::base::LogCapture& captured_log() {
    return velmora::test_support::process_log(velmora::base::LogFilter(
        velmora::base::LevelFilter::Trace, {{"ort", velmora::base::LevelFilter::Warn}}));
}

// The captured events with `message`, as JSON values; clears the capture.
inline std::vector<velmora::json::Value> take_events(std::string_view message) {
    std::vector<velmora::json::Value> found;
    for (velmora::json::Value& value : velmora::test_support::take_json_lines(captured_log())) {
        const auto* fields = value.find("fields");
        const auto* m = fields != nullptr ? fields->find("message") : nullptr;
        if (m != nullptr && m->as_string() != nullptr && *m->as_string() == message) {
            found.push_back(std::move(value));
        }
    }
    return found;
}

inline vs::Request request(vs::RequestKind kind = vs::RequestKind::Shutdown{}) {
    vs::Request r;
    r.protocol = std::string(vs::protocol_tag);
    r.request_id = "req-1";
    r.job_id = "job-1";
    r.revision = 3;
    r.kind = std::move(kind);
    return r;
}

// Keeps every event it is given; the send numbered `fail_at` (from 0) and
// every later one fail instead.
struct RecordingSink {
    explicit RecordingSink(std::optional<std::size_t> fail = std::nullopt) : fail_at(fail) {}

    std::vector<vs::Event> events;
    std::optional<std::size_t> fail_at;
    std::size_t attempts = 0;

    EventSink sink() {
        return [this](vs::Event event) -> std::expected<void, SinkError> {
            if (fail_at.has_value() && attempts++ >= *fail_at) {
                return std::unexpected(SinkError{"studio stdout closed"});
            }
            events.push_back(std::move(event));
            return {};
        };
    }
};

inline velmora::store::ProjectStore memory_store() {
    auto store = velmora::store::ProjectStore::open_in_memory();
    EXPECT_TRUE(store.has_value()) << store.error().display();
    return std::move(*store);
}

}  // namespace quorvantel::studio::test

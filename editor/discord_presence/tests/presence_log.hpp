/*
 * Turns the captured log lines of the presence unit into plain message and error pairs for tests.
 * Taking the events also uses them up, so two readers in one process would split them between
 * them. LogWatch therefore keeps what it has taken while it polls for a given message.
 */
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora/json/value.hpp"
#include "velmora/test_support/process_log.hpp"

namespace velmora::discord_presence::testing {

// One captured event of the presence worker.
struct LoggedEvent {
    std::string message;
    std::string error;  // the "error" field, empty when there is none
    friend bool operator==(const LoggedEvent&, const LoggedEvent&) = default;
};

// The presence events captured since the last call.
inline std::vector<LoggedEvent> take_presence_log() {
    // Parsed once, on the first call, and reused by later ones.
    static const base::LogFilter filter =
        *base::LogFilter::parse("velmora::discord_presence=trace");
    std::vector<LoggedEvent> events;
    for (const json::Value& line :
         test_support::take_json_lines(test_support::process_log(filter))) {
        const json::Value* fields = line.find("fields");
        const json::Value* message = fields ? fields->find("message") : nullptr;
        const json::Value* error = fields ? fields->find("error") : nullptr;
        // A line without a message or an error still becomes an event, with empty texts in their
        // place.
        events.push_back({message && message->as_string() ? *message->as_string() : "",
                          error && error->as_string() ? *error->as_string() : ""});
    }
    return events;
}

// Collects events until one with `message` arrives, or the time-out.
class LogWatch {
  public:
    // Throws away what was logged earlier, so a watch finds only events from after its
    // construction.
    LogWatch() { (void)take_presence_log(); }

    // Searches all events seen so far, so a message that arrived during a wait for another one is
    // still found, and asking twice for the same text gives the same first event. The deadline is
    // tested after the search, so even a zero time-out makes one pass.
    std::optional<LoggedEvent> wait_for(
        const std::string& message, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (LoggedEvent& event : take_presence_log()) {
                seen_.push_back(std::move(event));
            }
            for (const LoggedEvent& event : seen_) {
                if (event.message == message) {
                    return event;
                }
            }
            if (std::chrono::steady_clock::now() >= until) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

  private:
    std::vector<LoggedEvent> seen_;
};

}  // namespace velmora::discord_presence::testing

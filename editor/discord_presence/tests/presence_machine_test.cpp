/*
 * Drives PresenceMachine through sequences of events without a socket or real waiting. A scripted
 * transport records each step as a short text and fails the steps a case names. Each case then
 * compares the recorded calls, the wait returned for the last event and the log messages. The log
 * is shared by the process, so it is emptied before each run.
 */
#include "velmora/discord_presence/presence_machine.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "presence_log.hpp"
#include "velmora/base/try.hpp"
#include "velmora/discord_presence/messages.hpp"
#include "velmora/json/parse.hpp"

namespace velmora::discord_presence {
namespace {

// Records what the machine does, and fails the steps it is told to.
class ScriptedTransport final : public Transport {
  public:
    // In call order; a step that was told to fail stays in the list with " (fails)" appended.
    std::vector<std::string> calls;
    // The calls that fail, as a step and its ordinal: "connect#1" fails the
    // first connect. Steps: connect, handshake, reply, publish, clear.
    std::set<std::string> failing;

    std::expected<void, PresenceError> connect() override { return step("connect"); }
    std::expected<void, PresenceError> write_frame(std::uint32_t opcode,
                                                   std::string_view payload) override {
        return step(describe(opcode, payload));
    }
    std::expected<Frame, PresenceError> read_frame() override {
        // Recorded before the answer is built, so a scripted failure of "reply" is returned in
        // place of the ready frame.
        VELMORA_TRY_VOID(step("reply"));
        return Frame{kOpFrame, R"({"evt":"READY"})"};
    }
    // Succeeds without being recorded, so the expected call lists do not show when the machine
    // drains frames.
    std::expected<void, PresenceError> drop_pending_frames() override { return {}; }
    void close() override { calls.push_back("close"); }

  private:
    // Names a frame by its content: the handshake by its opcode, a null or missing activity as
    // "clear", anything else as "publish " plus its details. The lookups expect "args", and
    // "details" in a publish, to be there.
    static std::string describe(std::uint32_t opcode, std::string_view payload) {
        if (opcode == kOpHandshake) {
            return "handshake";
        }
        const auto value = json::parse(payload);
        const json::Value* activity = value ? value->find("args")->find("activity") : nullptr;
        if (activity == nullptr || activity->is_null()) {
            return "clear";
        }
        return "publish " + *activity->find("details")->as_string();
    }

    std::expected<void, PresenceError> step(const std::string& call) {
        calls.push_back(call);
        // The phrase is cut off for counting, so "publish#2" means the second publish whatever its
        // text.
        const std::string kind = call.starts_with("publish") ? "publish" : call;
        // The counter goes up on every call, failing or not, and before the comparison, so
        // ordinals start at 1. After one good publish, the next one is looked up as "publish#2".
        if (failing.contains(kind + "#" + std::to_string(++counts_[kind]))) {
            calls.back() += " (fails)";
            return std::unexpected(PresenceError::peer_closed());
        }
        return {};
    }

    std::map<std::string, int> counts_;
};

enum class Event { Silent, On, Timeout, Closed };

// Keeps only the messages, without their error texts, and uses up the captured events; a call that
// ignores the result serves to empty the log.
std::vector<std::string> log_messages() {
    std::vector<std::string> messages;
    for (const testing::LoggedEvent& event : testing::take_presence_log()) {
        messages.push_back(event.message);
    }
    return messages;
}

TEST(PresenceMachine, FollowsModesTimeOutsAndFailures) {
    // The machine below starts at phrase index 2, so the rotation runs 2, 3, 0, 1 and wraps after
    // the last phrase.
    const std::string p0 = "publish " + std::string(kPhrases[2]);
    const std::string p1 = "publish " + std::string(kPhrases[3]);
    const std::string p2 = "publish " + std::string(kPhrases[0]);
    const std::string p3 = "publish " + std::string(kPhrases[1]);
    struct Case {
        const char* name;
        std::set<std::string> failing;
        std::vector<Event> events;
        std::vector<std::string> calls;
        NextWait last;
        std::vector<std::string> logged;
    };
    // In "publish fails at a time-out", p0 goes out, p1 fails, the old connection is cleared and
    // closed, and after reconnecting p1 is sent again: a failed publish does not use up its
    // phrase. That loss is logged as "connection lost", while a failure before the first
    // successful publish logs "unavailable" and closes without a clear. A second On while
    // connected makes no calls, and a failed clear is not logged.
    const std::vector<Case> cases = {
        {"silent", {}, {Event::Silent}, {}, NextWait::Unlimited, {}},
        {"silent, then on",
         {},
         {Event::Silent, Event::On},
         {"connect", "handshake", "reply", p0},
         NextWait::Republish,
         {}},
        {"on, connect fails, time-out, connect succeeds",
         {"connect#1"},
         {Event::On, Event::Timeout},
         {"connect (fails)", "close", "connect", "handshake", "reply", p0},
         NextWait::Republish,
         {"Discord presence unavailable"}},
        {"on, three republish time-outs",
         {},
         {Event::On, Event::Timeout, Event::Timeout, Event::Timeout},
         {"connect", "handshake", "reply", p0, p1, p2, p3},
         NextWait::Republish,
         {}},
        {"on, publish fails at a time-out",
         {"publish#2"},
         {Event::On, Event::Timeout},
         {"connect", "handshake", "reply", p0, p1 + " (fails)", "clear", "close", "connect",
          "handshake", "reply", p1},
         NextWait::Republish,
         {"Discord presence connection lost"}},
        {"on and connected, then silent",
         {},
         {Event::On, Event::Silent},
         {"connect", "handshake", "reply", p0, "clear", "close"},
         NextWait::Unlimited,
         {}},
        {"on and connected, then channel closed",
         {},
         {Event::On, Event::Closed},
         {"connect", "handshake", "reply", p0, "clear", "close"},
         NextWait::Finished,
         {}},
        {"silent, then channel closed",
         {},
         {Event::Silent, Event::Closed},
         {},
         NextWait::Finished,
         {}},
        {"on and connected, then on",
         {},
         {Event::On, Event::On},
         {"connect", "handshake", "reply", p0},
         NextWait::Republish,
         {}},
        {"handshake succeeds, publish fails",
         {"publish#1"},
         {Event::On},
         {"connect", "handshake", "reply", p0 + " (fails)", "close"},
         NextWait::Retry,
         {"Discord presence unavailable"}},
        {"the reply fails",
         {"reply#1"},
         {Event::On},
         {"connect", "handshake", "reply (fails)", "close"},
         NextWait::Retry,
         {"Discord presence unavailable"}},
        {"a failed clear still closes",
         {"clear#1"},
         {Event::On, Event::Silent, Event::Timeout},
         {"connect", "handshake", "reply", p0, "clear (fails)", "close"},
         NextWait::Unlimited,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)log_messages();
        // New for each case, so the step counters and the machine's state start afresh.
        ScriptedTransport transport;
        transport.failing = c.failing;
        PresenceMachine machine(transport, 1234, 2);
        // Every case has at least one event, so this start value is always overwritten.
        NextWait last = NextWait::Unlimited;
        for (const Event event : c.events) {
            switch (event) {
                case Event::Silent:
                    last = machine.on_mode(PresenceMode::Silent);
                    break;
                case Event::On:
                    last = machine.on_mode(PresenceMode::On);
                    break;
                case Event::Timeout:
                    last = machine.on_timeout();
                    break;
                case Event::Closed:
                    last = machine.on_channel_closed();
                    break;
            }
        }
        EXPECT_EQ(transport.calls, c.calls);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(log_messages(), c.logged);
    }
}

TEST(PresenceMachine, QuietAfterTheHandleIsGone) {
    (void)log_messages();
    ScriptedTransport transport;
    transport.failing = {"connect#1"};
    // With this flag set, a failed connect still asks for a retry but logs nothing; the same
    // failure in the table above logs "Discord presence unavailable".
    const std::atomic<bool> quiet{true};
    PresenceMachine machine(transport, 1, 0, &quiet);
    EXPECT_EQ(machine.on_mode(PresenceMode::On), NextWait::Retry);
    EXPECT_TRUE(log_messages().empty());
}

}  // namespace
}  // namespace velmora::discord_presence

/*
 * Exercises the presence worker through its handle, from spawning to dropping. Most tests run the
 * real Unix socket client against a FakeDiscord listening in a scratch folder, and check the
 * frames it received or the events that were logged. They pass the client a private environment
 * lookup, while the first test changes the process environment because spawn_worker offers no
 * other way in. The last test swaps in a transport that throws. The worker runs on its own thread,
 * so results are awaited or polled rather than read at once.
 */
#include "velmora/discord_presence/discord_presence.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "fake_discord.hpp"
#include "presence_log.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/diagnostics/thread_diagnostic.hpp"
#include "velmora/discord_presence/messages.hpp"
#include "velmora/discord_presence/unix_ipc_transport.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::discord_presence {
namespace {

using std::chrono::milliseconds;
using testing::FakeDiscord;
using testing::LogWatch;

// Waits short enough for a test to see several of them.
PresenceTiming quick() {
    // The values are positional and must follow the order in which PresenceTiming declares its
    // fields.
    return {milliseconds(200), milliseconds(50), milliseconds(300), milliseconds(2000)};
}

// A worker on the real Unix IPC client, its endpoints only in `folders`.
std::optional<DiscordPresence> spawn_on(std::map<std::string, std::string> folders,
                                        PresenceMode mode, PresenceTiming timing) {
    // The map moves into the lookup, which the transport keeps, so the returned pointers stay
    // valid after this function returns. A variable missing from the map counts as not set;
    // endpoint_candidates still adds the system temporary folder after the listed ones.
    auto lookup = [folders = std::move(folders)](const char* name) -> const char* {
        const auto it = folders.find(name);
        return it == folders.end() ? nullptr : it->second.c_str();
    };
    return spawn_worker_with(std::make_unique<UnixIpcTransport>(timing.io, lookup), mode, timing);
}

// The worker is a thread of this process, so it starts from the same pid and the same phrase. The
// offset counts the successful publishes before the one expected.
std::string phrase_at(std::size_t offset) {
    return std::string(
        kPhrases[(first_phrase_index(static_cast<std::uint32_t>(::getpid())) + offset) %
                 kPhrases.size()]);
}

TEST(DiscordPresence, HandshakesThenPublishesThePidsPhrase) {
    test_support::ScratchFolder scratch;
    FakeDiscord peer(scratch / "discord-ipc-0", FakeDiscord::Behaviour::Answer);
    // spawn_worker builds its transport with the default ::getenv lookup, so the scratch folder
    // has to be set in the real environment.
    ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", scratch.path().c_str(), 1), 0);
    // Removed so that no folder named by these variables adds endpoints to the search.
    for (const char* other : {"TMPDIR", "TMP", "TEMP"}) {
        ::unsetenv(other);
    }
    auto presence = spawn_worker(PresenceMode::On, quick());
    ASSERT_TRUE(presence);
    // The first two frames are the handshake and the first activity.
    const auto frames = peer.wait_for_frames(2);
    ASSERT_GE(frames.size(), 2u);

    EXPECT_EQ(frames[0].opcode, kOpHandshake);
    const auto handshake = json::parse(frames[0].payload);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(*handshake->find("v"), json::Value(1));
    const std::string* client = handshake->find("client_id")->as_string();
    ASSERT_NE(client, nullptr);
    // Just the length of the identifier is checked, not its value.
    EXPECT_EQ(client->size(), 19u);

    EXPECT_EQ(frames[1].opcode, kOpFrame);
    const auto activity = json::parse(frames[1].payload);
    ASSERT_TRUE(activity);
    EXPECT_EQ(*activity->find("cmd"), json::Value("SET_ACTIVITY"));
    EXPECT_EQ(*activity->find("args")->find("pid"), json::Value(::getpid()));
    EXPECT_EQ(*activity->find("args")->find("activity")->find("name"), json::Value("Velmora SVS"));
    EXPECT_EQ(testing::activity_details(frames[1]), phrase_at(0));

    // The phrase moves on at each republish.
    const auto later = peer.wait_for_frames(3);
    ASSERT_GE(later.size(), 3u);
    EXPECT_EQ(testing::activity_details(later[2]), phrase_at(1));
}

TEST(DiscordPresence, TakesTheFirstEndpointThatAnswers) {
    {
        // The missing first socket fails the ownership check, so connect goes on to the next
        // number.
        SCOPED_TRACE("-0 missing, -1 present");
        test_support::ScratchFolder scratch;
        FakeDiscord peer(scratch / "discord-ipc-1", FakeDiscord::Behaviour::Answer);
        auto presence =
            spawn_on({{"XDG_RUNTIME_DIR", scratch.path().string()}}, PresenceMode::On, quick());
        EXPECT_EQ(peer.wait_for_frames(2).size(), 2u);
    }
    {
        SCOPED_TRACE("the runtime folder before TMPDIR");
        test_support::ScratchFolder runtime;
        test_support::ScratchFolder temporary;
        FakeDiscord first(runtime / "discord-ipc-0", FakeDiscord::Behaviour::Answer);
        FakeDiscord second(temporary / "discord-ipc-0", FakeDiscord::Behaviour::Answer);
        auto presence = spawn_on(
            {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"TMPDIR", temporary.path().string()}},
            PresenceMode::On, quick());
        EXPECT_EQ(first.wait_for_frames(2).size(), 2u);
        // connect stops at the first endpoint that passes, so the later folder is not contacted at
        // all.
        EXPECT_EQ(second.connections(), 0);
    }
}

TEST(DiscordPresence, ALostPeerIsReconnected) {
    test_support::ScratchFolder scratch;
    LogWatch log;
    FakeDiscord peer(scratch / "discord-ipc-0", FakeDiscord::Behaviour::CloseAfterPublish);
    auto presence =
        spawn_on({{"XDG_RUNTIME_DIR", scratch.path().string()}}, PresenceMode::On, quick());
    // The worker notices the closed connection at its next publish, not at the moment the peer
    // closes it.
    const auto lost = log.wait_for("Discord presence connection lost");
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->error, "Discord closed the IPC connection");
    const auto frames = peer.wait_for_frames(4);
    // Handshake and activity on connection 0, then the same pair on connection 1, so index 2 is
    // the second handshake. The clear that disconnect attempts goes to a closed peer and adds no
    // frame.
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[2].connection, 1);
    EXPECT_EQ(frames[2].opcode, kOpHandshake);
}

TEST(DiscordPresence, BadPeersAreUnavailableAndRetried) {
    struct Case {
        const char* name;
        FakeDiscord::Behaviour behaviour;
        std::string error;
    };
    // Both fail while the handshake's reply is being read. The first is refused from its header
    // alone, since 2^31 is 2147483648; the second runs into the receive time-out, which io_failure
    // reports under the name "read".
    const Case cases[] = {
        {"a header announcing 2^31 bytes", FakeDiscord::Behaviour::HugeReplyHeader,
         "Discord IPC frame of 2147483648 bytes exceeds the limit of 65536"},
        {"no answer to the handshake", FakeDiscord::Behaviour::NeverAnswer,
         "Discord IPC read timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchFolder scratch;
        LogWatch log;
        FakeDiscord peer(scratch / "discord-ipc-0", c.behaviour);
        auto presence =
            spawn_on({{"XDG_RUNTIME_DIR", scratch.path().string()}}, PresenceMode::On, quick());
        const auto unavailable = log.wait_for("Discord presence unavailable");
        ASSERT_TRUE(unavailable);
        EXPECT_EQ(unavailable->error, c.error);
        // Retried: a second handshake on a new connection.
        const auto frames = peer.wait_for_frames(2);
        // One frame for each connection, because the activity is written only after a valid reply.
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1].connection, 1);
        EXPECT_EQ(frames[1].opcode, kOpHandshake);
    }
}

TEST(DiscordPresence, DroppingTheHandleClearsTheActivityFirst) {
    test_support::ScratchFolder scratch;
    FakeDiscord peer(scratch / "discord-ipc-0", FakeDiscord::Behaviour::Answer);
    auto presence =
        spawn_on({{"XDG_RUNTIME_DIR", scratch.path().string()}}, PresenceMode::On, quick());
    ASSERT_EQ(peer.wait_for_frames(2).size(), 2u);
    // Closes the channel, which makes the worker send the clear, close the transport and end.
    presence.reset();
    ASSERT_TRUE(peer.wait_for_closed(1));
    const auto frames = peer.wait_for_frames(3);
    ASSERT_GE(frames.size(), 3u);
    // Looks at the last frame rather than at index 2, since a republish may have come in before
    // the drop.
    EXPECT_TRUE(testing::is_clear(frames.back()));
}

TEST(DiscordPresence, SwitchingToSilentClearsAndOnPublishesAgain) {
    test_support::ScratchFolder scratch;
    FakeDiscord peer(scratch / "discord-ipc-0", FakeDiscord::Behaviour::Answer);
    auto presence =
        spawn_on({{"XDG_RUNTIME_DIR", scratch.path().string()}}, PresenceMode::Silent, quick());
    ASSERT_TRUE(presence);
    // Nothing can be awaited when no connection is expected, so this gives a worker that wrongly
    // connects some time to show it.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(peer.connections(), 0);
    EXPECT_TRUE(presence->send(PresenceMode::On));
    ASSERT_EQ(peer.wait_for_frames(2).size(), 2u);
    EXPECT_TRUE(presence->send(PresenceMode::Silent));
    const auto frames = peer.wait_for_frames(3);
    // Handshake, activity and clear. The exact count relies on Silent reaching the worker before
    // its first republish is due.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(testing::is_clear(frames[2]));
    EXPECT_TRUE(peer.wait_for_closed(1));
}

// The worker blocks for up to 2 s waiting for the handshake's reply, longer than the 1 s that the
// handle waits. The drop must therefore give up on the worker and detach it.
TEST(DiscordPresence, DroppingWithAStalledPeerReturnsWithinTheBound) {
    test_support::ScratchFolder scratch;
    FakeDiscord peer(scratch / "discord-ipc-0", FakeDiscord::Behaviour::NeverRead);
    PresenceTiming timing;  // the defaults: 2 s of I/O, a 1 s drop wait
    auto presence =
        spawn_on({{"XDG_RUNTIME_DIR", scratch.path().string()}}, PresenceMode::On, timing);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The drop has to come after the worker has connected, or there would be no blocked read to
    // test.
    while (peer.connections() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_EQ(peer.connections(), 1);
    const auto start = std::chrono::steady_clock::now();
    presence.reset();
    // 1500 ms is the 1 s drop wait plus half a second for scheduling. Together with the sleep
    // below, at least 2.5 s pass after the connection, more than the 2 s read time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1500));
    // The worker still blocked in its read ends when it times out.
    std::this_thread::sleep_for(milliseconds(1500));
}

// Throws from connect alone. Silent does not reach connect, so the worker starts normally and
// breaks at the first On.
class ThrowingTransport final : public Transport {
  public:
    std::expected<void, PresenceError> connect() override {
        throw std::runtime_error("transport broke");
    }
    std::expected<void, PresenceError> write_frame(std::uint32_t, std::string_view) override {
        return {};
    }
    std::expected<Frame, PresenceError> read_frame() override { return Frame{}; }
    std::expected<void, PresenceError> drop_pending_frames() override { return {}; }
    void close() override {}
};

TEST(DiscordPresence, AThrowEndsTheWorkerRecordedAndSendReportsIt) {
    test_support::ScratchFolder data;
    // Sends the record of the escaped exception to the scratch folder, where it is read back
    // below.
    diagnostics::set_panic_data_dir(data.path());
    auto presence =
        spawn_worker_with(std::make_unique<ThrowingTransport>(), PresenceMode::Silent, quick());
    ASSERT_TRUE(presence);
    EXPECT_TRUE(presence->send(PresenceMode::Silent));
    EXPECT_TRUE(presence->send(PresenceMode::On));  // the worker throws on this one
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
        // Sends succeed until the throw has unwound run and destroyed the receiver, so the end is
        // polled for. The Silent messages sent meanwhile queue behind the On and are not handled.
        ended = !presence->send(PresenceMode::Silent);
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_TRUE(ended);
    // The record is written before the worker says it has finished.
    presence.reset();
    std::ifstream in(diagnostics::panics_folder(data.path()) /
                     diagnostics::diagnostic_file_name("velmora-discord-presence",
                                                       std::chrono::system_clock::now()));
    const std::string record{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Compares just the start of the record, because the backtrace after it differs between builds
    // and machines.
    EXPECT_TRUE(
        record.starts_with("--- panic ---\nthread: velmora-discord-presence\nlocation: unknown\n"
                           "panic: transport broke\n\nbacktrace:\n"))
        << record;
}

}  // namespace
}  // namespace velmora::discord_presence

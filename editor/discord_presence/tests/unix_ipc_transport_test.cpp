/*
 * Covers the client side of the socket in three stages: the list of candidate paths, the check of
 * a single path, and the transport exchanging frames with a FakeDiscord over a real socket. The
 * environment is handed in as a function, so tests can point the search at a scratch folder
 * without changing the process's own variables. A fake peer must exist before connect(), because
 * its constructor creates the socket file.
 */
#include "velmora/discord_presence/unix_ipc_transport.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake_discord.hpp"
#include "velmora/discord_presence/messages.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::discord_presence {
namespace {

using std::chrono::milliseconds;
using testing::FakeDiscord;

// Answers like getenv: null for an unset name, an empty text for one set to "". The lambda owns
// the map, so a returned pointer lives only as long as the function object that gave it.
EnvironmentLookup environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> const char* {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    };
}

std::vector<std::string> ten(const std::string& folder) {
    std::vector<std::string> paths;
    paths.reserve(10);
    for (int i = 0; i < 10; ++i) {
        paths.push_back(folder + "/discord-ipc-" + std::to_string(i));
    }
    return paths;
}

std::vector<std::string> system_folder_ten() {
    std::string folder = P_tmpdir;
    // Without this a P_tmpdir ending in a slash would give paths with a double slash.
    if (folder.ends_with('/')) {
        folder.pop_back();
    }
    return ten(folder);
}

TEST(EndpointCandidates, FoldersInOrderThenTheSystemTemporaryFolder) {
    // Ten paths for each folder, so 30 here: XDG_RUNTIME_DIR, then TMPDIR, then the system folder.
    // TEMP is set but empty and adds none.
    std::vector<std::string> expected = ten("a");
    const auto b = ten("b");
    expected.insert(expected.end(), b.begin(), b.end());
    const auto system = system_folder_ten();
    expected.insert(expected.end(), system.begin(), system.end());
    EXPECT_EQ(
        endpoint_candidates(environment({{"XDG_RUNTIME_DIR", "a"}, {"TMPDIR", "b"}, {"TEMP", ""}})),
        expected);

    const auto only_system = system_folder_ten();
    EXPECT_EQ(endpoint_candidates(environment({})), only_system);

    // TMP comes before TEMP, and the trailing slash of "c/" is not doubled.
    EXPECT_EQ(endpoint_candidates(environment({{"TMP", "c/"}, {"TEMP", "d"}})).front(),
              "c/discord-ipc-0");
}

TEST(EndpointCandidates, APathTooLongForASocketIsSkipped) {
    // With the 14 characters of "/discord-ipc-0" each path has 134 bytes, so the folder drops out
    // entirely and only the system folder is left.
    const std::string long_folder(120, 'x');
    EXPECT_EQ(endpoint_candidates(environment({{"XDG_RUNTIME_DIR", long_folder}})),
              system_folder_ten());
    // 107 bytes fit; 108 do not.
    const std::string fits(107 - std::string("/discord-ipc-0").size(), 'y');
    // The folder has 107 - 14 = 93 characters. The full path of 107 leaves one byte of the 108 in
    // Linux's sun_path for the terminating zero.
    EXPECT_EQ(endpoint_candidates(environment({{"TMPDIR", fits}})).front(),
              fits + "/discord-ipc-0");
    // One more character makes 108. The indices are all single digits, so the ten paths are
    // equally long and all are skipped.
    EXPECT_EQ(endpoint_candidates(environment({{"TMPDIR", fits + "y"}})), system_folder_ten());
}

TEST(EndpointCheck, OnlyOurOwnSocketsAreAccepted) {
    // Declared before the peer and so destroyed after it; the peer removes its socket while the
    // folder is still there.
    test_support::ScratchFolder scratch;
    FakeDiscord peer(scratch / "discord-ipc-0", FakeDiscord::Behaviour::Answer);
    const std::string socket = (scratch / "discord-ipc-0").string();
    const std::string file = scratch.file("discord-ipc-1", "not a socket").string();
    const std::string link = (scratch / "discord-ipc-2").string();
    ASSERT_EQ(::symlink(socket.c_str(), link.c_str()), 0);

    EXPECT_TRUE(endpoint_is_owned_socket(socket, ::getuid()));
    // Asking for a different user id stands in for a foreign owner, which would need root to set
    // up.
    EXPECT_FALSE(endpoint_is_owned_socket(socket, ::getuid() + 1));
    EXPECT_FALSE(endpoint_is_owned_socket(file, ::getuid()));
    // The link leads to a socket that passes the check itself, so this shows that links are
    // refused and not followed.
    EXPECT_FALSE(endpoint_is_owned_socket(link, ::getuid()));
    EXPECT_FALSE(endpoint_is_owned_socket((scratch / "missing").string(), ::getuid()));
}

TEST(UnixIpcTransport, ExchangesFramesWithThePeer) {
    test_support::ScratchFolder scratch;
    // Index 3 makes connect() go past three candidates that do not exist.
    FakeDiscord peer(scratch / "discord-ipc-3", FakeDiscord::Behaviour::Answer);
    UnixIpcTransport transport(milliseconds(500),
                               environment({{"XDG_RUNTIME_DIR", scratch.path().string()}}));
    ASSERT_TRUE(transport.connect());
    ASSERT_TRUE(transport.write_frame(kOpHandshake, handshake_message()));
    const auto reply = transport.read_frame();
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(reply->payload, R"({"cmd":"DISPATCH","evt":"READY"})");
    EXPECT_TRUE(transport.drop_pending_frames());
    // The peer records a handshake before it answers, so once the reply has been read this returns
    // without waiting.
    const auto frames = peer.wait_for_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, kOpHandshake);
    EXPECT_EQ(frames[0].payload, handshake_message());
}

TEST(UnixIpcTransport, RefusesAnOversizedReplyUnread) {
    test_support::ScratchFolder scratch;
    FakeDiscord peer(scratch / "discord-ipc-0", FakeDiscord::Behaviour::HugeReplyHeader);
    UnixIpcTransport transport(milliseconds(500),
                               environment({{"XDG_RUNTIME_DIR", scratch.path().string()}}));
    ASSERT_TRUE(transport.connect());
    ASSERT_TRUE(transport.write_frame(kOpHandshake, handshake_message()));
    const auto reply = transport.read_frame();
    ASSERT_FALSE(reply);
    // The peer sends a header announcing 2^31 bytes and nothing after it, so the error has to come
    // from the length alone, before any payload is read.
    EXPECT_EQ(reply.error(), PresenceError::frame_too_large(0x80000000u));
}

TEST(UnixIpcTransport, ASocketOfAnotherUserIsPassedOver) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing a socket's owner needs root";
    }
    test_support::ScratchFolder scratch;
    // This peer has the lower index and is the earlier candidate, so connect() has to reject it to
    // reach the second one.
    FakeDiscord theirs(scratch / "discord-ipc-0", FakeDiscord::Behaviour::Answer);
    FakeDiscord ours(scratch / "discord-ipc-1", FakeDiscord::Behaviour::Answer);
    // Done before connect(), which must find the socket already owned by a user id other than the
    // test's own 0.
    ASSERT_EQ(::chown((scratch / "discord-ipc-0").c_str(), 65534, 65534), 0);
    UnixIpcTransport transport(milliseconds(500),
                               environment({{"XDG_RUNTIME_DIR", scratch.path().string()}}));
    ASSERT_TRUE(transport.connect());
    ASSERT_TRUE(transport.write_frame(kOpHandshake, handshake_message()));
    EXPECT_EQ(ours.wait_for_frames(1).size(), 1u);
    EXPECT_EQ(theirs.connections(), 0);
}

}  // namespace
}  // namespace velmora::discord_presence

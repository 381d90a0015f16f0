// run_stdio over real pipes: what the editor sees per request, the loop's own
// answers to CancelJob and Shutdown, the start-up around the project's
// opening, a vanished editor and the checkpoint on every way out.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quorvantel/studio/testing/fixture_project.hpp"
#include "studio_host.hpp"
#include "studio_support.hpp"
#include "velmora/store/detail/sqlite.hpp"
#include "velmora/studio/constants.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace quorvantel::studio {
namespace {

namespace fs = std::filesystem;
namespace fx = testing;
namespace vs = velmora::studio;
using velmora::test_support::ScratchFolder;
using vs::FailureCode;
using vs::RequestKind;

// Derives both ids from one short text: "2" becomes request-2 and job-2. A CancelJob therefore
// names the job of request "2" as job-2, while the cancel itself has a job id of its own.
vs::Request request(const std::string& id, vs::RequestKind kind, std::uint64_t revision = 0) {
    vs::Request r = test::request(std::move(kind));
    r.request_id = "request-" + id;
    r.job_id = "job-" + id;
    r.revision = revision;
    return r;
}

vs::Request hello(const std::string& id, std::uint64_t revision = 0) {
    // Sends the engine's own version, which the handshake accepts; a test further down sends
    // another version and is refused.
    return request(id, RequestKind::Handshake{"velmora", std::string(vs::engine_version)},
                   revision);
}

// The WAL journal holds nothing once checkpointed.
bool checkpointed(const fs::path& project) {
    // SQLite names the journal by appending -wal to the whole file name. It may be gone altogether
    // once the last connection has closed, so a missing file counts as checkpointed as well.
    const fs::path wal = project.string() + "-wal";
    return !fs::exists(wal) || fs::file_size(wal) == 0;
}

// Reduces events to the index of their kind, so that a whole exchange can be compared as one list.
std::vector<std::size_t> kinds(const std::vector<vs::Event>& events) {
    std::vector<std::size_t> out;
    out.reserve(events.size());
    for (const vs::Event& event : events) {
        out.push_back(event.kind.index());
    }
    return out;
}

// Positions of the alternatives inside the event kind. They are written out by hand and have to
// follow any change to the order of those alternatives.
constexpr std::size_t kAccepted = 0;
constexpr std::size_t kHandshakeReady = 1;
constexpr std::size_t kCompleted = 10;
constexpr std::size_t kFailed = 11;

TEST(studio_loop, EndOfInputWithoutARequest) {
    ScratchFolder folder;
    const fs::path project = folder.path() / "song.velmora";
    test::StudioHost host(project);
    host.start();
    auto result = host.finish();
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_TRUE(host.rest().empty());
    // The file did not exist before the start, so opening the project creates it even when no
    // request ever comes.
    EXPECT_TRUE(fs::exists(project));
    EXPECT_TRUE(checkpointed(project));
}

TEST(studio_loop, ShutdownIsAcceptedCompletedAndCheckpointed) {
    ScratchFolder folder;
    const fs::path project = folder.path() / "song.velmora";
    test::StudioHost host(project);
    host.start();
    host.send(request("1", RequestKind::Shutdown{}));
    const std::vector<vs::Event> events = host.until<vs::EventKind::Completed>();
    EXPECT_EQ(kinds(events), (std::vector<std::size_t>{kAccepted, kCompleted}));
    // A shutdown makes nothing, so its Completed event carries no artifact.
    EXPECT_EQ(events.back().kind.get_if<vs::EventKind::Completed>()->artifact_id, std::nullopt);
    auto result = host.finish();
    ASSERT_TRUE(result.has_value()) << result.error().display();
    // Completed is the last event of a shutdown; nothing may follow it on the stream.
    EXPECT_TRUE(host.rest().empty());
    EXPECT_TRUE(checkpointed(project));
}

TEST(studio_loop, EachRequestIsAcceptedThenAnsweredByItsHandler) {
    test::captured_log();
    ScratchFolder folder;
    test::StudioHost host(folder.path() / "song.velmora");
    host.start();

    // A request before the handshake; the same job id twice, each registered
    // and removed again, so a later cancel finds nothing; a stale request;
    // any tag.
    host.send(request("1", RequestKind::CancelJob{"job-9"}));
    host.send(hello("2"));
    // Keeps the job id job-2 but has its own request id. It can be served only because the first
    // job-2 was removed when it completed.
    vs::Request again = hello("2");
    again.request_id = "request-3";
    host.send(again);
    host.send(request("4", RequestKind::CancelJob{"job-2"}));
    // Revision 7 is not the project's revision, so this request fails as stale. The handshake sent
    // next carries 7 as well and still succeeds, as handshakes are not held to the revision.
    host.send(request("5", RequestKind::DescribeArtifact{"0000"}, 7));
    vs::Request tagged = hello("6", 7);
    tagged.protocol = "x";
    host.send(tagged);
    // Finishing first means that all answers have been written before they are collected, so the
    // list below is complete.
    ASSERT_TRUE(host.finish().has_value());
    const std::vector<vs::Event> events = host.rest();

    // One row per request, six in all. The events of a request are never mixed with those of the
    // next, so the positions used below are fixed: request 4 has events 8 and 9, request 5 has 10
    // and 11.
    EXPECT_EQ(kinds(events), (std::vector<std::size_t>{kAccepted, kFailed,                      //
                                                       kAccepted, kHandshakeReady, kCompleted,  //
                                                       kAccepted, kHandshakeReady, kCompleted,  //
                                                       kAccepted, kFailed,                      //
                                                       kAccepted, kFailed,                      //
                                                       kAccepted, kHandshakeReady, kCompleted}));
    // Fatal on purpose: the checks below index up to event 14.
    ASSERT_EQ(events.size(), 15u);
    EXPECT_EQ(
        *events[1].kind.get_if<vs::EventKind::Failed>(),
        (vs::EventKind::Failed{
            FailureCode::ProtocolMismatch,
            "no handshake has succeeded yet; only Handshake and Shutdown are served", false}));
    // The repeated job id is answered under the second request's own id, so the editor can tell
    // the two answers apart.
    EXPECT_EQ(events[6].request_id, "request-3");
    EXPECT_EQ(events[6].job_id, "job-2");
    EXPECT_EQ(*events[9].kind.get_if<vs::EventKind::Failed>(),
              (vs::EventKind::Failed{FailureCode::Cancelled, "job `job-2` is not active", false}));
    EXPECT_EQ(
        *events[11].kind.get_if<vs::EventKind::Failed>(),
        (vs::EventKind::Failed{FailureCode::StaleRevision,
                               "project revision changed while the request was running", true}));
    for (const vs::Event& event : events) {
        // Answers carry the engine's own protocol tag, even for the request that came with "x".
        EXPECT_EQ(event.protocol, "quorvantel.studio/v1");
    }
    // The revision in an answer is the one its request was sent with.
    EXPECT_EQ(events[14].revision, 7u);

    // Received: every request; handled: those the engine handled, the
    // stale one with its failure.
    std::size_t received = 0;
    std::vector<std::string> handled;
    for (const std::string& line : test::captured_log().lines()) {
        if (line.find("\"message\":\"studio request received\"") != std::string::npos) {
            ++received;
        }
        if (line.find("\"message\":\"studio request handled\"") != std::string::npos) {
            handled.push_back(line);
        }
    }
    EXPECT_EQ(received, 6u);
    // Four of six: the two cancels are answered by the loop itself. What remains is requests 2, 3,
    // 5 and 6, so index 2 is the stale request and index 3 the last handshake.
    ASSERT_EQ(handled.size(), 4u);
    EXPECT_NE(handled[2].find("\"outcome\":\"Failed\",\"code\":\"StaleRevision\","
                              "\"retryable\":true"),
              std::string::npos)
        << handled[2];
    EXPECT_NE(handled[3].find("\"outcome\":\"Completed\""), std::string::npos) << handled[3];
}

TEST(studio_loop, NothingButAHandshakeIsServedBeforeOneSucceeds) {
    auto fixture = fx::FixtureProject::create();
    ASSERT_TRUE(fixture.has_value()) << fixture.error().display();
    test::StudioHost host(fixture->project_path());
    host.start();
    // The full refusal, compared as a whole so that its message and its last flag are checked
    // along with the code.
    const vs::EventKind::Failed refused{
        FailureCode::ProtocolMismatch,
        "no handshake has succeeded yet; only Handshake and Shutdown are served", false};
    // Sends one request and reads up to its failure, expecting nothing between Accepted and
    // Failed. An empty list gives a default failure, so the comparison fails instead of reading
    // past the end.
    const auto answer = [&](const vs::Request& sent) {
        host.send(sent);
        std::vector<vs::Event> events = host.until<vs::EventKind::Failed>();
        EXPECT_EQ(kinds(events), (std::vector<std::size_t>{kAccepted, kFailed}));
        return events.empty() ? vs::EventKind::Failed{}
                              : *events.back().kind.get_if<vs::EventKind::Failed>();
    };
    // Before any handshake, and after one that failed: nothing runs or writes.
    EXPECT_EQ(answer(request("1", RequestKind::EnsureStage{"voice-1", vs::Stage::Stem}, 1)),
              refused);
    // A handshake with the wrong version fails with the same code but its own message, so only the
    // code is compared. It must not open the way for the requests after it.
    EXPECT_EQ(answer(request("2", RequestKind::Handshake{"velmora", "0.0.1"})).code,
              FailureCode::ProtocolMismatch);
    EXPECT_EQ(
        answer(request("3", RequestKind::ExportMix{(fixture->folder() / "m.wav").string()}, 1)),
        refused);
    EXPECT_EQ(answer(request("4", RequestKind::CancelJob{"job-1"})), refused);
    // The refused export must not have touched the disk, and the block below checks the same for
    // the refused stem in the project.
    EXPECT_FALSE(fs::exists(fixture->folder() / "m.wav"));
    {
        // Opened in its own block so that this second connection is closed before the host goes on
        // serving.
        auto store = fixture->open();
        ASSERT_TRUE(store.has_value());
        auto stems = store->audio_by_role(velmora::store::AudioRole::Stem);
        ASSERT_TRUE(stems.has_value());
        EXPECT_TRUE(stems->empty());
    }
    // Once one has succeeded, the rest is served.
    host.send(hello("5", 1));
    host.until<vs::EventKind::Completed>();
    host.send(request("6", RequestKind::DescribeArtifact{"0000"}, 1));
    const std::vector<vs::Event> described = host.until<vs::EventKind::Failed>();
    ASSERT_FALSE(described.empty());
    // MissingArtifact comes from the handler, which shows that the request got past both the
    // handshake check and the revision check.
    EXPECT_EQ(described.back().kind.get_if<vs::EventKind::Failed>()->code,
              FailureCode::MissingArtifact);
    host.send(request("7", RequestKind::Shutdown{}));
    ASSERT_TRUE(host.finish().has_value());
}

TEST(studio_loop, AStreamBrokenMidFrameEndsStudioModeWithAFailure) {
    ScratchFolder folder;
    test::StudioHost host(folder.path() / "song.velmora");
    host.start();
    host.send(hello("1"));
    host.send_bytes(vs::Bytes{0, 0, 0, 9, 1});  // a frame cut short
    auto result = host.finish();
    ASSERT_FALSE(result.has_value());
    // A break inside a frame is an error for the whole run, unlike an end of input between frames,
    // which finishes normally.
    EXPECT_EQ(result.error().display(), "the studio request stream broke off");
    const std::vector<vs::Event> events = host.rest();
    // The handshake's own events are in the list too, so only those with this id are counted. The
    // broken frame has no readable request id, hence the fixed text.
    EXPECT_EQ(std::ranges::count_if(events,
                                    [](const vs::Event& e) { return e.request_id == "malformed"; }),
              1);
}

TEST(studio_loop, RequestsWaitForTheProjectToOpen) {
    ScratchFolder folder;
    // A project an older release left: schema version 2, rollback journal.
    const fs::path project = folder.path() / "old.velmora";
    {
        // The connection is closed at the end of this block, before the host opens the same file
        // and upgrades it.
        auto db = velmora::store::detail::Connection::open(project.string());
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(db->execute("CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT "
                                "NULL); INSERT INTO metadata VALUES ('schema_version', '2')")
                        .has_value());
    }
    test::StudioHost host(project);
    // Both requests are sent before the host starts, so they lie in the pipe while the project is
    // upgraded and are answered in order afterwards.
    host.send(hello("1"));
    host.send(request("2", RequestKind::Shutdown{}));
    host.start();
    ASSERT_TRUE(host.finish().has_value());
    EXPECT_EQ(kinds(host.rest()), (std::vector<std::size_t>{kAccepted, kHandshakeReady, kCompleted,
                                                            kAccepted, kCompleted}));
    // The upgrade keeps a copy of the old file, named after the schema version it had.
    EXPECT_TRUE(fs::exists(folder.path() / "old.velmora.pre-v2.bak"));
    auto reopened = velmora::store::ProjectStore::open(project);
    ASSERT_TRUE(reopened.has_value());
    // A failed read and a missing key both become an empty optional here, which does not equal
    // "3", so either one fails the check.
    EXPECT_EQ(reopened->metadata("schema_version").value_or(std::nullopt), "3");
}

TEST(studio_loop, AProjectThatDoesNotOpenAnswersNothing) {
    ScratchFolder folder;
    test::StudioHost host(folder.path());  // a folder, not a project file
    host.send(hello("1"));
    host.start();
    auto result = host.finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().display().empty());
    // The handshake was already waiting, but without an open project it does not even get an
    // Accepted event. The failure is reported only through the result of the run.
    EXPECT_TRUE(host.rest().empty());
}

// A fixture project served by a started host, its handshake answered so
// that the project is open; and another connection holding the project's
// write lock, which stops a request at its first write.
struct Served {
    fx::FixtureProject fixture;
    // The project's revision as read before the host started. Requests have to carry it, or they
    // are refused as stale.
    std::uint64_t revision = 0;
    // Declared last and so destroyed first: the host is gone before the fixture whose project it
    // serves.
    std::unique_ptr<test::StudioHost> host;
};

Served served_fixture() {
    auto fixture = fx::FixtureProject::create();
    if (!fixture) {
        ADD_FAILURE() << fixture.error().display();
        // The fatal gtest checks need a function that returns void, and without a fixture there is
        // nothing to return, so the process stops here.
        std::abort();
    }
    std::uint64_t revision = 0;
    {
        // This connection is closed at the end of the block, so it does not compete with the host
        // for the file.
        auto store = fixture->open();
        EXPECT_TRUE(store.has_value());
        revision = store ? store->revision().value_or(0) : 0;
    }
    auto host = std::make_unique<test::StudioHost>(fixture->project_path());
    host->start();
    host->send(hello("0", revision));
    // Waits for the handshake to complete. Only then is the project known to be open, and a write
    // lock taken afterwards cannot hold up the opening itself.
    host->until<vs::EventKind::Completed>();
    return {std::move(*fixture), revision, std::move(host)};
}

velmora::store::detail::Connection write_lock(const fs::path& project) {
    auto other = velmora::store::detail::Connection::open(project.string());
    EXPECT_TRUE(other.has_value());
    // BEGIN IMMEDIATE takes SQLite's write lock at once rather than at the first write. The lock
    // lasts until the test sends ROLLBACK or the connection is destroyed.
    EXPECT_TRUE(other->execute("BEGIN IMMEDIATE").has_value());
    // The open transaction moves along with the connection, so the caller has to keep the returned
    // object for as long as the lock is needed.
    return std::move(*other);
}

TEST(studio_loop, EditorGoneWhileARequestRuns) {
    test::captured_log();
    Served served = served_fixture();
    test::StudioHost& host = *served.host;
    const fs::path project = served.fixture.project_path();
    const std::uint64_t revision = served.revision;
    // The request stops at its first write (the voice folder's fingerprint)
    // until the editor is gone.
    auto other = write_lock(project);
    host.send(request("1", RequestKind::ModelLoad{{{"voice-1", std::nullopt}}}, revision));
    // Accepted is read before the stream is closed, so the editor disappears after the request was
    // taken up and not before.
    auto accepted = host.next();
    ASSERT_TRUE(accepted.has_value());
    EXPECT_TRUE(accepted->kind.holds<vs::EventKind::Accepted>());
    host.close_events();
    // Lets the request go on. Its events now have no reader, which is how the loop learns that the
    // editor is gone.
    ASSERT_TRUE(other.execute("ROLLBACK").has_value());

    auto result = host.finish();
    // An editor that disappears counts as a normal end, with one log event and the checkpoint
    // still done.
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(test::take_events("studio IPC peer closed; shutting down").size(), 1u);
    EXPECT_TRUE(checkpointed(project));
}

TEST(studio_loop, CancelJobWhileAStemRenders) {
    Served served = served_fixture();
    test::StudioHost& host = *served.host;
    const std::uint64_t revision = served.revision;
    // The stem's first stage stops at its first write; the cancel arrives
    // meanwhile.
    auto other = write_lock(served.fixture.project_path());
    host.send(request("2", RequestKind::EnsureStage{"voice-1", vs::Stage::Stem}, revision));
    // Waiting for a Cache event makes sure that the stem is running before the cancel is sent;
    // otherwise this would test a queued job, as the next test does.
    host.until<vs::EventKind::Cache>();
    host.send(request("3", RequestKind::CancelJob{"job-2"}, revision));
    // The cancel must have been read before the lock is released, or the stem could run to its end
    // first.
    host.wait_until_read();
    ASSERT_TRUE(other.execute("ROLLBACK").has_value());

    std::vector<vs::Event> events = host.until<vs::EventKind::Failed>();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().request_id, "request-2");
    // The cancelled job fails with the flag set to true, while the answer to a cancel that finds
    // no job has it set to false.
    EXPECT_EQ(*events.back().kind.get_if<vs::EventKind::Failed>(),
              (vs::EventKind::Failed{FailureCode::Cancelled, "job cancelled", true}));
    for (const vs::Event& event : events) {
        EXPECT_FALSE(event.kind.holds<vs::EventKind::ArtifactReady>());
    }
    // The cancel takes effect when it is read but is answered in its turn, after the stem. By then
    // job-2 has ended, so the answer says it is not active although it did stop the job.
    events = host.until<vs::EventKind::Failed>();
    EXPECT_EQ(kinds(events), (std::vector<std::size_t>{kAccepted, kFailed}));
    EXPECT_EQ(*events.back().kind.get_if<vs::EventKind::Failed>(),
              (vs::EventKind::Failed{FailureCode::Cancelled, "job `job-2` is not active", false}));
    ASSERT_TRUE(host.finish().has_value());

    auto store = served.fixture.open();
    ASSERT_TRUE(store.has_value());
    auto stems = store->audio_by_role(velmora::store::AudioRole::Stem);
    ASSERT_TRUE(stems.has_value());
    // A cancelled render must leave no stem behind in the project.
    EXPECT_TRUE(stems->empty());
}

TEST(studio_loop, ACancelThatComesBeforeItsJobRunsStopsTheJob) {
    // The editor writes a cancel right behind its request when the user
    // cancelled before the request went out. Here a model load stops at its
    // first write while a stem request and its cancel arrive: both wait in
    // the queue, the stem not yet running, when the cancel is read.
    Served served = served_fixture();
    test::StudioHost& host = *served.host;
    const std::uint64_t revision = served.revision;
    auto other = write_lock(served.fixture.project_path());
    host.send(request("1", RequestKind::ModelLoad{{{"voice-1", std::nullopt}}}, revision));
    // Once the model load is accepted it holds the loop at the lock, so the two requests sent next
    // can only queue behind it.
    auto accepted = host.next();
    ASSERT_TRUE(accepted.has_value());
    host.send(request("2", RequestKind::EnsureStage{"voice-1", vs::Stage::Stem}, revision));
    host.send(request("3", RequestKind::CancelJob{"job-2"}, revision));
    // Both queued requests have to be read while the lock is still held; releasing it earlier
    // could let the stem start before its cancel is known.
    host.wait_until_read();
    ASSERT_TRUE(other.execute("ROLLBACK").has_value());

    // The events of one request up to its Completed or Failed.
    const auto settled = [&](const std::string& request_id) {
        std::vector<vs::Event> events;
        while (auto event = host.next()) {
            // Every event up to the settling one must belong to the request asked for, which also
            // shows that queued requests are answered one after another.
            EXPECT_EQ(event->request_id, request_id);
            // Worked out before the event is moved into the list, as it must not be read after
            // that.
            const bool last = event->kind.holds<vs::EventKind::Completed>() ||
                              event->kind.holds<vs::EventKind::Failed>();
            events.push_back(std::move(*event));
            if (last) {
                return events;
            }
        }
        ADD_FAILURE() << "no answer to " << request_id;
        return events;
    };
    std::vector<vs::Event> events = settled("request-1");
    ASSERT_FALSE(events.empty());
    // The cancel named job-2 only, so the model load ahead of it completes undisturbed.
    EXPECT_TRUE(events.back().kind.holds<vs::EventKind::Completed>());
    events = settled("request-2");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind,
              vs::EventKind(vs::EventKind::Failed{FailureCode::Cancelled, "job cancelled", true}));
    for (const vs::Event& event : events) {
        EXPECT_FALSE(event.kind.holds<vs::EventKind::ArtifactReady>());
    }
    events = settled("request-3");
    ASSERT_EQ(kinds(events), (std::vector<std::size_t>{kAccepted, kFailed}));
    EXPECT_EQ(*events.back().kind.get_if<vs::EventKind::Failed>(),
              (vs::EventKind::Failed{FailureCode::Cancelled, "job `job-2` is not active", false}));

    // The cancel held for the requests read before it: the same job id sent
    // again runs to its end.
    host.send(request("2", RequestKind::EnsureStage{"voice-1", vs::Stage::Stem}, revision));
    events = settled("request-2");
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().kind.holds<vs::EventKind::Completed>());
    ASSERT_TRUE(host.finish().has_value());
}

TEST(studio_loop, AMixWithADefinitionThatDoesNotParseFailsNamingIt) {
    auto fixture = fx::FixtureProject::create();
    ASSERT_TRUE(fixture.has_value()) << fixture.error().display();
    std::uint64_t revision = 0;
    {
        auto store = fixture->open();
        ASSERT_TRUE(store.has_value());
        // The text breaks at the at sign, the eighth character of the first line, which is the 1:8
        // in the expected message.
        ASSERT_TRUE(store->put_track_definition("voice-9", 1, "(gain: @)").has_value());
        // Read after the definition was stored, so that the requests carry the revision the
        // project has by then.
        revision = store->revision().value_or(0);
    }
    test::StudioHost host(fixture->project_path());
    host.start();
    host.send(hello("1", revision));
    host.until<vs::EventKind::Completed>();
    host.send(request("2", RequestKind::EnsureStage{"__mix__", vs::Stage::Mix}, revision));
    const std::vector<vs::Event> events = host.until<vs::EventKind::Failed>();
    ASSERT_FALSE(events.empty());
    // The failure names voice-9 although the request asked for the mix, so the user can tell which
    // track to repair.
    EXPECT_EQ(*events.back().kind.get_if<vs::EventKind::Failed>(),
              (vs::EventKind::Failed{FailureCode::InvalidProject,
                                     "mix: the definition of track `voice-9` does not parse: "
                                     "1:8: Unexpected char \"@\"",
                                     false}));
    for (const vs::Event& event : events) {
        EXPECT_FALSE(event.kind.holds<vs::EventKind::ArtifactReady>());
    }
    ASSERT_TRUE(host.finish().has_value());
}

TEST(studio_loop, EndOfInputCancelsTheRunningStem) {
    Served served = served_fixture();
    test::StudioHost& host = *served.host;
    // The stem's first stage stops at its first write; the input ends
    // meanwhile.
    auto other = write_lock(served.fixture.project_path());
    host.send(request("2", RequestKind::EnsureStage{"voice-1", vs::Stage::Stem}, served.revision));
    host.until<vs::EventKind::Cache>();
    host.close_input();
    // Closing the input leaves no request whose reading could be awaited, so a short pause gives
    // the loop time to notice the end before the lock is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(other.execute("ROLLBACK").has_value());

    // Only the input has ended; the events can still be read, and the stopped stem is reported
    // like any other failure.
    const std::vector<vs::Event> events = host.until<vs::EventKind::Failed>();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().request_id, "request-2");
    EXPECT_EQ(events.back().kind.get_if<vs::EventKind::Failed>()->code, FailureCode::Cancelled);
    for (const vs::Event& event : events) {
        EXPECT_FALSE(event.kind.holds<vs::EventKind::ArtifactReady>());
    }
    ASSERT_TRUE(host.finish().has_value());
    auto store = served.fixture.open();
    ASSERT_TRUE(store.has_value());
    auto stems = store->audio_by_role(velmora::store::AudioRole::Stem);
    ASSERT_TRUE(stems.has_value());
    EXPECT_TRUE(stems->empty());
}

// A committed engine score longer than the engine renders fails its request
// when it is read, and the loop serves the next request.
TEST(studio_loop, AnOverlongScoreFailsAndTheNextRequestIsServed) {
    velmora::track::VocalTrackDefinition definition =
        fx::two_notes_definition("voice-1", fx::basic_voice());
    // The unit is 100 ns, so this is 90,000,000 seconds. With 100,000 units to a frame it makes
    // the 9,000,000,000 frames of the message, against a limit of 360,000 frames or 3,600 seconds.
    definition.engine_score->rows.back().end_100ns = 900'000'000'000'000;
    auto fixture = fx::FixtureProject::create(
        {.tracks = {{"voice-1", std::move(definition)}}, .pin_selected_f0 = false});
    ASSERT_TRUE(fixture.has_value()) << fixture.error().display();
    std::uint64_t revision = 0;
    {
        auto store = fixture->open();
        ASSERT_TRUE(store.has_value());
        revision = store->revision().value_or(0);
    }
    test::StudioHost host(fixture->project_path());
    host.start();
    host.send(hello("1", revision));
    host.until<vs::EventKind::Completed>();
    // Both stages read the score and must fail alike. The request id can be used again because the
    // first request has already been settled.
    for (vs::Stage stage : {vs::Stage::Timing, vs::Stage::PredictedF0}) {
        host.send(request("2", RequestKind::EnsureStage{"voice-1", stage}, revision));
        const std::vector<vs::Event> events = host.until<vs::EventKind::Failed>();
        ASSERT_FALSE(events.empty());
        const auto* failed = events.back().kind.get_if<vs::EventKind::Failed>();
        // Fatal, since the pointer is dereferenced right after and would be null for any other
        // kind of event.
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->code, FailureCode::Engine);
        EXPECT_EQ(failed->message,
                  "invalid label at velmora.language/v2: score is 9000000000 frames long; the "
                  "longest score is 360000 frames (one hour)");
    }
    // A handshake answered in full shows that the two failures left the loop running.
    host.send(hello("3", revision));
    const std::vector<vs::Event> next = host.until<vs::EventKind::Completed>();
    EXPECT_EQ(kinds(next), (std::vector<std::size_t>{kAccepted, kHandshakeReady, kCompleted}));
    ASSERT_TRUE(host.finish().has_value());
}

}  // namespace
}  // namespace quorvantel::studio

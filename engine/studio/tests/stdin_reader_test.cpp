/*
 * Runs the stdin reader over real pipes or a scripted source and checks what it forwards, what it
 * answers and why it stops. Framed bytes go in at `in`, decoded requests come out of a channel,
 * and answers to bad frames return through `out`. A test calls start() once and finish() before it
 * looks at events(), because finish() joins the threads that fill them. Faults that leave the
 * stream in step let reading go on; faults that lose the frame boundary stop it. The last tests
 * work the job table alone, with running jobs and requests still waiting.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <thread>
#include <variant>
#include <vector>

#include "pipes.hpp"
#include "quorvantel/studio/stdin_reader.hpp"
#include "velmora/base/thread.hpp"
#include "velmora/studio/debug_text.hpp"

namespace quorvantel::studio {
namespace {

namespace vs = velmora::studio;

using pipes::framed;
using pipes::Pipe;
using pipes::request;
using pipes::write_all;

// The system category gives this code the text "Input/output error", which ends the answers
// expected for injected errors.
const std::error_code eio{EIO, std::system_category()};

// Whether the rig reads what the reader writes.
enum class Drain { Events, None };

// One reader over real pipes: `in` is its standard input, `out` its standard
// output, drained on a thread of its own so that no write ever blocks (or
// not drained at all, for a test that closes the reading end: no thread may
// read an end another closes).
class ReaderRig {
  public:
    // The channel is made here, but its sender is handed over only in start(). The drain thread
    // starts in the body, when all members, including `events_`, have been built.
    explicit ReaderRig(Drain drain = Drain::Events) {
        auto [sender, receiver] = velmora::base::unbounded_channel<vs::Request>();
        sender_ = std::move(sender);
        receiver_.emplace(std::move(receiver));
        if (drain == Drain::Events) {
            drain_ = std::thread([this] { events_ = pipes::read_events(out.read); });
        }
    }
    // Covers a test that leaves early through a failed ASSERT: destroying a std::thread that is
    // still joinable would end the whole process.
    ~ReaderRig() {
        if (reader_.joinable()) {
            reader_.join();
        }
        // Closed only after the reader is joined, so that it never writes to a closed end. The
        // close is what gives the drain thread its end of input; joining that thread first would
        // wait forever.
        out.close_write();
        if (drain_.joinable()) {
            drain_.join();
        }
    }

    // Can be called once per rig, since it moves the sender away and gives up the rig's writer.
    // The links then live in the reader thread alone, so when that thread ends the channel
    // disconnects, which expect_no_more_requests() relies on.
    void start(ByteSource source) {
        StdinReaderLinks links{writer_, jobs, std::move(sender_), broken};
        writer_.reset();
        reader_ = std::thread([this, links = std::move(links), source = std::move(source)] {
            stop_ = run_stdin_reader(source, links);
        });
    }
    void start() { start(fd_byte_source(in.read)); }

    // Waits for the reader to stop and for every event it wrote.
    ReaderStop finish() {
        // Returns only when the reader stops by itself, so the test must first end the input or
        // bring about another reason to stop.
        reader_.join();
        out.close_write();
        if (drain_.joinable()) {
            drain_.join();
        }
        // Written by the reader thread without a lock; the join above makes it fit to read here.
        return stop_;
    }

    // Valid only after finish(), because until then the drain thread may still be assigning the
    // events.
    const std::vector<vs::Event>& events() const { return events_.events; }
    velmora::base::Receiver<vs::Request>& requests() { return *receiver_; }
    // Destroys the receiving end while the reader runs, so that its next send fails.
    void drop_receiver() { receiver_.reset(); }

    Pipe in;
    Pipe out;
    std::shared_ptr<JobTable> jobs = std::make_shared<JobTable>();
    std::shared_ptr<std::atomic<bool>> broken = std::make_shared<std::atomic<bool>>(false);

  private:
    // Its initialiser uses `out.write`, so `out` has to stay declared above it.
    std::shared_ptr<StdoutWriter> writer_ = std::make_shared<StdoutWriter>(out.write);
    RequestSender sender_;
    // Optional because it is filled in the constructor's body and can be destroyed early by
    // drop_receiver().
    std::optional<velmora::base::Receiver<vs::Request>> receiver_;
    std::thread reader_;
    std::thread drain_;
    pipes::ReadEvents events_;
    ReaderStop stop_ = ReaderStop::EndOfInput;
};

// The answer the reader writes for a bad frame.
void expect_malformed(const vs::Event& event, std::string_view message) {
    // The ids are the fixed word "malformed" even when the request could be decoded and only one
    // of its ids was too long, so an answer never repeats an oversized id.
    EXPECT_EQ(event.protocol, "quorvantel.studio/v1");
    EXPECT_EQ(event.request_id, "malformed");
    EXPECT_EQ(event.job_id, "malformed");
    EXPECT_EQ(event.revision, 0U);
    EXPECT_EQ(event.kind, vs::EventKind(vs::EventKind::Failed{vs::FailureCode::MalformedRequest,
                                                              std::string(message), false}));
}

// No request is waiting and none will come.
void expect_no_more_requests(velmora::base::Receiver<vs::Request>& requests) {
    // Call it after finish(). Disconnected, unlike a channel that is merely empty, shows that the
    // sender is gone as well, so nothing can arrive later.
    auto next = requests.try_recv();
    ASSERT_FALSE(next) << vs::debug_text(*next);
    EXPECT_EQ(next.error(), velmora::base::RecvError::Disconnected);
}

// A byte source that replays chunks and injected errors, then ends.
class ScriptedSource {
  public:
    using Step = std::variant<vs::Bytes, std::error_code>;
    // The script is shared between copies: start() takes the source by value, and the test's own
    // copy must still see how much the reader used up.
    explicit ScriptedSource(std::deque<Step> script)
        : script_(std::make_shared<std::deque<Step>>(std::move(script))) {}

    std::expected<std::size_t, std::error_code> operator()(std::span<std::uint8_t> buffer) {
        // Loops so that a used-up chunk is passed over. Returning 0 for it would tell the reader
        // that the input had ended.
        while (!script_->empty()) {
            if (auto* error = std::get_if<std::error_code>(&script_->front())) {
                const auto e = *error;
                script_->pop_front();
                return std::unexpected(e);
            }
            auto& bytes = std::get<vs::Bytes>(script_->front());
            if (bytes.empty()) {
                script_->pop_front();
                continue;
            }
            // Hands out at most what the buffer holds: a 9-byte chunk read with a 4-byte buffer
            // gives 4 and keeps 5 for the next call. A chunk emptied here stays in the queue, and
            // so in steps_left(), until the next call removes it.
            const std::size_t n = std::min(buffer.size(), bytes.size());
            std::copy_n(bytes.begin(), n, buffer.begin());
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            return n;
        }
        return 0;
    }
    // What the reader has not read.
    [[nodiscard]] std::size_t steps_left() const { return script_->size(); }

  private:
    std::shared_ptr<std::deque<Step>> script_;
};

// Input that ends before the first byte of a prefix is a normal end, not a broken frame.
TEST(StudioReader, EmptyInputStopsWithoutAnEvent) {
    ReaderRig rig;
    rig.in.close_write();
    rig.start();
    EXPECT_EQ(rig.finish(), ReaderStop::EndOfInput);
    EXPECT_TRUE(rig.events().empty());
    expect_no_more_requests(rig.requests());
}

// The second input announces 9 payload bytes and brings one, so the stream ends inside a frame.
// Both ways of stopping cancel the registered job, but only this one raises the broken flag.
TEST(StudioReader, StoppingCancelsTheRunningJobsAndMarksABrokenStream) {
    struct Case {
        const char* what;
        vs::Bytes input;
        ReaderStop stop;
        bool broken;
    };
    for (const Case& c : std::vector<Case>{
             {"end of input", {}, ReaderStop::EndOfInput, false},
             {"a frame cut short", vs::Bytes{0, 0, 0, 9, 1}, ReaderStop::BrokenFrame, true},
         }) {
        SCOPED_TRACE(c.what);
        ReaderRig rig;
        // Copies of a token share one flag, so a cancel made through the table's copy shows up in
        // this one.
        const progress::CancellationToken running;
        rig.jobs->insert("job-1", running);
        ASSERT_TRUE(write_all(rig.in.write, c.input));
        rig.in.close_write();
        rig.start();
        EXPECT_EQ(rig.finish(), c.stop);
        EXPECT_TRUE(running.is_cancelled());
        EXPECT_EQ(rig.broken->load(), c.broken);
    }
}

// The length prefix takes four bytes, so one to three bytes are a frame cut short and not an empty
// input.
TEST(StudioReader, ShortPrefixIsOneTruncatedAnswer) {
    for (std::size_t n = 1; n <= 3; ++n) {
        ReaderRig rig;
        ASSERT_TRUE(write_all(rig.in.write, vs::Bytes(n, 0)));
        rig.in.close_write();
        rig.start();
        EXPECT_EQ(rig.finish(), ReaderStop::BrokenFrame);
        ASSERT_EQ(rig.events().size(), 1U) << n;
        expect_malformed(rig.events()[0], "truncated binary frame");
        expect_no_more_requests(rig.requests());
    }
}

TEST(StudioReader, UndecodableFramesAreAnsweredAndReadingGoesOn) {
    struct Case {
        const char* what;
        vs::Bytes frame;
        std::string message;
    };
    vs::Bytes bad_kind = vs::encode(request("1", vs::RequestKind::Shutdown{}));
    // Shutdown has no fields, so the kind's index is in the last four bytes, lowest byte first.
    // Writing 14 there gives the first index past the highest valid one, 13.
    bad_kind.at(bad_kind.size() - 4) = 14;
    const Case cases[] = {
        {"zero length", framed(vs::Bytes{}), "malformed binary message: unexpected end of input"},
        {"kind 14", framed(bad_kind),
         "malformed binary message: invalid variant index 14 for RequestKind (expected 0..=13)"},
    };
    for (const auto& c : cases) {
        ReaderRig rig;
        const vs::Request next = request("2", vs::RequestKind::EnsureStage{"t", vs::Stage::Stem});
        vs::Bytes trailing = vs::encode(next);
        // Two extra bytes after the record, inside the frame's length: the decoder must ignore
        // them and still give a request equal to `next`.
        trailing.insert(trailing.end(), {0xde, 0xad});
        ASSERT_TRUE(write_all(rig.in.write, c.frame));
        ASSERT_TRUE(write_all(rig.in.write, framed(trailing)));
        rig.in.close_write();
        rig.start();
        EXPECT_EQ(rig.finish(), ReaderStop::EndOfInput) << c.what;
        ASSERT_EQ(rig.events().size(), 1U) << c.what;
        expect_malformed(rig.events()[0], c.message);
        auto forwarded = rig.requests().try_recv();
        ASSERT_TRUE(forwarded) << c.what;
        EXPECT_EQ(*forwarded, next);
        expect_no_more_requests(rig.requests());
    }
}

TEST(StudioReader, TooLargeIsAnsweredOnceAndThePayloadStaysUnread) {
    ReaderRig rig;
    const vs::Bytes after = framed(request("1", vs::RequestKind::Shutdown{}));
    // The prefix is big-endian: 0x01000001 is 16777217, one more than the limit of 16777216.
    ASSERT_TRUE(write_all(rig.in.write, vs::Bytes{0x01, 0x00, 0x00, 0x01}));
    ASSERT_TRUE(write_all(rig.in.write, after));
    rig.in.close_write();
    rig.start();
    EXPECT_EQ(rig.finish(), ReaderStop::BrokenFrame);
    ASSERT_EQ(rig.events().size(), 1U);
    expect_malformed(rig.events()[0], "binary frame is too large (16777217 bytes; limit 16777216)");
    expect_no_more_requests(rig.requests());
    // The reader thread has been joined, so the test may now read the same end. Getting `after`
    // back whole shows that the reader took the four prefix bytes and nothing more.
    vs::FdSource rest(rig.in.read);
    vs::Bytes unread(after.size() + 1);
    auto got = vs::read_exact(rest, std::span(unread).first(after.size()));
    ASSERT_TRUE(got);
    unread.resize(after.size());
    EXPECT_EQ(unread, after);
}

TEST(StudioReader, LargestPayloadIsAccepted) {
    ReaderRig rig;
    const vs::Request big = request("1", vs::RequestKind::ExportMix{"/tmp/mix.wav"});
    vs::Bytes payload = vs::encode(big);
    payload.resize(vs::max_frame_length, 0);  // padding after the record
    // A pipe holds far less than 16 MiB, so this write blocks until the reader takes bytes. Done
    // on the test's own thread before start(), it would never return.
    std::thread feeder([&] {
        EXPECT_TRUE(write_all(rig.in.write, framed(payload)));
        rig.in.close_write();
    });
    rig.start();
    EXPECT_EQ(rig.finish(), ReaderStop::EndOfInput);
    // finish() can return first, because the reader sees the end of input only after the feeder
    // has closed the writing end.
    feeder.join();
    EXPECT_TRUE(rig.events().empty());
    auto forwarded = rig.requests().try_recv();
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(*forwarded, big);
}

TEST(StudioReader, IdsLongerThanAnAnswerMayEchoAreRefused) {
    // The limit itself is allowed: 1024 bytes pass, as the track id of `next` shows, and 1025 are
    // refused. The cases put the long text in different fields, some of them nested in lists, and
    // each message names the field at fault.
    const std::string longest(max_request_id_bytes, 'x');
    const std::string longer(max_request_id_bytes + 1, 'x');
    vs::Request long_request_id = request("1", vs::RequestKind::Shutdown{});
    long_request_id.request_id = longer;
    vs::Request long_job_id = request("2", vs::RequestKind::Shutdown{});
    long_job_id.job_id = longer;
    const struct {
        vs::Request refused;
        std::string message;
    } cases[] = {
        {long_request_id, "request id is longer than 1024 bytes"},
        {long_job_id, "job id is longer than 1024 bytes"},
        {request("3", vs::RequestKind::EnsureStage{longer, vs::Stage::Stem}),
         "track id is longer than 1024 bytes"},
        {request("4", vs::RequestKind::ModelLoad{{{"t", longer}}}),
         "artifact id is longer than 1024 bytes"},
        {request("5", vs::RequestKind::ModelSectionsUnload{{{longer, {}}}}),
         "track id is longer than 1024 bytes"},
        {request("6", vs::RequestKind::Handshake{"velmora", longer}),
         "client name or version is longer than 1024 bytes"},
        {request("7", vs::RequestKind::CancelJob{longer}),
         "target job id is longer than 1024 bytes"},
        {request("9", vs::RequestKind::EnsureStems{{"t", longer}}),
         "track id is longer than 1024 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ReaderRig rig;
        const vs::Request next =
            request("8", vs::RequestKind::EnsureStage{longest, vs::Stage::Stem});
        ASSERT_TRUE(write_all(rig.in.write, framed(c.refused)));
        ASSERT_TRUE(write_all(rig.in.write, framed(next)));
        rig.in.close_write();
        rig.start();
        // A refused id does not disturb the framing, so the reader goes on to forward `next` and
        // stops only at the end of the input.
        EXPECT_EQ(rig.finish(), ReaderStop::EndOfInput);
        ASSERT_EQ(rig.events().size(), 1U);
        expect_malformed(rig.events()[0], c.message);
        auto forwarded = rig.requests().try_recv();
        ASSERT_TRUE(forwarded);
        EXPECT_EQ(*forwarded, next);
        expect_no_more_requests(rig.requests());
    }
}

TEST(StudioReader, CancelSetsTheFlagBeforeForwarding) {
    ReaderRig rig;
    progress::CancellationToken running;
    progress::CancellationToken other;
    rig.jobs->insert("job-7", running);
    rig.jobs->insert("job-8", other);
    rig.start();

    ASSERT_TRUE(write_all(rig.in.write, framed(request("9", vs::RequestKind::CancelJob{"job-7"}))));
    // Blocks until the request arrives. The reader cancels before it sends, so the flag can be
    // checked at once; with the opposite order the check below would be a race.
    auto first = rig.requests().recv();
    ASSERT_TRUE(first);
    EXPECT_TRUE(running.is_cancelled());  // already set when the request arrives
    EXPECT_FALSE(other.is_cancelled());
    EXPECT_EQ(first->kind, vs::RequestKind(vs::RequestKind::CancelJob{"job-7"}));

    // A cancel for an id the table does not know is forwarded all the same and touches no other
    // job.
    ASSERT_TRUE(
        write_all(rig.in.write, framed(request("10", vs::RequestKind::CancelJob{"job-x"}))));
    auto second = rig.requests().recv();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind, vs::RequestKind(vs::RequestKind::CancelJob{"job-x"}));
    // Has to be checked while the input is open, since the end of input cancels the jobs that are
    // still registered.
    EXPECT_FALSE(other.is_cancelled());

    rig.in.close_write();
    EXPECT_EQ(rig.finish(), ReaderStop::EndOfInput);
    EXPECT_TRUE(rig.events().empty());
}

TEST(StudioReader, CancelReachesARequestStillWaitingForTheMainLoop) {
    ReaderRig rig;
    rig.start();
    // Nobody receives yet: both requests wait when their cancel is read.
    for (const vs::Request& sent :
         {request("1", vs::RequestKind::EnsureStage{"voice-1", vs::Stage::Stem}),
          request("2", vs::RequestKind::EnsureStage{"voice-1", vs::Stage::Mel}),
          request("3", vs::RequestKind::CancelJob{"job-1"})}) {
        ASSERT_TRUE(write_all(rig.in.write, framed(sent)));
    }
    // After finish() all three frames have been handled, so the counts below do not depend on
    // timing. The end of input cancels running jobs only, which is why job-2 comes out
    // uncancelled.
    rig.in.close_write();
    EXPECT_EQ(rig.finish(), ReaderStop::EndOfInput);
    EXPECT_EQ(rig.jobs->waiting(), 2U);  // a CancelJob is not noted
    EXPECT_TRUE(rig.jobs->take_read("job-1").is_cancelled());
    EXPECT_FALSE(rig.jobs->take_read("job-2").is_cancelled());
    EXPECT_EQ(rig.jobs->waiting(), 0U);
}

TEST(StudioReader, StopsAtTheNextFrameOnceTheReceiverIsGone) {
    ReaderRig rig;
    rig.start();
    ASSERT_TRUE(write_all(rig.in.write, framed(request("1", vs::RequestKind::Shutdown{}))));
    // Receiving the first request before the receiver goes makes sure that the send which fails is
    // the second one.
    ASSERT_TRUE(rig.requests().recv());
    rig.drop_receiver();
    ASSERT_TRUE(write_all(rig.in.write, framed(request("2", vs::RequestKind::Shutdown{}))));
    // The input stays open: the failed send alone stops the reader.
    EXPECT_EQ(rig.finish(), ReaderStop::ReceiverGone);
    EXPECT_TRUE(rig.events().empty());
}

TEST(StudioReader, ReadErrorInsideAFrameIsAnsweredOnceAndStops) {
    const vs::Bytes frame = framed(request("1", vs::RequestKind::Shutdown{}));
    struct Case {
        const char* what;
        std::size_t cut;  // bytes of the frame before the error
    };
    // The prefix is four bytes long, so a cut at 2 falls inside it and a cut at 9 leaves five
    // bytes of payload read. Either way the frame boundary is lost, and one error is enough to
    // stop the reader.
    for (const Case c : {Case{"inside the prefix", 2}, Case{"inside the payload", 9}}) {
        ReaderRig rig;
        ScriptedSource source(
            {vs::Bytes(frame.begin(), frame.begin() + static_cast<long>(c.cut)), eio, frame});
        rig.start(source);
        EXPECT_EQ(rig.finish(), ReaderStop::BrokenFrame) << c.what;
        ASSERT_EQ(rig.events().size(), 1U) << c.what;
        expect_malformed(rig.events()[0], "studio protocol I/O failed: Input/output error");
        EXPECT_EQ(source.steps_left(), 1U) << c.what;  // the next frame stays unread
        expect_no_more_requests(rig.requests());
    }
}

TEST(StudioReader, BoundaryReadErrorsStopAfterTheThirdInARow) {
    ReaderRig rig;
    const vs::Bytes a = framed(request("1", vs::RequestKind::Shutdown{}));
    const vs::Bytes b = framed(request("2", vs::RequestKind::Shutdown{}));
    // Two failures, a good frame (the count starts again), then three in a row.
    ScriptedSource source({eio, eio, a, eio, eio, eio, b});
    rig.start(source);
    EXPECT_EQ(rig.finish(), ReaderStop::RepeatedReadErrors);
    // Two answers before the good frame and three after it. Without the reset, the first error
    // after `a` would already be the third and the reader would stop with three answers.
    ASSERT_EQ(rig.events().size(), 5U);
    for (const auto& event : rig.events()) {
        expect_malformed(event, "studio protocol I/O failed: Input/output error");
    }
    // Only `b` is left: the third error in a row stops the reader before it asks for more.
    EXPECT_EQ(source.steps_left(), 1U);
    auto forwarded = rig.requests().try_recv();
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(forwarded->request_id, "request-1");
    expect_no_more_requests(rig.requests());
}

TEST(StudioReader, AnswerThatCannotBeWrittenIsDropped) {
    // Writing to a pipe that has no reader raises SIGPIPE, which by default ends the process.
    // Ignored, it turns into a failed write that the reader can drop.
    vs::ignore_sigpipe();
    // No drain thread here, because the next line closes the end it would be reading from.
    ReaderRig rig(Drain::None);
    rig.out.close_read();  // the editor no longer reads events
    ASSERT_TRUE(write_all(rig.in.write, framed(vs::Bytes{})));
    ASSERT_TRUE(write_all(rig.in.write, framed(request("1", vs::RequestKind::Shutdown{}))));
    rig.in.close_write();
    rig.start();
    // The lost answer to the empty frame neither stops the reader nor keeps the following request
    // from being forwarded.
    EXPECT_EQ(rig.finish(), ReaderStop::EndOfInput);
    auto forwarded = rig.requests().try_recv();
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(forwarded->request_id, "request-1");
}

TEST(StudioReader, NonBlockingInputWaitsInsteadOfFailing) {
    ReaderRig rig;
    ::fcntl(rig.in.read, F_SETFL, ::fcntl(rig.in.read, F_GETFL) | O_NONBLOCK);
    rig.start();
    // Gives the reader time to meet an empty pipe at a frame boundary, before the first byte is
    // written.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const vs::Bytes frame = framed(request("1", vs::RequestKind::Shutdown{}));
    // Byte by byte, so that every read in between finds the pipe empty.
    for (auto byte : frame) {
        ASSERT_TRUE(write_all(rig.in.write, vs::Bytes{byte}));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    rig.in.close_write();
    EXPECT_EQ(rig.finish(), ReaderStop::EndOfInput);
    // An empty non-blocking pipe reports an error code instead of waiting. Had the reader taken
    // that for a read error, there would be an answer here.
    EXPECT_TRUE(rig.events().empty());
    EXPECT_TRUE(rig.requests().try_recv());
}

TEST(StudioReader, DetachedThreadIsNamed) {
    // Carries the names from the reader thread to the test, as the source below is called on that
    // thread.
    std::promise<std::pair<std::string, std::string>> names;
    auto seen = names.get_future();
    auto [sender, receiver] = velmora::base::unbounded_channel<vs::Request>();
    Pipe out;
    auto started = start_stdin_reader(
        StdinReaderLinks{std::make_shared<StdoutWriter>(out.write), std::make_shared<JobTable>(),
                         std::move(sender), nullptr},
        [&names, first = true](
            std::span<std::uint8_t>) mutable -> std::expected<std::size_t, std::error_code> {
            // A promise can be set only once and a second set_value would throw, so only the first
            // read reports the names.
            if (first) {
                first = false;
                char os_name[32] = {};
                ::pthread_getname_np(::pthread_self(), os_name, sizeof os_name);
                names.set_value({std::string(velmora::base::current_thread_name()), os_name});
            }
            return 0;
        });
    ASSERT_TRUE(started);
    const auto [full, os] = seen.get();
    EXPECT_EQ(full, "quorvantel-studio-stdin");
    // Linux keeps at most 15 characters of a thread's name, and "quorvantel-stud" is exactly 15.
    // The full name is kept separately by the base library.
    EXPECT_EQ(os, "quorvantel-stud");
    // The reader ends at the end of its input and lets go of the channel.
    EXPECT_EQ(receiver.recv().error(), velmora::base::RecvError::Disconnected);
}

TEST(StudioJobTable, RegistersReplacesAndCancels) {
    JobTable jobs;
    progress::CancellationToken first;
    progress::CancellationToken second;
    jobs.insert("job-1", first);
    jobs.insert("job-1", second);  // the same id again: the new token replaces the old
    EXPECT_EQ(jobs.size(), 1U);
    // The result tells whether the id was known. Only the token now in the table is cancelled, so
    // a job that lost its place to a newer one is not reached by id.
    EXPECT_TRUE(jobs.cancel("job-1"));
    EXPECT_TRUE(second.is_cancelled());
    EXPECT_FALSE(first.is_cancelled());
    EXPECT_FALSE(jobs.cancel("job-2"));
    ASSERT_TRUE(jobs.find("job-1"));
    EXPECT_TRUE(jobs.find("job-1")->is_cancelled());
    jobs.remove("job-1");
    // Removing an id that is already gone does nothing.
    jobs.remove("job-1");
    EXPECT_FALSE(jobs.find("job-1"));
    EXPECT_EQ(jobs.size(), 0U);

    progress::CancellationToken third;
    progress::CancellationToken fourth;
    jobs.insert("job-3", third);
    jobs.insert("job-4", fourth);
    jobs.cancel_all();
    EXPECT_TRUE(third.is_cancelled());
    EXPECT_TRUE(fourth.is_cancelled());
}

TEST(StudioJobTable, ACancelReachesTheRequestsReadBeforeIt) {
    JobTable jobs;
    // Two requests under one id wait; a cancel for the id reaches both, not
    // the one read after it, and a cancel for an id never read notes nothing.
    jobs.note_read("job-1");
    jobs.note_read("job-1");
    jobs.note_read("job-2");
    EXPECT_TRUE(jobs.cancel("job-1"));
    EXPECT_FALSE(jobs.cancel("job-9"));
    jobs.note_read("job-1");
    // Three noted before the cancel and one after it. Cancelled requests go on waiting until they
    // are taken.
    EXPECT_EQ(jobs.waiting(), 4U);
    EXPECT_EQ(jobs.size(), 0U);  // none runs yet

    // Braced initialisers are evaluated from left to right, so the takes happen in this order.
    // Requests under one id come out oldest first: the two noted before the cancel are cancelled,
    // the third is not.
    const std::vector<bool> cancelled = {
        jobs.take_read("job-1").is_cancelled(), jobs.take_read("job-1").is_cancelled(),
        jobs.take_read("job-1").is_cancelled(), jobs.take_read("job-2").is_cancelled()};
    EXPECT_EQ(cancelled, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(jobs.waiting(), 0U);
    // Taken with nothing noted: a fresh token.
    EXPECT_FALSE(jobs.take_read("job-9").is_cancelled());
    // Nothing under this id waits or runs any more, so the cancel finds nothing, and the earlier
    // one leaves no mark behind for later requests.
    EXPECT_FALSE(jobs.cancel("job-1"));

    // The input's end cancels the running jobs, not those still waiting.
    jobs.note_read("job-5");
    const progress::CancellationToken running = jobs.take_read("job-5");
    // Taking a request does not register it as running; it must be inserted with the token it was
    // given, or cancel_all() would not reach it.
    jobs.insert("job-5", running);
    jobs.note_read("job-6");
    jobs.cancel_all();
    EXPECT_TRUE(running.is_cancelled());
    EXPECT_FALSE(jobs.take_read("job-6").is_cancelled());
}

}  // namespace
}  // namespace quorvantel::studio

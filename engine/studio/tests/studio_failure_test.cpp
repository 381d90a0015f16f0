/*
 * Checks how store, engine and generic errors become studio failures, and how render progress
 * becomes events for the client. The conversion tests compare whole StudioFailure values, so code,
 * message and retry flag are held together. The event tests pass one shared request and a
 * RecordingSink to the emitters or to StudioObserver, then read back what was kept and how many
 * sends were tried. A sink told to fail shows the difference between the two: the emitters stop
 * and return the failure, the observer drops it and the render goes on.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "pipes.hpp"
#include "quorvantel/studio/failure.hpp"
#include "quorvantel/studio/stage_events.hpp"
#include "studio_support.hpp"

namespace quorvantel::studio {
namespace {

namespace vs = velmora::studio;
using velmora::store::StoreError;
using vs::FailureCode;

using test::RecordingSink;

// Built once and returned by reference, so it outlives whatever the tests construct around it. The
// id "7" is what the tests expect back as "request-7" and "job-7".
const vs::Request& request() {
    static const vs::Request r =
        pipes::request("7", vs::RequestKind::EnsureStage{"voice-1", vs::Stage::Mel});
    return r;
}

TEST(studio_failure, FixedFailures) {
    EXPECT_EQ(StudioFailure::stale(),
              (StudioFailure{FailureCode::StaleRevision,
                             "project revision changed while the request was running", true}));
    EXPECT_EQ(StudioFailure::cancelled(),
              (StudioFailure{FailureCode::Cancelled, "job cancelled", true}));
    // The message holds quotes and a line break to tell the two texts apart: display and fmt give
    // it unchanged, debug escapes it. In the raw string below, the backslash and the n are two
    // characters.
    const StudioFailure f{FailureCode::Io, "a \"b\"\n", true};
    EXPECT_EQ(f.display(), "a \"b\"\n");
    EXPECT_EQ(fmt::format("{}", f), "a \"b\"\n");
    EXPECT_EQ(f.debug(), R"(StudioFailure { code: Io, message: "a \"b\"\n", retryable: true })");
}

// The retry flag is false for every row of the table, and true only for the lock codes further
// down, where waiting may help.
TEST(studio_failure, StoreErrorsAreNeverRetryable) {
    const struct {
        StoreError error;
        FailureCode code;
    } cases[] = {
        {StoreError::sql(1, "no such table: x"), FailureCode::InvalidProject},
        {StoreError::io(std::make_error_code(std::errc::permission_denied)), FailureCode::Io},
        {StoreError::ron("expected `(`"), FailureCode::InvalidProject},
        {StoreError::corrupt("array", "abc", "bad shape"), FailureCode::InvalidProject},
        {StoreError::invalid("pitch seed 16777216 exceeds 16777215"), FailureCode::InvalidProject},
        {StoreError::unsupported_schema(4, 3), FailureCode::InvalidProject},
        {StoreError::not_found("artifact `abc`"), FailureCode::MissingArtifact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.display());
        EXPECT_EQ(StudioFailure::from_store(c.error),
                  (StudioFailure{c.code, c.error.display(), false}));
    }
    // The loop compares against the error's own display text and would accept any wording; this
    // line fixes the wording itself.
    EXPECT_EQ(StudioFailure::from_store(StoreError::not_found("artifact `abc`")).message,
              "artifact not found: artifact `abc`");

    // A project another connection kept locked past the busy timeout.
    for (int code : {5, 6, 517, 262}) {  // BUSY, LOCKED, BUSY_SNAPSHOT, LOCKED_SHAREDCACHE
        // SQLite's extended codes carry the primary code in their low byte: 517 is 2 * 256 + 5 and
        // 262 is 1 * 256 + 6. All four must therefore count as a lock and not as an invalid
        // project.
        const StoreError locked = StoreError::sql(code, "database is locked");
        EXPECT_EQ(StudioFailure::from_store(locked),
                  (StudioFailure{FailureCode::Io, locked.display(), true}));
    }
}

TEST(studio_failure, EngineAndGenericErrors) {
    // A cancelled render has the code and retry flag of StudioFailure::cancelled but a message of
    // its own, "render cancelled" instead of "job cancelled".
    EXPECT_EQ(StudioFailure::from_engine(error::Cancelled{}),
              (StudioFailure{FailureCode::Cancelled, "render cancelled", true}));
    const error::Error timing = error::InvalidTiming{"labels produce no acoustic frames"};
    EXPECT_EQ(StudioFailure::from_engine(timing),
              (StudioFailure{FailureCode::Engine, timing.display(), false}));

    // Only the outermost message of a chain.
    const velmora::base::Failure chain("writing studio event",
                                       velmora::base::Failure("Broken pipe"));
    EXPECT_EQ(StudioFailure::from_generic(chain),
              (StudioFailure{FailureCode::Io, "writing studio event", true}));
    EXPECT_EQ(StudioFailure::from_generic(SinkError{"peer closed the pipe: Broken pipe"}),
              (StudioFailure{FailureCode::Io, "peer closed the pipe: Broken pipe", true}));
}

TEST(studio_failure, StageProgressClampsButPassesNaN) {
    // This NaN carries extra payload bits, so a result replaced by some other NaN would be
    // noticed.
    const float nan = std::bit_cast<float>(0x7FC01234U);
    const struct {
        float given;
        float sent;
    } cases[] = {{-0.5F, 0.0F}, {1.5F, 1.0F},   {0.25F, 0.25F},
                 {nan, nan},    {-0.0F, -0.0F}, {-std::numeric_limits<float>::infinity(), 0.0F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        RecordingSink rec;
        // Out-of-range fractions go to the nearest end, -0.5 to 0 and 1.5 to 1, while NaN and -0.0
        // must arrive bit for bit.
        ASSERT_TRUE(emit_stage_progress(request(), "voice-1", vs::Stage::Mel, c.given, rec.sink()));
        ASSERT_EQ(rec.events.size(), 1U);
        const auto* progress = rec.events[0].kind.get_if<vs::EventKind::StageProgress>();
        ASSERT_NE(progress, nullptr);
        // The bits are compared because float equality fails here both ways: a NaN is unequal to
        // itself, and -0.0 equals 0.0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(progress->fraction),
                  std::bit_cast<std::uint32_t>(c.sent));
        EXPECT_EQ(progress->track_id, "voice-1");
        EXPECT_EQ(progress->stage, vs::Stage::Mel);
        EXPECT_EQ(rec.events[0].request_id, "request-7");
        EXPECT_EQ(rec.events[0].job_id, "job-7");
    }
    // A sink built with 0 refuses the first send, and the emitter must hand that failure back to
    // its caller.
    RecordingSink failing(0);
    EXPECT_EQ(emit_stage_progress(request(), "voice-1", vs::Stage::Mel, 0.5F, failing.sink()),
              (std::expected<void, StudioFailure>(
                  std::unexpected(StudioFailure{FailureCode::Io, "studio stdout closed", true}))));
}

// A hit is announced as fraction 0, the cache line and fraction 1. A miss ends after the cache
// line, because the stage still has to be computed and may not be reported as finished.
TEST(studio_failure, CacheAnnouncement) {
    using K = vs::EventKind;
    const auto progress = [](float f) {
        return K(K::StageProgress{"voice-1", vs::Stage::Timing, f});
    };
    const auto cache = [](bool hit) {
        return K(K::Cache{hit, "voice-1", vs::Stage::Timing, "key"});
    };
    const struct {
        bool hit;
        // The position of the refused send, counted from 0: with 1, the first event arrives and
        // the second fails, which makes two attempts.
        std::optional<std::size_t> fail_at;
        std::vector<K> sent;
        bool ok;
    } cases[] = {
        {true, std::nullopt, {progress(0.0F), cache(true), progress(1.0F)}, true},
        {false, std::nullopt, {progress(0.0F), cache(false)}, true},
        {true, 1, {progress(0.0F)}, false},
        {true, 2, {progress(0.0F), cache(true)}, false},
    };
    for (const auto& c : cases) {
        RecordingSink rec(c.fail_at);
        auto done = emit_cache(request(), "voice-1", vs::Stage::Timing, "key", c.hit, rec.sink());
        std::vector<K> kinds;
        for (const auto& e : rec.events) {
            kinds.push_back(e.kind);
            EXPECT_EQ(e.request_id, "request-7");
        }
        EXPECT_EQ(kinds, c.sent);
        EXPECT_EQ(done.has_value(), c.ok);
        // Both failing rows set fail_at, so it can be dereferenced here.
        if (!c.ok) {
            EXPECT_EQ(done.error(), (StudioFailure{FailureCode::Io, "studio stdout closed", true}));
            EXPECT_EQ(rec.attempts, *c.fail_at + 1);  // nothing tried after the failure
        }
    }
}

TEST(studio_failure, ElapsedMicroseconds) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(elapsed_us(2, 500'000'000), 2'500'000U);
    // Less than a whole microsecond is cut off, not rounded up.
    EXPECT_EQ(elapsed_us(0, 999), 0U);
    EXPECT_EQ(elapsed_us(kMax, 0), kMax);
    // kMax / 1'000'000 is 18446744073709 seconds, which leaves room for 551615 more microseconds.
    // Adding 999999 would pass the limit, so the result stays at kMax; with no nanoseconds, as in
    // the next line, the product fits exactly.
    EXPECT_EQ(elapsed_us(kMax / 1'000'000, 999'999'999), kMax);
    EXPECT_EQ(elapsed_us(kMax / 1'000'000, 0), kMax / 1'000'000 * 1'000'000);
    EXPECT_EQ(elapsed_us(std::chrono::milliseconds(2500)), 2'500'000U);
    EXPECT_EQ(elapsed_us(std::chrono::nanoseconds(1'000'001'999)), 1'000'001U);
    // A negative duration gives 0 and does not wrap to a huge unsigned number.
    EXPECT_EQ(elapsed_us(std::chrono::nanoseconds(-5)), 0U);
}

TEST(studio_failure, ObserverMapsPhases) {
    using progress::RenderPhase;
    // Phase and stage names do not match throughout: Pitch is reported as the PredictedF0 stage
    // and Vocoder as Stem.
    const struct {
        RenderPhase phase;
        vs::Stage stage;
        vs::InferenceProcess process;
    } cases[] = {
        {RenderPhase::Timing, vs::Stage::Timing, vs::InferenceProcess::Timing},
        {RenderPhase::Pitch, vs::Stage::PredictedF0, vs::InferenceProcess::Pitch},
        {RenderPhase::Mel, vs::Stage::Mel, vs::InferenceProcess::Mel},
        {RenderPhase::Vocoder, vs::Stage::Stem, vs::InferenceProcess::Vocoder},
    };
    for (const auto& c : cases) {
        RecordingSink rec;
        // The sink, token and track are named objects declared before the observer, so they are
        // destroyed after it.
        const EventSink sink = rec.sink();
        const progress::CancellationToken token;
        const std::string track = "voice-2";
        StudioObserver observer("CPU (4 threads)", request(), track, token, sink);
        // The numbers all differ so that two swapped fields would show up. The track is "voice-2"
        // although the request names "voice-1", which proves that events take the track given to
        // the observer.
        observer.progress({.phrase_index = 1,
                           .phrase_count = 3,
                           .frame_start = 10,
                           .frame_end = 20,
                           .total_frames = 30,
                           .phase = c.phase});
        // The event lists notes, frames and phones in that order, hence 2, 10, 5 below, and 2500
        // ms arrive as 2'500'000 microseconds.
        observer.inference_metric({.elapsed = std::chrono::milliseconds(2500),
                                   .notes = 2,
                                   .frames = 10,
                                   .phones = 5,
                                   .phase = c.phase});
        ASSERT_EQ(rec.events.size(), 2U);
        EXPECT_EQ(rec.events[0].kind, vs::EventKind(vs::EventKind::PhraseProgress{
                                          "voice-2", c.stage, 1, 3, 10, 20, 30}));
        EXPECT_EQ(rec.events[1].kind,
                  vs::EventKind(vs::EventKind::InferenceMetric{"voice-2", "CPU (4 threads)",
                                                               c.process, 2, 10, 5, 2'500'000}));
        EXPECT_EQ(rec.events[1].job_id, "job-7");
    }
}

// A per-phrase loop as the inference code writes it.
template <progress::RenderObserver O>
std::size_t run_phrases(O& observer, std::size_t phrases) {
    std::size_t done = 0;
    for (std::size_t i = 0; i < phrases; ++i) {
        // The token is read before each phrase, so a cancelled run starts no further phrase, and
        // one cancelled beforehand returns 0.
        if (observer.is_cancelled()) {
            break;
        }
        observer.progress({.phrase_index = i, .phrase_count = phrases});
        observer.inference_metric({.frames = 1});
        ++done;
    }
    return done;
}

TEST(studio_failure, ObserverDropsSendFailuresAndReadsTheToken) {
    RecordingSink rec(0);
    const EventSink sink = rec.sink();
    const progress::CancellationToken token;
    StudioObserver observer("CPU", request(), "voice-1", token, sink);
    // Three phrases with two sends each make 6 attempts. All are refused, yet the loop completes,
    // since a lost event must not stop a render.
    EXPECT_EQ(run_phrases(observer, 3), 3U);
    EXPECT_EQ(rec.attempts, 6U);
    EXPECT_TRUE(rec.events.empty());

    EXPECT_FALSE(observer.is_cancelled());
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is tested
    progress::CancellationToken copy = token;
    // Cancelling the copy must be seen through the observer, which was given the original: copies
    // of a token share one state.
    copy.cancel();
    EXPECT_TRUE(observer.is_cancelled());
    EXPECT_EQ(run_phrases(observer, 3), 0U);
}

}  // namespace
}  // namespace quorvantel::studio

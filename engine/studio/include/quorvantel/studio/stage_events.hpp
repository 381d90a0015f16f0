#pragma once

// How a studio stage reports: through the request's event sink, which writes
// one event as one frame. A stage announces its cache lookup (emit_cache) and
// its progress (emit_stage_progress), and ends its request when an event
// cannot be sent; the per-phrase inference loops report through a
// StudioObserver, whose send failures are dropped so the loop goes on.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "quorvantel/progress/observer.hpp"
#include "quorvantel/studio/failure.hpp"
#include "velmora/studio/records.hpp"

namespace quorvantel::studio {

// Why the sink could not send an event.
struct SinkError {
    std::string message;
    [[nodiscard]] std::string display() const { return message; }
    bool operator==(const SinkError&) const = default;
};

// Sends one event of the request being answered; the server loop supplies it.
using EventSink = std::function<std::expected<void, SinkError>(velmora::studio::Event)>;

// Sends StageProgress for the request. A fraction below 0 is sent as 0.0 and
// one above 1 as 1.0; anything else, NaN included, unchanged. A send failure
// is the generic failure (Io, retryable).
std::expected<void, StudioFailure> emit_stage_progress(const velmora::studio::Request& request,
                                                       std::string_view track_id,
                                                       velmora::studio::Stage stage, float fraction,
                                                       const EventSink& sink);

// Announces one stage's cache lookup: StageProgress 0.0, Cache, and on a hit
// StageProgress 1.0. The first send failure ends it as the generic failure;
// nothing after it is sent.
std::expected<void, StudioFailure> emit_cache(const velmora::studio::Request& request,
                                              std::string_view track_id,
                                              velmora::studio::Stage stage,
                                              std::string_view cache_key, bool hit,
                                              const EventSink& sink);

// The stage a phase's phrases belong to: Timing, PredictedF0, Mel, Stem.
velmora::studio::Stage stage_of(progress::RenderPhase phase);
// The inference process of the same number.
velmora::studio::InferenceProcess process_of(progress::RenderPhase phase);

// Microseconds of a duration given as whole seconds and the nanoseconds
// beyond them: seconds * 1,000,000 + nanoseconds / 1000, held at the largest
// 64-bit value.
std::uint64_t elapsed_us(std::uint64_t seconds, std::uint32_t nanoseconds);
// The same for a metric's elapsed time; a negative duration counts as zero.
std::uint64_t elapsed_us(std::chrono::nanoseconds elapsed);

// The observer of one borrowed-section run: progress becomes PhraseProgress
// and metrics InferenceMetric events of the request, both sent with the
// observer's track id; cancellation is the job's token. The request, track
// id, token and sink are borrowed and must outlive the observer.
class StudioObserver {
  public:
    StudioObserver(std::string device, const velmora::studio::Request& request,
                   std::string_view track_id, const progress::CancellationToken& token,
                   const EventSink& sink)
        : device_(std::move(device)),
          request_(&request),
          track_id_(track_id),
          token_(&token),
          sink_(&sink) {}

    void progress(const progress::PhraseProgressUpdate& update);
    void inference_metric(const progress::PhraseInferenceMetric& metric);
    [[nodiscard]] bool is_cancelled() const { return token_->is_cancelled(); }

  private:
    std::string device_;
    const velmora::studio::Request* request_;
    std::string_view track_id_;
    const progress::CancellationToken* token_;
    const EventSink* sink_;
};

static_assert(progress::RenderObserver<StudioObserver>);

}  // namespace quorvantel::studio

/*
 * Turns stage progress, cache results and per-phrase reports into events of one request and passes
 * them to its sink. The emit functions return a failed send to their caller, while StudioObserver
 * ignores it, so a render is not stopped by a lost report. The helpers between them map render
 * phases to the protocol's stages and processes and convert durations to whole microseconds.
 */
#include "quorvantel/studio/stage_events.hpp"

#include <limits>
#include <utility>

namespace quorvantel::studio {

namespace vs = velmora::studio;

namespace {

std::expected<void, StudioFailure> send(const vs::Request& request, vs::EventKind kind,
                                        const EventSink& sink) {
    auto sent = sink(vs::Event::for_request(request, std::move(kind)));
    if (!sent.has_value()) {
        return std::unexpected(StudioFailure::from_generic(sent.error()));
    }
    return {};
}

}  // namespace

// Fractions outside 0 to 1 are clamped before sending, so 1.2 goes out as 1.0 and -0.1 as 0.0.
std::expected<void, StudioFailure> emit_stage_progress(const vs::Request& request,
                                                       std::string_view track_id, vs::Stage stage,
                                                       float fraction, const EventSink& sink) {
    if (fraction < 0.0F) {
        fraction = 0.0F;
    } else if (fraction > 1.0F) {
        fraction = 1.0F;
    }
    return send(request, vs::EventKind::StageProgress{std::string(track_id), stage, fraction},
                sink);
}

// The order is fixed: progress 0, then the cache result, then progress 1 on a hit. After a miss
// the stage still has to be computed, so further progress is left to the caller. The first failed
// send ends the sequence.
std::expected<void, StudioFailure> emit_cache(const vs::Request& request, std::string_view track_id,
                                              vs::Stage stage, std::string_view cache_key, bool hit,
                                              const EventSink& sink) {
    auto started =
        send(request, vs::EventKind::StageProgress{std::string(track_id), stage, 0.0F}, sink);
    if (!started.has_value()) {
        return started;
    }
    auto announced =
        send(request,
             vs::EventKind::Cache{hit, std::string(track_id), stage, std::string(cache_key)}, sink);
    if (!announced.has_value() || !hit) {
        return announced;
    }
    return emit_stage_progress(request, track_id, stage, 1.0F, sink);
}

// Phase and stage names differ in places: Pitch reports as PredictedF0 and Vocoder as Stem. Stem
// is also the answer for a value outside the enumeration.
vs::Stage stage_of(progress::RenderPhase phase) {
    switch (phase) {
        case progress::RenderPhase::Timing:
            return vs::Stage::Timing;
        case progress::RenderPhase::Pitch:
            return vs::Stage::PredictedF0;
        case progress::RenderPhase::Mel:
            return vs::Stage::Mel;
        case progress::RenderPhase::Vocoder:
            return vs::Stage::Stem;
    }
    return vs::Stage::Stem;
}

vs::InferenceProcess process_of(progress::RenderPhase phase) {
    // The two enumerations share their numbers.
    static_assert(static_cast<std::uint32_t>(progress::RenderPhase::Timing) ==
                  static_cast<std::uint32_t>(vs::InferenceProcess::Timing));
    static_assert(static_cast<std::uint32_t>(progress::RenderPhase::Pitch) ==
                  static_cast<std::uint32_t>(vs::InferenceProcess::Pitch));
    static_assert(static_cast<std::uint32_t>(progress::RenderPhase::Mel) ==
                  static_cast<std::uint32_t>(vs::InferenceProcess::Mel));
    static_assert(static_cast<std::uint32_t>(progress::RenderPhase::Vocoder) ==
                  static_cast<std::uint32_t>(vs::InferenceProcess::Vocoder));
    // The cast is right only while the assertions above hold; a new phase needs an assertion of
    // its own, since the cast would accept it unchecked.
    return static_cast<vs::InferenceProcess>(static_cast<std::uint32_t>(phase));
}

// Nanoseconds are cut down to whole microseconds: 2 seconds and 1,500,999 nanoseconds give
// 2,000,000 + 1,500 = 2,001,500.
std::uint64_t elapsed_us(std::uint64_t seconds, std::uint32_t nanoseconds) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t micros = 0;
    // The builtins return true on overflow, and the addition runs only if the multiplication
    // fitted. Either overflow yields the largest value instead of a wrapped, small one.
    if (__builtin_mul_overflow(seconds, std::uint64_t{1'000'000}, &micros) ||
        __builtin_add_overflow(micros, std::uint64_t{nanoseconds / 1000U}, &micros)) {
        return kMax;
    }
    return micros;
}

std::uint64_t elapsed_us(std::chrono::nanoseconds elapsed) {
    // Negative durations count as zero; cast to unsigned, they would become huge.
    if (elapsed.count() <= 0) {
        return 0;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    // The remainder is below one second, so it fits 32 bits. For 1,234,567,890 ns this passes 1 s
    // and 234,567,890 ns, giving 1,234,567 microseconds.
    const auto rest = elapsed - seconds;
    return elapsed_us(static_cast<std::uint64_t>(seconds.count()),
                      static_cast<std::uint32_t>(rest.count()));
}

// The sink is called directly, so the render loop waits here until the sink returns.
void StudioObserver::progress(const progress::PhraseProgressUpdate& update) {
    // A report that cannot be sent is dropped: the loop goes on.
    (void)(*sink_)(vs::Event::for_request(
        *request_,
        vs::EventKind::PhraseProgress{std::string(track_id_), stage_of(update.phase),
                                      update.phrase_index, update.phrase_count, update.frame_start,
                                      update.frame_end, update.total_frames}));
}

// The send result is discarded here as well, so a metric that fails to go out does not disturb
// inference.
void StudioObserver::inference_metric(const progress::PhraseInferenceMetric& metric) {
    (void)(*sink_)(vs::Event::for_request(
        *request_, vs::EventKind::InferenceMetric{
                       std::string(track_id_), device_, process_of(metric.phase), metric.notes,
                       metric.frames, metric.phones, elapsed_us(metric.elapsed)}));
}

}  // namespace quorvantel::studio

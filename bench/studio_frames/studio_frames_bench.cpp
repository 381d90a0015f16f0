// Encoding and framing of the events the engine sends most often, and
// decoding of its most common request. Reports heap allocations per event
// (the target is one: the exact-size payload) and compares encoding with a
// plain copy of the same frame bytes into a preallocated buffer.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "velmora/bench/run_times_reporter.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/frame.hpp"

namespace {

// Counts calls to operator new, not bytes, and only ever grows, so a reader takes the difference
// of two loads, as encode_and_frame does around its loop. It is constant-initialized and therefore
// ready for allocations made while other static objects are being constructed.
std::atomic<std::size_t> allocations{0};

}  // namespace

// Every allocation of the program is counted. (GCC takes the free() in the
// matching operator delete below for a mismatch.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    // Relaxed order is enough: only the total matters, and no other data is published through the
    // counter.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so a request for zero bytes
    // asks for one.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace vs = velmora::studio;

// Shared by both sample events, which take their request from it, and by BM_DecodeEnsureStage,
// which encodes it as its input; a change here alters all three measurements.
vs::Request header() {
    return vs::Request{.protocol = std::string(vs::protocol_tag),
                       .request_id = "request-42",
                       .job_id = "job-42",
                       .revision = 17,
                       .kind = vs::RequestKind::EnsureStage{"track-1", vs::Stage::Stem}};
}

vs::Event phrase_progress() {
    return vs::Event::for_request(
        header(),
        vs::EventKind::PhraseProgress{"track-1", vs::Stage::Mel, 12, 40, 4800, 5210, 19000});
}

vs::Event inference_metric() {
    return vs::Event::for_request(
        header(), vs::EventKind::InferenceMetric{"track-1", "CPU", vs::InferenceProcess::Mel, 9,
                                                 410, 37, 52311});
}

// The frame buffer the writer would fill: prefix then payload.
struct FrameBuffer {
    // Allocated once at full size so that put itself allocates nothing. put does not check bounds:
    // with the 4-byte prefix, a payload may have at most 8188 bytes.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(8192);
    void put(const vs::Bytes& payload) {
        const auto prefix = vs::frame_prefix(static_cast<std::uint32_t>(payload.size()));
        std::memcpy(bytes.data(), prefix.data(), 4);
        std::memcpy(bytes.data() + 4, payload.data(), payload.size());
    }
};

void encode_and_frame(benchmark::State& state, const vs::Event& event) {
    FrameBuffer frame;
    // Read after the frame buffer exists, so that its one allocation is not charged to the events.
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        const vs::Bytes payload = vs::encode(event);
        frame.put(payload);
        // Handing out the pointer and then clobbering memory makes the compiler treat the buffer
        // as read on each pass; otherwise it could drop the copies as dead writes.
        benchmark::DoNotOptimize(frame.bytes.data());
        benchmark::ClobberMemory();
    }
    // kAvgIterations divides the difference by the iteration count: 1000 allocations over 1000
    // passes report 1.
    state.counters["allocs_per_event"] = benchmark::Counter(
        static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(vs::encoded_size(event) + 4));
}

// Encoding alone, into the preallocated buffer behind the prefix.
void encode_into_frame(benchmark::State& state, const vs::Event& event) {
    FrameBuffer frame;
    for (auto _ : state) {
        // The payload goes straight to its final place, with no vector between. The prefix follows
        // because the size is known only once the encoding is done.
        const std::size_t size = vs::encode_into(event, std::span(frame.bytes).subspan(4));
        const auto prefix = vs::frame_prefix(static_cast<std::uint32_t>(size));
        std::memcpy(frame.bytes.data(), prefix.data(), 4);
        benchmark::DoNotOptimize(frame.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(vs::encoded_size(event) + 4));
}

// The same frame bytes, already encoded, copied into the preallocated buffer.
void copy_frame(benchmark::State& state, const vs::Event& event) {
    FrameBuffer frame;
    // Encoded outside the loop, so that only the prefix and the copy are timed.
    const vs::Bytes payload = vs::encode(event);
    for (auto _ : state) {
        // Lets the payload's address escape, so that together with the clobber below its bytes
        // must be read again on each pass.
        benchmark::DoNotOptimize(payload.data());
        frame.put(payload);
        benchmark::DoNotOptimize(frame.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(payload.size() + 4));
}

void BM_EncodePhraseProgress(benchmark::State& state) {
    encode_and_frame(state, phrase_progress());
}
void BM_EncodeIntoPhraseProgress(benchmark::State& state) {
    encode_into_frame(state, phrase_progress());
}
void BM_CopyPhraseProgress(benchmark::State& state) {
    copy_frame(state, phrase_progress());
}
void BM_EncodeInferenceMetric(benchmark::State& state) {
    encode_and_frame(state, inference_metric());
}
void BM_EncodeIntoInferenceMetric(benchmark::State& state) {
    encode_into_frame(state, inference_metric());
}
void BM_CopyInferenceMetric(benchmark::State& state) {
    copy_frame(state, inference_metric());
}

void BM_DecodeEnsureStage(benchmark::State& state) {
    const vs::Bytes payload = vs::encode(header());
    for (auto _ : state) {
        // The decoded request is destroyed at the end of each pass, so its cleanup is timed too.
        auto request = vs::decode_request(payload);
        benchmark::DoNotOptimize(request);
    }
}

// print_ratios builds these names from "BM_", a form and an event, as in
// BM_EncodeIntoPhraseProgress; a rename here must be matched there.
BENCHMARK(BM_EncodePhraseProgress);
BENCHMARK(BM_EncodeIntoPhraseProgress);
BENCHMARK(BM_CopyPhraseProgress);
BENCHMARK(BM_EncodeInferenceMetric);
BENCHMARK(BM_EncodeIntoInferenceMetric);
BENCHMARK(BM_CopyInferenceMetric);
BENCHMARK(BM_DecodeEnsureStage);

// The encode/copy ratios, after the table.
void print_ratios(const velmora::bench::RunTimesReporter& reporter) {
    for (const char* event : {"PhraseProgress", "InferenceMetric"}) {
        const double copy = reporter.time(std::string("BM_Copy") + event);
        // The copy's time is the divisor, so without a positive one both ratios of this event are
        // left out.
        if (copy <= 0) {
            continue;
        }
        for (const char* form : {"EncodeInto", "Encode"}) {
            const double encode = reporter.time(std::string("BM_") + form + event);
            if (encode > 0) {
                // For example, 30 ns to encode against 20 ns to copy prints 1.50x.
                std::printf("%s %s: %.2fx the copy of the same frame bytes (target: at most 2x)\n",
                            form, event, encode / copy);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    // Must come before print_ratios, which reads the times this run leaves in the reporter.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}

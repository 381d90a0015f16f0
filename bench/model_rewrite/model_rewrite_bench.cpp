// The seed rewrite and the OpenVINO rewrites of a 100 MB model (one large
// initializer beside a few nodes), against copying the same bytes into a
// reserved buffer. Goal: each rewrite within twice the copy.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "quorvantel/onnx/openvino_patch.hpp"
#include "quorvantel/onnx/protobuf.hpp"
#include "quorvantel/onnx/seeded_pitch.hpp"

namespace {

using quorvantel::onnx::append_length_field;

// Returns the field as a string of its own, so nested messages are built from the inside out: a
// length comes before its payload, so the inner message must be finished first. In protobuf's wire
// format field(1, "x") is the bytes 0A 01 78: the tag (1 << 3 | 2), the length and the payload.
std::string field(std::uint32_t number, std::string_view payload) {
    std::string out;
    append_length_field(out, number, payload);
    return out;
}

// The static is filled on the first call and handed out by reference afterwards, so the benchmarks
// share one set of bytes and none may change them.
const std::string& large_model() {
    static const std::string model = [] {
        const std::string weights(100u << 20, '\x11');
        const std::string initializer = field(8, "weights") + field(9, weights);  // raw_data
        const std::string random = field(2, "noise") + field(4, "RandomNormal");
        // The Reshape node lies in a graph inside the If node's attribute, not in the top-level
        // node list, so it is reached only by descending through that attribute.
        const std::string branch =
            field(1, "then_branch") + field(6, field(1, field(1, "x") + field(4, "Reshape")));
        const std::string if_node =
            field(2, "y") + field(3, "/If") + field(4, "If") + field(5, branch);
        const std::string squeeze = field(1, "w") + field(3, "/Squeeze") + field(4, "Squeeze");
        const std::string graph =
            field(1, random) + field(1, if_node) + field(1, squeeze) + field(5, initializer);
        // The two leading bytes are field 1 as a varint of value 7. They are spelled out because
        // field() writes only length-prefixed payloads.
        return std::string("\x08\x07", 2) + field(7, graph);
    }();
    return model;
}

void BM_CopyIntoReservedBuffer(benchmark::State& state) {
    const std::string& model = large_model();
    for (auto _ : state) {
        std::string out;
        // Reserving first keeps the append from reallocating, so an iteration costs one allocation
        // and one pass over the bytes.
        out.reserve(model.size() + 32);
        out.append(model);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large_model().size()));
}

void BM_SeedRewrite(benchmark::State& state) {
    for (auto _ : state) {
        auto out = quorvantel::onnx::seed_pitch_model(large_model(), 7);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large_model().size()));
}

// The file argument is bound by BENCHMARK_CAPTURE at registration, so one body serves both names
// over the same model.
void BM_OpenvinoRewrite(benchmark::State& state, const char* file) {
    for (auto _ : state) {
        auto out = quorvantel::onnx::specialize_openvino_bytes(large_model(), file);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large_model().size()));
}

}  // namespace

BENCHMARK(BM_CopyIntoReservedBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeedRewrite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenvinoRewrite, batch_one, "p.bin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenvinoRewrite, vocoder_axes, "v.bin")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// The engine client's stdout reader: 100,000 PhraseProgress frames and one
// 8 MiB ArtifactDescription written into a pipe, read by the reader thread
// and drained from its channel, against decoding the same payloads from
// memory with the shared decoder, and against only moving the same bytes
// through a pipe. Target: the reader within 1.5 times the in-memory decode.
// Times are the whole process's CPU time (every thread), as the machine
// may be busy with other work.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "velmora/base/unique_fd.hpp"
#include "velmora/engine/output_reader.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/constants.hpp"
#include "velmora/studio/fd_io.hpp"

namespace {

namespace vs = velmora::studio;
namespace engine = velmora::engine;

constexpr int kProgressFrames = 100000;

vs::Event event_of(vs::EventKind kind) {
    return vs::Event{std::string(vs::protocol_tag), "request-42", "job-42", 17, std::move(kind)};
}

struct Stream {
    std::vector<vs::Bytes> payloads;
    std::vector<std::uint8_t> bytes;  // the payloads framed, back to back
};

const Stream& stream() {
    static const Stream built = [] {
        Stream s;
        const vs::Bytes progress = vs::encode(event_of(
            vs::EventKind::PhraseProgress{"voice-1", vs::Stage::Mel, 12, 40, 4800, 5210, 19000}));
        s.payloads.assign(kProgressFrames, progress);
        s.payloads.push_back(vs::encode(event_of(
            vs::EventKind::ArtifactDescription{"a", "voice-1", vs::Stage::Mel, "ron",
                                               std::string(std::size_t{8} * 1024 * 1024, 'x')})));
        for (const vs::Bytes& payload : s.payloads) {
            const auto prefix = vs::frame_prefix(static_cast<std::uint32_t>(payload.size()));
            s.bytes.insert(s.bytes.end(), prefix.begin(), prefix.end());
            s.bytes.insert(s.bytes.end(), payload.begin(), payload.end());
        }
        return s;
    }();
    return built;
}

void write_everything(int fd, const Stream& s) {
    std::size_t done = 0;
    while (done < s.bytes.size()) {
        const ssize_t put = ::write(fd, s.bytes.data() + done, s.bytes.size() - done);
        if (put <= 0) {
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

void BM_DecodeFromMemory(benchmark::State& state) {
    const Stream& s = stream();
    for (auto _ : state) {
        std::size_t events = 0;
        for (const vs::Bytes& payload : s.payloads) {
            auto event = vs::decode_event(payload);
            benchmark::DoNotOptimize(event);
            events += event.has_value() ? 1 : 0;
        }
        if (events != s.payloads.size()) {
            state.SkipWithError("an event did not decode");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_DecodeFromMemory)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The floor under the reader: the same bytes through a pipe, read in
// 8192-byte pieces and thrown away.
void BM_PipeCopyOnly(benchmark::State& state) {
    const Stream& s = stream();
    for (auto _ : state) {
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
            state.SkipWithError("pipe2 failed");
            return;
        }
        velmora::base::UniqueFd read_end(ends[0]);
        velmora::base::UniqueFd write_end(ends[1]);
        std::thread writer([fd = std::move(write_end), &s] { write_everything(fd.get(), s); });
        std::array<std::uint8_t, 8192> buffer{};
        std::size_t total = 0;
        for (;;) {
            const ssize_t got = ::read(read_end.get(), buffer.data(), buffer.size());
            if (got <= 0) {
                break;
            }
            total += static_cast<std::size_t>(got);
        }
        writer.join();
        if (total != s.bytes.size()) {
            state.SkipWithError("the pipe lost bytes");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_PipeCopyOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_StdoutReader(benchmark::State& state) {
    vs::ignore_sigpipe();
    const Stream& s = stream();
    for (auto _ : state) {
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
            state.SkipWithError("pipe2 failed");
            return;
        }
        velmora::base::UniqueFd write_end(ends[1]);
        std::thread writer([fd = std::move(write_end), &s] { write_everything(fd.get(), s); });
        auto messages = engine::read_stdout(velmora::base::UniqueFd(ends[0]));
        std::size_t events = 0;
        while (auto message = messages.recv()) {
            events += std::holds_alternative<engine::output_message::Event>(*message) ? 1 : 0;
        }
        writer.join();
        if (events != s.payloads.size()) {
            state.SkipWithError("the reader lost events");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_StdoutReader)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

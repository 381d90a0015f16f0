// The engine client's stdout reader: 100,000 PhraseProgress frames and one
// 8 MiB ArtifactDescription written into a pipe, read by the reader thread
// and drained from its channel, against decoding the same payloads from
// memory with the shared decoder. Target: the reader within 1.5 times the
// in-memory decode. Times are the whole process's CPU time (every thread),
// as the machine may be busy with other work.
//
// The reader cannot cost less than moving the same bytes through a pipe and
// decoding them: the pipe row does the first with the reader's own pipe and
// read sizes, and the ratios after the table set the reader against that
// floor. The writing thread stands in for the engine child, which in the
// editor is another process: each pipe row counts its processor time
// ("writer_ms"), so that the reading side's share can be told apart.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "velmora/base/channel.hpp"
#include "velmora/base/unique_fd.hpp"
#include "velmora/bench/run_times_reporter.hpp"
#include "velmora/engine/output_reader.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/constants.hpp"
#include "velmora/studio/fd_io.hpp"

namespace {

namespace vs = velmora::studio;
namespace engine = velmora::engine;

constexpr int kProgressFrames = 100000;
// The pipe and read sizes the reader uses.
constexpr std::size_t kPipeBytes = std::size_t{1024} * 1024;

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

double thread_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The engine child's part: every byte written into the pipe, then the
// writing end closed. Adds the thread's processor time to `cpu_ms`.
std::thread start_writer(velmora::base::UniqueFd fd, const Stream& s, double& cpu_ms) {
    return std::thread([fd = std::move(fd), &s, &cpu_ms]() mutable {
        const double start = thread_cpu_ms();
        std::size_t done = 0;
        while (done < s.bytes.size()) {
            const ssize_t put = ::write(fd.get(), s.bytes.data() + done, s.bytes.size() - done);
            if (put <= 0) {
                break;
            }
            done += static_cast<std::size_t>(put);
        }
        fd.reset();
        cpu_ms += thread_cpu_ms() - start;
    });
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

// The second part of the floor: the same payloads decoded from memory on a
// thread of their own, into batches of 2048 handed over through the same
// kind of channel to this thread, which takes them one by one as the
// application does.
void BM_DecodeHandedOver(benchmark::State& state) {
    const Stream& s = stream();
    for (auto _ : state) {
        auto [sender, receiver] = velmora::base::unbounded_channel<engine::OutputMessage>();
        std::thread decoder([sender = std::move(sender), &s] {
            std::vector<engine::OutputMessage> batch;
            for (const vs::Bytes& payload : s.payloads) {
                auto& slot = std::get<engine::output_message::Event>(
                    batch.emplace_back(std::in_place_type<engine::output_message::Event>));
                if (!vs::decode_event_into(payload, slot.event)) {
                    batch.pop_back();
                }
                if (batch.size() == 2048) {
                    (void)sender.send_all(batch);
                }
            }
            (void)sender.send_all(batch);
        });
        std::size_t events = 0;
        while (auto message = receiver.recv()) {
            events += std::holds_alternative<engine::output_message::Event>(*message) ? 1 : 0;
        }
        decoder.join();
        if (events != s.payloads.size()) {
            state.SkipWithError("an event was lost");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_DecodeHandedOver)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The floor under the reader: the same bytes through a pipe of the reader's
// size, read as the reader reads them (up to 1 MiB at once) and thrown away.
void BM_PipeCopyOnly(benchmark::State& state) {
    const Stream& s = stream();
    std::vector<std::uint8_t> buffer(kPipeBytes);
    double writer_ms = 0;
    for (auto _ : state) {
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
            state.SkipWithError("pipe2 failed");
            return;
        }
        velmora::base::UniqueFd read_end(ends[0]);
        (void)::fcntl(read_end.get(), F_SETPIPE_SZ, static_cast<int>(kPipeBytes));
        std::thread writer = start_writer(velmora::base::UniqueFd(ends[1]), s, writer_ms);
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
    state.counters["writer_ms"] = benchmark::Counter(writer_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PipeCopyOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_StdoutReader(benchmark::State& state) {
    vs::ignore_sigpipe();
    const Stream& s = stream();
    double writer_ms = 0;
    for (auto _ : state) {
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
            state.SkipWithError("pipe2 failed");
            return;
        }
        std::thread writer = start_writer(velmora::base::UniqueFd(ends[1]), s, writer_ms);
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
    state.counters["writer_ms"] = benchmark::Counter(writer_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StdoutReader)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// After the table, the goal as a ratio of CPU times (from the medians when
// repeated), then the floor beside it: the pipe plus the decode, and the pipe
// plus the decode handed over to another thread; last, the same with the
// writing thread's share (the engine child's) taken off.
void print_ratios(const velmora::bench::RunTimesReporter& reporter) {
    const double decode = reporter.cpu_time("BM_DecodeFromMemory");
    const double handed = reporter.cpu_time("BM_DecodeHandedOver");
    const double pipe = reporter.cpu_time("BM_PipeCopyOnly");
    const double reader = reporter.cpu_time("BM_StdoutReader");
    if (decode <= 0 || reader <= 0) {
        return;
    }
    std::printf("stdout reader: %.2fx the in-memory decode (target: at most 1.5x)\n",
                reader / decode);
    if (pipe <= 0 || handed <= 0) {
        return;
    }
    const double pipe_writer = reporter.counter("BM_PipeCopyOnly", "writer_ms");
    const double reader_writer = reporter.counter("BM_StdoutReader", "writer_ms");
    std::printf(
        "floor: the pipe %.1f ms (its writer %.1f ms) + the decode %.1f ms = %.2fx the decode; "
        "the pipe + the decode handed over to another thread (%.1f ms) = %.2fx\n",
        pipe, pipe_writer, decode, (pipe + decode) / decode, handed, (pipe + handed) / decode);
    std::printf(
        "the reader %.1f ms (its writer %.1f ms): %.2fx the first floor, %.2fx the second\n",
        reader, reader_writer, reader / (pipe + decode), reader / (pipe + handed));
    const double reading = reader - reader_writer;
    const double pipe_reading = pipe - pipe_writer;
    std::printf(
        "reading side alone (the writer's share taken off): the reader %.2fx the decode; floors "
        "%.2fx and %.2fx; the reader %.2fx the second floor\n",
        reading / decode, (pipe_reading + decode) / decode, (pipe_reading + handed) / decode,
        reading / (pipe_reading + handed));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}

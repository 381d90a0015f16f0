// The MIDI import of a generated file: 20,000 notes over 16 channels, one
// track per channel, each note sung with a Lyric event at its start, at
// 480 ppq, against the reference in the same run: the reader's own decode
// of the same bytes. Target: at most 8 times the reference. The two are
// measured in alternation, in short repetitions in random order, and the
// ratio of their medians is printed after the table, so that both see the
// same load on a busy machine.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "velmora/bench/run_times_reporter.hpp"
#include "velmora/im_export/midi/import.hpp"
#include "velmora/im_export/midi/smf.hpp"

namespace {

namespace midi = velmora::im_export::midi;

constexpr std::uint32_t kChannels = 16;
constexpr std::uint32_t kPerChannel = 1250;

void put_quantity(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) {
        out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    }
    out.push_back(groups[0]);
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Format 1: a tempo track, then per channel notes of an eighth to a half
// (varied by key), with eighth rests now and then, each with its syllable.
std::vector<std::uint8_t> make_file() {
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd',           0,    0,   0, 6,
                                      0,   1,   0,   kChannels + 1, 0x01, 0xE0};
    const auto add_track = [&](const std::vector<std::uint8_t>& body) {
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        put_be32(file, static_cast<std::uint32_t>(body.size()));
        file.insert(file.end(), body.begin(), body.end());
    };
    add_track(
        {0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x58, 4, 4, 2, 24, 8, 0, 0xFF, 0x2F, 0});
    for (std::uint32_t channel = 0; channel < kChannels; ++channel) {
        std::vector<std::uint8_t> body;
        for (std::uint32_t i = 0; i < kPerChannel; ++i) {
            const auto key = static_cast<std::uint8_t>(48 + (i * 7 + channel) % 24);
            const std::uint32_t length = 240u * (1 + (i + channel) % 4);
            const std::uint32_t rest = i % 5 == 0 ? 240 : 0;
            const std::string syllable = "la" + std::to_string(i % 10);
            put_quantity(body, rest);
            body.insert(body.end(), {0xFF, 0x05, static_cast<std::uint8_t>(syllable.size())});
            body.insert(body.end(), syllable.begin(), syllable.end());
            body.insert(body.end(), {0, static_cast<std::uint8_t>(0x90 | channel), key, 100});
            put_quantity(body, length);
            body.insert(body.end(), {static_cast<std::uint8_t>(0x80 | channel), key, 0});
        }
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        add_track(body);
    }
    return file;
}

void BM_ImportMidi(benchmark::State& state) {
    const std::vector<std::uint8_t> file = make_file();
    for (auto _ : state) {
        auto document = midi::import_midi_with_auto_slur(file, false);
        if (!document || document->notes.size() != std::size_t{kChannels} * kPerChannel) {
            std::abort();
        }
        benchmark::DoNotOptimize(document->notes.data());
    }
}
constexpr int kRepetitions = 31;
constexpr double kRepetitionSeconds = 0.05;

BENCHMARK(BM_ImportMidi)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(kRepetitionSeconds)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_ReferenceReadSmf(benchmark::State& state) {
    const std::vector<std::uint8_t> file = make_file();
    for (auto _ : state) {
        auto read = midi::read_smf(file);
        if (!read) {
            std::abort();
        }
        benchmark::DoNotOptimize(read->tracks.data());
    }
}
BENCHMARK(BM_ReferenceReadSmf)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(kRepetitionSeconds)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double import = reporter.time("BM_ImportMidi");
    const double reference = reporter.time("BM_ReferenceReadSmf");
    if (import > 0 && reference > 0) {
        std::printf("import_midi: %.2fx read_smf (target: at most 8x)\n", import / reference);
    }
    benchmark::Shutdown();
    return 0;
}

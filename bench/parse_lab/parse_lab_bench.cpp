// Parsing a 20,000-line full-context label text against the least any reader
// must do with it: splitting it at line feeds and copying each line's context
// into a list of strings. The parser should stay within 3 times that
// reference; BM_ParseLabOverhead reports the ratio as the counter "ratio".

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/score/score.hpp"

namespace {

constexpr int kLines = 20000;

// Lines shaped like a song's labels: Sinsy-length contexts, the five-phone
// window, an E field with a note, a few silences and shared onsets.
std::string label_text() {
    static constexpr const char* kPhones[] = {"k", "a", "s",   "i", "t", "o",
                                              "n", "e", "pau", "m", "u", "br"};
    static constexpr const char* kNotes[] = {"C4", "D4", "E4", "F#4", "G4", "Bb4", "xx"};
    std::string text;
    std::int64_t t = 0;
    for (int i = 0; i < kLines; ++i) {
        const char* p = kPhones[i % 12];
        const char* note = kNotes[(i / 3) % 7];
        // Sharps are not found in label text, so the sharp lines carry a flat.
        if (std::string_view(note) == "F#4") {
            note = "Gb4";
        }
        // Every fifth label shares the start of the one before it.
        const std::int64_t start = t;
        const std::int64_t end = start + 400000;
        text += std::to_string(start) + ' ' + std::to_string(end) + ' ';
        text += std::string("xx^") + kPhones[(i + 11) % 12] + '-' + p + '+' +
                kPhones[(i + 1) % 12] + "=xx@1_2/A:3_1_4/B:4_2_xx/C:2_1_3/D:xx_xx/E:" + note +
                "]xx!0_xx-xx_xx/F:xx_xx#xx_xx-xx_xx/G:2_3%xx_xx_xx/H:1_3/I:xx_xx/J:4_12";
        text += '\n';
        if (i % 5 != 0) {
            t = end;
        }
    }
    return text;
}

void split_and_copy(std::string_view text, std::vector<std::string>& contexts) {
    contexts.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(pos, end - pos);
        const std::size_t first = line.find(' ');
        const std::size_t second = line.find(' ', first + 1);
        contexts.emplace_back(line.substr(second + 1));
        pos = end + 1;
    }
}

void BM_SplitAndCopy(benchmark::State& state) {
    const std::string text = label_text();
    std::vector<std::string> contexts;
    for (auto _ : state) {
        split_and_copy(text, contexts);
        benchmark::DoNotOptimize(contexts.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_ParseLab(benchmark::State& state) {
    const std::string text = label_text();
    for (auto _ : state) {
        auto score = quorvantel::score::Score::parse_lab_from(text, "input");
        if (!score) {
            state.SkipWithError(score.error().display().c_str());
            break;
        }
        benchmark::DoNotOptimize(score->labels.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

// Both over the same text, alternately; "ratio" is the parser's time over the
// reference's.
void BM_ParseLabOverhead(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string text = label_text();
    std::vector<std::string> contexts;
    Clock::duration reference{};
    Clock::duration parse{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        split_and_copy(text, contexts);
        benchmark::DoNotOptimize(contexts.data());
        const auto t1 = Clock::now();
        auto score = quorvantel::score::Score::parse_lab_from(text, "input");
        benchmark::DoNotOptimize(score);
        const auto t2 = Clock::now();
        if (!score) {
            state.SkipWithError(score.error().display().c_str());
            break;
        }
        reference += t1 - t0;
        parse += t2 - t1;
    }
    state.counters["ratio"] = static_cast<double>(parse.count()) /
                              static_cast<double>(reference.count() > 0 ? reference.count() : 1);
}

BENCHMARK(BM_SplitAndCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLabOverhead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

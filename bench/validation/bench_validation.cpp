// EngineScore::validate_against on scores of 1 000 and 10 000 rows (118
// short label texts each) with their matching plans, and the label line of
// every row. The time per row should stay flat from 1 000 to 10 000 rows:
// every lookup goes through a hash set or map. BM_ContextReads is the label
// line's reference: it only reads the length and first byte of every context
// value of every row, which any label line must read, so its growth from
// 1 000 to 10 000 rows is what the rows' memory alone costs. BM_RowReads is
// the same for validate_against: it reads the first byte of every text the
// validation compares or looks up, in every row and planned phone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "velmora/language/plan.hpp"
#include "velmora/language/score.hpp"

namespace {

using namespace velmora::language;

ModuleProvenance provenance() {
    return {std::string(kLanguageProtocol), "vi-basic", "1.2.0", "b3:5f1c0e7a", "vi", {"vi", "en"}};
}

struct Pair {
    PhonePlan plan;
    EngineScore score;
};

// Every third phone is sung in two rows; every eighth phone belongs to a gap.
Pair make_pair(std::size_t rows) {
    Pair out;
    out.plan = {
        std::string(kLanguageProtocol), std::string(kTrackSchema), "voice-1", {}, {}, provenance()};
    out.score = {std::string(kEngineScoreKind),
                 std::string(kLanguageProtocol),
                 "voice-1",
                 {},
                 {},
                 provenance()};
    std::int64_t t = 0;
    for (std::size_t p = 0; out.score.rows.size() < rows; ++p) {
        PlannedPhone phone;
        phone.id = "p" + std::to_string(p);
        const bool gap = p % 8 == 7;
        phone.owner_kind = gap ? PhoneOwnerKind::Gap : PhoneOwnerKind::Note;
        phone.owner_id = (gap ? "g" : "n") + std::to_string(p / 4);
        if (!gap) {
            phone.source_note_ids = {phone.owner_id};
        }
        phone.phone = std::string(kEnginePhonemes[p % kEnginePhonemes.size()]);
        phone.weight = 1.0;
        phone.start_100ns = t;
        const std::size_t segments = p % 3 == 0 ? 2 : 1;
        for (std::size_t s = 0; s < segments && out.score.rows.size() < rows; ++s) {
            EngineRow row;
            row.row_id = "r" + std::to_string(out.score.rows.size());
            row.source_phone_id = phone.id;
            row.segment_index = static_cast<std::uint32_t>(s);
            row.start_100ns = t;
            row.end_100ns = t += 250000;
            row.phoneme = phone.phone;
            (gap ? row.gap_id : row.note_id) = phone.owner_id;
            std::vector<std::string>* groups[] = {&row.contexts.p, &row.contexts.a, &row.contexts.b,
                                                  &row.contexts.c, &row.contexts.d, &row.contexts.e,
                                                  &row.contexts.f, &row.contexts.g, &row.contexts.h,
                                                  &row.contexts.i, &row.contexts.j};
            for (std::size_t g = 0; g < std::size(groups); ++g) {
                for (std::size_t k = 0; k < kContextGroupSizes[g]; ++k) {
                    groups[g]->push_back((k + p) % 3 ? std::to_string((k * 7 + p) % 100) : "xx");
                }
            }
            out.score.rows.push_back(std::move(row));
        }
        phone.end_100ns = t;
        out.plan.phones.push_back(std::move(phone));
    }
    return out;
}

const Pair& pair_of(std::size_t rows) {
    static std::map<std::size_t, Pair> cache;
    auto it = cache.find(rows);
    if (it == cache.end()) {
        it = cache.emplace(rows, make_pair(rows)).first;
        if (!it->second.score.validate_against(it->second.plan)) {
            std::abort();  // the benchmark must time the whole, passing walk
        }
    }
    return it->second;
}

void set_per_row(benchmark::State& state, std::size_t rows) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
    // Seconds per row, shown with its prefix ("1.1u" is 1.1 us).
    state.counters["per_row"] = benchmark::Counter(
        static_cast<double>(rows),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ValidateAgainst(benchmark::State& state) {
    const std::size_t rows = static_cast<std::size_t>(state.range(0));
    const Pair& pair = pair_of(rows);
    for (auto _ : state) {
        ValidationResult r = pair.score.validate_against(pair.plan);
        benchmark::DoNotOptimize(r);
    }
    set_per_row(state, rows);
}

void BM_LabelLines(benchmark::State& state) {
    const std::size_t rows = static_cast<std::size_t>(state.range(0));
    const Pair& pair = pair_of(rows);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const EngineRow& row : pair.score.rows) {
            bytes += row.contexts.serialize().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    set_per_row(state, rows);
}

std::size_t first_byte(const std::string& text) {
    return static_cast<unsigned char>(text[0]);
}

void BM_RowReads(benchmark::State& state) {
    const std::size_t rows = static_cast<std::size_t>(state.range(0));
    const Pair& pair = pair_of(rows);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const EngineRow& row : pair.score.rows) {
            bytes += first_byte(row.row_id) + first_byte(row.source_phone_id) +
                     first_byte(row.phoneme) + row.contexts.e.size() +
                     first_byte(row.note_id ? *row.note_id : *row.gap_id);
        }
        for (const PlannedPhone& phone : pair.plan.phones) {
            bytes += first_byte(phone.id) + first_byte(phone.phone) + first_byte(phone.owner_id);
        }
        benchmark::DoNotOptimize(bytes);
    }
    set_per_row(state, rows);
}

void BM_ContextReads(benchmark::State& state) {
    const std::size_t rows = static_cast<std::size_t>(state.range(0));
    const Pair& pair = pair_of(rows);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const EngineRow& row : pair.score.rows) {
            for (const std::vector<std::string>* group :
                 {&row.contexts.p, &row.contexts.a, &row.contexts.b, &row.contexts.c,
                  &row.contexts.d, &row.contexts.e, &row.contexts.f, &row.contexts.g,
                  &row.contexts.h, &row.contexts.i, &row.contexts.j}) {
                for (const std::string& value : *group) {
                    bytes += value.size() + static_cast<unsigned char>(value[0]);
                }
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    set_per_row(state, rows);
}

}  // namespace

BENCHMARK(BM_ValidateAgainst)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowReads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelLines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContextReads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

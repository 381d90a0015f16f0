// RON reading and writing of a track-definition-sized document: 5000 engine
// rows, each with a few scalar fields and 118 short context strings (several
// MB of text), in the stored (indented) and the compact layout. The same
// document as nlohmann::json is the yardstick: reading a layout should take
// no longer than nlohmann::json::parse of the equivalent JSON text, and
// writing no longer than nlohmann::json::dump of the equivalent value built
// beforehand. The *VsJson benchmarks run both in one loop and report the
// RON time over the nlohmann time as the counter "ratio" (1 or below meets
// the goal).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "velmora/ron/reader.hpp"
#include "velmora/ron/writer.hpp"

namespace {

namespace ron = velmora::ron;

// One generated Document is turned once into stored RON, compact RON, a nlohmann value and JSON
// text, all held in a const Fixture that the benchmarks share. write_ron and read_ron are two
// halves of one format and must agree on struct and field names. The single-format benchmarks
// report time and throughput, while the VsJson ones pass a RON step and a JSON step to ratio(). A
// RON read or write that fails ends the process, so a failure cannot pass as a fast result.
constexpr std::size_t kRows = 5000;
// With 5000 rows this makes 590,000 context strings, which far outnumber the scalar fields and
// dominate the work.
constexpr std::size_t kContexts = 118;

struct Row {
    std::string row_id;
    std::string source_phone_id;
    std::string phoneme;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::vector<std::string> contexts;
};

struct Document {
    std::string track_id;
    std::vector<Row> rows;
};

// Every value comes from the row index or from a generator with a fixed seed, so each run of the
// program measures the same text.
Document make_document() {
    static const char* const kPhonemes[] = {"a", "b", "ch", "pau", "ng", "o", "sil", "t"};
    Document d;
    d.track_id = "voice-1";
    d.rows.resize(kRows);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < kRows; ++i) {
        Row& r = d.rows[i];
        r.row_id = "row-" + std::to_string(i);
        // Integer division makes neighbouring rows share a phone: rows 0 and 1 both get phone-0,
        // rows 2 and 3 get phone-1.
        r.source_phone_id = "phone-" + std::to_string(i / 2);
        r.phoneme = kPhonemes[i % 8];
        r.start = static_cast<std::int64_t>(i) * 500000;
        r.end = r.start + 500000;
        r.contexts.reserve(kContexts);
        for (std::size_t k = 0; k < kContexts; ++k) {
            // Unsigned arithmetic wraps modulo 2^32. Modulo 4 the multiplier and the increment are
            // both 1, so x % 4 goes up by one each step and the four kinds of string take turns.
            // From the seed the first x is 3554416254, which is 2 modulo 4.
            x = x * 1103515245u + 12345u;
            switch (x % 4) {
                case 0:
                    r.contexts.emplace_back("xx");
                    break;
                case 1:
                    r.contexts.push_back(std::to_string(x % 100));
                    break;
                case 2:
                    // The low bits are already tied to this case, so the index is taken from
                    // higher ones. For the first x, (3554416254 >> 8) % 8 is 6, which makes the
                    // first context of row 0 "sil".
                    r.contexts.push_back(kPhonemes[(x >> 8) % 8]);
                    break;
                default:
                    // The position k is part of the string; the second context of row 0 is "C7_1".
                    r.contexts.push_back("C" + std::to_string(x % 8) + "_" + std::to_string(k));
                    break;
            }
        }
    }
    return d;
}

// Calls must nest: every begin_struct or begin_list is closed by its own end call before the
// enclosing one is closed, and finish() comes last to hand over the text or an error.
std::string write_ron(const Document& d, const ron::WriterConfig& config) {
    ron::Writer w(config);
    w.begin_struct("EngineScore");
    w.field("trackId", d.track_id);
    // The rows are written piece by piece, so only the key is given here and the list that follows
    // becomes its value.
    w.key("rows");
    w.begin_list();
    for (const Row& r : d.rows) {
        w.begin_struct("EngineRow");
        w.field("rowId", r.row_id);
        w.field("sourcePhoneId", r.source_phone_id);
        w.field("phoneme", r.phoneme);
        w.field("start100ns", r.start);
        w.field("end100ns", r.end);
        w.field("contexts", r.contexts);
        w.end_struct();
    }
    w.end_list();
    w.end_struct();
    auto text = w.finish();
    if (!text) {
        std::fprintf(stderr, "write failed: %s\n", text.error().to_string().c_str());
        std::exit(1);
    }
    // Moving the string out of the result avoids copying several MB, which would otherwise count
    // towards the write times.
    return std::move(*text);
}

// The callback receives the position of a field in kFields, so the switch cases must keep the
// order of that table: start100ns is entry 3 and goes to row.start. Reordering one without the
// other would store values in the wrong members.
ron::Status read_row(ron::Reader& r, Row& row) {
    static constexpr ron::Field kFields[] = {
        {"rowId", true},      {"sourcePhoneId", true}, {"phoneme", true},
        {"start100ns", true}, {"end100ns", true},      {"contexts", true},
    };
    return r.read_struct("EngineRow", kFields, [&](std::size_t i) -> ron::Status {
        switch (i) {
            case 0:
                return r.read(row.row_id);
            case 1:
                return r.read(row.source_phone_id);
            case 2:
                return r.read(row.phoneme);
            case 3:
                return r.read(row.start);
            case 4:
                return r.read(row.end);
            // Index 5, contexts, lands here; a field added to the table needs its own case.
            default:
                return r.read(row.contexts);
        }
    });
}

// As in read_row, the index follows kFields: 0 is trackId and anything else is handled as rows.
Document read_ron(const std::string& text) {
    Document d;
    static constexpr ron::Field kFields[] = {{"trackId", true}, {"rows", true}};
    const ron::Status s = ron::read_document(text, [&](ron::Reader& r) {
        return r.read_struct("EngineScore", kFields, [&](std::size_t i) -> ron::Status {
            if (i == 0)
                return r.read(d.track_id);
            d.rows.clear();
            return r.read_list([&]() -> ron::Status {
                // The row is added first and then filled in place, so no finished row has to be
                // moved in. The reference from back() is used up before the next emplace_back can
                // reallocate the vector.
                d.rows.emplace_back();
                return read_row(r, d.rows.back());
            });
        });
    });
    if (!s) {
        std::fprintf(stderr, "read failed: %s\n", s.error().to_string().c_str());
        std::exit(1);
    }
    return d;
}

nlohmann::json to_nlohmann(const Document& d) {
    // Starting from an explicit array keeps an empty document's rows as [] instead of null.
    nlohmann::json rows = nlohmann::json::array();
    for (const Row& r : d.rows) {
        // Each inner pair begins with a string, which makes nlohmann build an object from the list
        // and not an array of arrays.
        rows.push_back({{"rowId", r.row_id},
                        {"sourcePhoneId", r.source_phone_id},
                        {"phoneme", r.phoneme},
                        {"start100ns", r.start},
                        {"end100ns", r.end},
                        {"contexts", r.contexts}});
    }
    return {{"trackId", d.track_id}, {"rows", std::move(rows)}};
}

// Members are initialised in declaration order, and the later ones read the earlier ones: document
// must stay first, and json must stay ahead of json_text.
struct Fixture {
    Document document = make_document();
    std::string stored = write_ron(document, ron::WriterConfig::stored());
    std::string compact = write_ron(document, ron::WriterConfig::compact());
    nlohmann::json json = to_nlohmann(document);
    std::string json_text = json.dump();
};

// The first benchmark to call this pays for building the fixture, before its timed loop starts.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_RonWriteStored(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(write_ron(f.document, ron::WriterConfig::stored()));
    // Bytes are counted in this layout's own text, indentation included, so compare times, not
    // bytes per second, across formats.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.stored.size()));
}

void BM_RonWriteCompact(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(write_ron(f.document, ron::WriterConfig::compact()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.compact.size()));
}

void BM_JsonDump(benchmark::State& state) {
    const Fixture& f = fixture();
    // dump() without an argument writes no indentation, so the stored RON layout is also measured
    // against compact JSON.
    for (auto _ : state)
        benchmark::DoNotOptimize(f.json.dump());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.json_text.size()));
}

void BM_RonReadStored(benchmark::State& state) {
    const Fixture& f = fixture();
    // The parsed document is a temporary, so freeing it is part of the measured time, as it is for
    // the JSON value in BM_JsonParse.
    for (auto _ : state)
        benchmark::DoNotOptimize(read_ron(f.stored));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.stored.size()));
}

void BM_RonReadCompact(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(read_ron(f.compact));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.compact.size()));
}

void BM_JsonParse(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(f.json_text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.json_text.size()));
}

// Times `ron` and `json` alternately and reports their ratio.
template <class Ron, class Json>
void ratio(benchmark::State& state, Ron&& ron_step, Json&& json_step) {
    using Clock = std::chrono::steady_clock;
    // The braces matter: without them the durations would start with indeterminate values.
    Clock::duration ron_time{};
    Clock::duration json_time{};
    // Taking turns within one loop spreads a change in machine load over both sides, where two
    // separate runs could each meet different conditions.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ron_step();
        // t1 both ends the RON step and starts the JSON step, so one clock read serves the two.
        const auto t1 = Clock::now();
        json_step();
        const auto t2 = Clock::now();
        ron_time += t1 - t0;
        json_time += t2 - t1;
    }
    // The totals are divided, not the single rounds. Converting to double first keeps the
    // fraction: 30 ms over 40 ms gives 0.75, where integer durations would give 0.
    state.counters["ratio"] =
        std::chrono::duration<double>(ron_time) / std::chrono::duration<double>(json_time);
}

void BM_ReadStoredVsJson(benchmark::State& state) {
    const Fixture& f = fixture();
    ratio(
        state, [&] { benchmark::DoNotOptimize(read_ron(f.stored)); },
        [&] { benchmark::DoNotOptimize(nlohmann::json::parse(f.json_text)); });
}

void BM_ReadCompactVsJson(benchmark::State& state) {
    const Fixture& f = fixture();
    ratio(
        state, [&] { benchmark::DoNotOptimize(read_ron(f.compact)); },
        [&] { benchmark::DoNotOptimize(nlohmann::json::parse(f.json_text)); });
}

void BM_WriteStoredVsJson(benchmark::State& state) {
    const Fixture& f = fixture();
    ratio(
        state,
        [&] { benchmark::DoNotOptimize(write_ron(f.document, ron::WriterConfig::stored())); },
        [&] { benchmark::DoNotOptimize(f.json.dump()); });
}

void BM_WriteCompactVsJson(benchmark::State& state) {
    const Fixture& f = fixture();
    ratio(
        state,
        [&] { benchmark::DoNotOptimize(write_ron(f.document, ron::WriterConfig::compact())); },
        [&] { benchmark::DoNotOptimize(f.json.dump()); });
}

}  // namespace

BENCHMARK(BM_RonWriteStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RonWriteCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RonReadStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RonReadCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);
// The time printed for this and the other VsJson benchmarks covers a RON step plus a JSON step;
// the ratio counter is the figure to read.
BENCHMARK(BM_ReadStoredVsJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCompactVsJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStoredVsJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactVsJson)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

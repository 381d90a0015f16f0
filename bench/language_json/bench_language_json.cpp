// Compact JSON of a 5000-row engine score (118 label texts per row) and of a
// 5000-phone plan, written straight from the records, against
// nlohmann::json's dump of an equivalent document built beforehand.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "velmora/language/json_form.hpp"

namespace {

using namespace velmora::language;
using Json = nlohmann::ordered_json;

// Two fixed records, a score and a plan, are each built once, and a matching nlohmann document is
// derived from each. The benchmarks of the direct writers first check that both routes give
// identical text, then time to_compact_json on the record. Their counterparts time only dump() on
// the ready-made tree. The builders depend on each other through function-local statics, so
// score_json() and plan_json() create their record on demand and call order does not matter.
constexpr std::size_t count = 5000;

ModuleProvenance provenance() {
    return {"velmora.language/v2", "vi-basic", "1.2.0", "b3:5f1c0e7a", "vi", {"vi", "en"}};
}

// ordered_json keeps keys in insertion order, so the order here must be the one the record writer
// uses; otherwise the text comparison fails.
Json provenance_json(const ModuleProvenance& p) {
    return Json{{"protocol", p.protocol},
                {"moduleId", p.module_id},
                {"moduleVersion", p.module_version},
                {"bundleHash", p.bundle_hash},
                {"selectedLanguage", p.selected_language},
                {"route", p.route}};
}

const EngineScore& score() {
    static const EngineScore s = [] {
        EngineScore out{"vudazide_sinsy_v1", "velmora.language/v2", "voice-1", {}, {},
                        provenance()};
        // Texts per context group, in the order of the groups array below; they add up to 118 per
        // row.
        const std::size_t sizes[] = {16, 5, 5, 5, 9, 60, 9, 2, 2, 2, 3};
        for (std::size_t r = 0; r < count; ++r) {
            EngineRow row;
            row.row_id = "r" + std::to_string(r);
            row.source_phone_id = "p" + std::to_string(r);
            // Rows follow each other without gaps, each 500,000 units long: row 3 runs from
            // 1,500,000 to 2,000,000.
            row.start_100ns = static_cast<std::int64_t>(r) * 500000;
            row.end_100ns = row.start_100ns + 500000;
            row.phoneme = r % 2 ? "a" : "k";
            // Two rows share a note, the even one with "k" and the odd one with "a": rows 4 and 5
            // both belong to "n2".
            row.note_id = "n" + std::to_string(r / 2);
            row.score_start_tick = static_cast<std::uint32_t>(r * 120);
            row.score_end_tick = row.score_start_tick + 120;
            row.midi = static_cast<std::uint8_t>(60 + r % 12);
            // The pointers refer to this iteration's row and are used only before it is moved into
            // out.rows. Their order must stay in step with sizes.
            std::vector<std::string>* groups[] = {&row.contexts.p, &row.contexts.a, &row.contexts.b,
                                                  &row.contexts.c, &row.contexts.d, &row.contexts.e,
                                                  &row.contexts.f, &row.contexts.g, &row.contexts.h,
                                                  &row.contexts.i, &row.contexts.j};
            for (std::size_t g = 0; g < 11; ++g) {
                for (std::size_t k = 0; k < sizes[g]; ++k) {
                    // About a third of the labels are "xx" and the others are numbers below 100.
                    // Since k restarts in each group, row 1 begins its groups with "1", "8", "xx",
                    // as far as the group's size reaches.
                    groups[g]->push_back((k + r) % 3 ? std::to_string((k * 7 + r) % 100) : "xx");
                }
            }
            out.rows.push_back(std::move(row));
        }
        return out;
    }();
    return s;
}

// Mirrors score() field by field, in the key order that the text comparison demands.
const Json& score_json() {
    static const Json j = [] {
        const EngineScore& s = score();
        Json rows = Json::array();
        for (const EngineRow& r : s.rows) {
            const ContextGroups& c = r.contexts;
            rows.push_back(Json{
                {"rowId", r.row_id},
                {"sourcePhoneId", r.source_phone_id},
                {"segmentIndex", r.segment_index},
                {"start100ns", r.start_100ns},
                {"end100ns", r.end_100ns},
                {"phoneme", r.phoneme},
                {"noteId", *r.note_id},
                {"scoreStartTick", r.score_start_tick},
                {"scoreEndTick", r.score_end_tick},
                {"midi", *r.midi},
                {"contexts", Json{{"p", c.p},
                                  {"a", c.a},
                                  {"b", c.b},
                                  {"c", c.c},
                                  {"d", c.d},
                                  {"e", c.e},
                                  {"f", c.f},
                                  {"g", c.g},
                                  {"h", c.h},
                                  {"i", c.i},
                                  {"j", c.j}}},
            });
        }
        return Json{{"kind", s.kind},
                    {"protocol", s.protocol},
                    {"trackId", s.track_id},
                    {"rows", std::move(rows)},
                    {"diagnostics", Json::array()},
                    {"provenance", provenance_json(s.provenance)}};
    }();
    return j;
}

const PhonePlan& plan() {
    static const PhonePlan p = [] {
        PhonePlan out{"velmora.language/v2", "velmora.track/v2", "voice-1", {}, {}, provenance()};
        const char* phones[] = {"k", "a", "N", "pau"};
        const PhoneRole roles[] = {PhoneRole::Pre, PhoneRole::Anchor, PhoneRole::Tail,
                                   PhoneRole::Anchor};
        // Phones come in groups of four: three belonging to a note, then one gap. Phone 6 is "N",
        // the tail of "n1", and phone 7 is "pau", owned by "g1".
        for (std::size_t i = 0; i < count; ++i) {
            PlannedPhone ph;
            ph.id = "p" + std::to_string(i);
            const bool gap = i % 4 == 3;
            ph.owner_id = (gap ? "g" : "n") + std::to_string(i / 4);
            // Gaps keep an empty list, which plan_json() turns into an absent key, not an empty
            // array.
            if (!gap) {
                ph.source_note_ids = {ph.owner_id};
            }
            ph.owner_kind = gap ? PhoneOwnerKind::Gap : PhoneOwnerKind::Note;
            ph.phone = phones[i % 4];
            ph.role = roles[i % 4];
            // The weights run from 0.25 to 2.5 in steps of 0.375, all exact in binary; phone 3
            // gets 1.375.
            ph.weight = 0.25 + static_cast<double>(i % 7) * 0.375;
            // Only the middle phone of a note has a velocity, so both the present and the absent
            // form of the optional field occur.
            if (i % 4 == 1) {
                ph.velocity = 0.8;
            }
            ph.start_100ns = static_cast<std::int64_t>(i) * 500000;
            ph.end_100ns = ph.start_100ns + 500000;
            // The index counts within the owner: 0 to 2 of 3 for a note's phones, 0 of 1 for a
            // gap.
            ph.source_index = gap ? 0 : static_cast<std::uint32_t>(i % 4);
            ph.source_count = gap ? 1 : 3;
            ph.tone = static_cast<std::int32_t>(i % 6);
            ph.metadata = velmora::json::Value(
                velmora::json::Object{{"nucleus", velmora::json::Value(i % 4 == 1)}});
            ph.note = gap ? velmora::json::Value()
                          : velmora::json::Value(
                                velmora::json::Object{{"lyric", velmora::json::Value("c\xc3\xa2n")},
                                                      {"pitch", velmora::json::Value(60)}});
            out.phones.push_back(std::move(ph));
        }
        return out;
    }();
    return p;
}

// Builds the plan's tree by appending keys one at a time, because some are present only on certain
// phones and the insertion order has to be kept.
const Json& plan_json() {
    static const Json j = [] {
        const PhonePlan& p = plan();
        // Both name tables are indexed by the enumerator's numeric value, so their order must
        // follow the enum declarations.
        const char* kinds[] = {"note", "gap"};
        const char* roles[] = {"pre", "anchor", "tail", "breath"};
        Json phones = Json::array();
        for (const PlannedPhone& ph : p.phones) {
            Json o{{"id", ph.id}, {"ownerId", ph.owner_id}};
            // An empty list and an unset velocity leave their keys out altogether; writing null or
            // [] here would make the texts differ.
            if (!ph.source_note_ids.empty()) {
                o["sourceNoteIds"] = ph.source_note_ids;
            }
            o["ownerKind"] = kinds[static_cast<int>(ph.owner_kind)];
            o["phone"] = ph.phone;
            o["role"] = roles[static_cast<int>(ph.role)];
            o["weight"] = ph.weight;
            o["ghost"] = ph.ghost;
            o["vacuum"] = ph.vacuum;
            if (ph.velocity) {
                o["velocity"] = *ph.velocity;
            }
            o["start100ns"] = ph.start_100ns;
            o["end100ns"] = ph.end_100ns;
            o["sourceIndex"] = ph.source_index;
            o["sourceCount"] = ph.source_count;
            o["tone"] = ph.tone;
            o["vowelSign"] = ph.vowel_sign;
            // Relies on plan() storing a boolean "nucleus" on every phone.
            o["metadata"] = Json{{"nucleus", ph.metadata.find("nucleus")->as_bool().value()}};
            // The lyric and pitch are repeated as literals, not read from the record, so a change
            // to the note in plan() has to be made here too. Gaps yield null.
            o["note"] = ph.note.is_null() ? Json() : Json{{"lyric", "c\xc3\xa2n"}, {"pitch", 60}};
            phones.push_back(std::move(o));
        }
        return Json{{"protocol", p.protocol},       {"trackSchema", p.track_schema},
                    {"trackId", p.track_id},        {"phones", std::move(phones)},
                    {"diagnostics", Json::array()}, {"provenance", provenance_json(p.provenance)}};
    }();
    return j;
}

// The two documents must be the same text, or the comparison means nothing.
bool same_text(benchmark::State& state, const std::string& ours, const Json& theirs) {
    // dump() without an indent gives compact text, so this compares key order, number format and
    // escaping byte by byte.
    if (ours != theirs.dump()) {
        state.SkipWithError("the nlohmann document differs from the record's compact text");
        return false;
    }
    return true;
}

void BM_ScoreCompact(benchmark::State& state) {
    const EngineScore& s = score();
    // The check runs before the loop, so neither the extra serialisation nor building the tree is
    // timed. After SkipWithError the benchmark may return without entering the loop.
    if (!same_text(state, to_compact_json(s), score_json())) {
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = to_compact_json(s);
        // The input is constant, so the size from the last iteration holds for all of them.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ScoreNlohmannDump(benchmark::State& state) {
    // Fetching the tree before the loop keeps its construction out of the timing; dump() walks
    // existing nodes, while the direct writer starts from the record.
    const Json& j = score_json();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = j.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_PlanCompact(benchmark::State& state) {
    const PhonePlan& p = plan();
    // As for the score, a mismatch ends this benchmark with an error instead of a time.
    if (!same_text(state, to_compact_json(p), plan_json())) {
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = to_compact_json(p);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_PlanNlohmannDump(benchmark::State& state) {
    // This benchmark makes no text check of its own; BM_PlanCompact compares the same cached tree.
    const Json& j = plan_json();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = j.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_ScoreCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreNlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanNlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

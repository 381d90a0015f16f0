// The licence catalogue's one-time load: a synthetic report of 446 crates
// and 113 licence texts (about 4.6 MiB of JSON in one zstd frame) decoded and
// built into the catalogue. Reference, in the same run: json::parse of the
// same text alone. Target: the load within 1.5 times the parse.

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "velmora/json/parse.hpp"
#include "velmora/shell/about_report.hpp"
#include "velmora/shell/license_catalog.hpp"

namespace {

constexpr int kCrates = 446;
constexpr int kTexts = 113;
// The texts make up nearly all of the report: 113 * 42,000 is 4,746,000 bytes, about 4.5 MiB.
constexpr std::size_t kTextBytes = 42'000;

// Licence-like prose: words and line breaks, a few escapes.
std::string licence_text(int seed) {
    // The words go into a JSON string as they stand, so quotes carry their backslash here and a
    // line break is added below as backslash and n. A bare quote or newline would make the report
    // invalid.
    static constexpr const char* kWords[] = {
        "Permission", "is",     "hereby",       "granted,", "free",     "of", "charge,", "to",
        "any",        "person", R"(\"AS IS\")", "WITHOUT",  "WARRANTY", "©",  "software"};
    std::string text;
    // Seeded by the text's number alone: each run builds the same report, while the texts differ
    // from one another. Unsigned overflow wraps by definition.
    unsigned state = 2166136261U ^ static_cast<unsigned>(seed);
    // The length is checked before each word, so a text can run past the limit by up to 11 bytes.
    while (text.size() < kTextBytes) {
        state = (state * 1103515245U) + 12345U;
        // Uses the upper bits because the low bits of such a generator repeat after short periods.
        text += kWords[(state >> 16) % std::size(kWords)];
        text += ((state >> 8) % 11 == 0) ? "\\n" : " ";
    }
    return text;
}

std::string synthetic_report() {
    std::string json = R"({"crates":[)";
    for (int i = 0; i < kCrates; ++i) {
        // Names repeat after 400, so crate 400 is a second component-0 with version 1.400.0 beside
        // 1.0.0.
        json += fmt::format(
            R"({}{{"package":{{"name":"component-{}","version":"1.{}.0","authors":["Author {}","Other Person <o@example.org>"]}},"license":"MIT OR Apache-2.0","source":"registry"}})",
            i == 0 ? "" : ",", i % 400, i, i);
    }
    json += R"(],"licenses":[)";
    for (int t = 0; t < kTexts; ++t) {
        std::string users;
        // Deals the crates out in steps of 113, each to exactly one text. Text 0 gets crates 0,
        // 113, 226 and 339; texts 107 to 112 get three each.
        for (int u = t; u < kCrates; u += kTexts) {
            users += fmt::format(R"({}{{"crate":{{"name":"component-{}"}}}})",
                                 users.empty() ? "" : ",", u % 400);
        }
        // Every third text has the id MIT, so the same id occurs with different wording.
        json += fmt::format(R"({}{{"id":"{}","text":"{}","used_by":[{}]}})", t == 0 ? "" : ",",
                            t % 3 == 0 ? "MIT" : fmt::format("LicenseRef-{}", t), licence_text(t),
                            users);
    }
    json += "]}";
    return json;
}

struct Report {
    std::string json = synthetic_report();
    std::vector<unsigned char> frame;

    Report() {
        // Reserves the worst-case size so that a single call is enough; the buffer is cut to the
        // real length afterwards.
        frame.resize(ZSTD_compressBound(json.size()));
        const std::size_t n =
            ZSTD_compress(frame.data(), frame.size(), json.data(), json.size(), 19);
        // The return value is either a length or an error code, so it must be tested before it is
        // used as a size.
        if (ZSTD_isError(n)) {
            std::fprintf(stderr, "cannot compress the report\n");
            std::exit(1);
        }
        frame.resize(n);
    }
};

const Report& report() {
    static const Report r;
    return r;
}

void BM_ParseReportJsonOnly(benchmark::State& state) {
    const std::string& json = report().json;
    for (auto _ : state) {
        auto value = velmora::json::parse(json);
        if (!value) {
            // SkipWithError only marks the run as failed; the return is what leaves the loop.
            state.SkipWithError(value.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(value);
    }
    state.counters["json_bytes"] = static_cast<double>(json.size());
}

void BM_LoadLicenseCatalog(benchmark::State& state) {
    const std::vector<unsigned char>& frame = report().frame;
    for (auto _ : state) {
        auto about = velmora::shell::decode_report(frame);
        if (!about) {
            state.SkipWithError(about.error().detail.c_str());
            return;
        }
        // The report is decoded afresh in each iteration, so it can be given away here. Destroying
        // the catalogue also falls within the measured time.
        const velmora::shell::LicenseCatalog catalog =
            velmora::shell::build_catalog(std::move(*about));
        benchmark::DoNotOptimize(catalog.rows.data());
    }
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

BENCHMARK(BM_ParseReportJsonOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLicenseCatalog)->Unit(benchmark::kMillisecond);

}  // namespace

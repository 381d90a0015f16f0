// The editor's font atlas, built once from the embedded fonts (five zstd
// frames decompressed, the icon font in place) and once from the same TTF
// files already in memory uncompressed. Target: the embedded build within 1.2
// times the uncompressed one, compared in the same run.

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velmora/foundation/editor_fonts.hpp"
#include "velmora/foundation/font_set.hpp"

namespace {

namespace fd = velmora::foundation;

std::vector<unsigned char> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the atlas; answers its texture's width and height.
std::pair<int, int> build_atlas(const fd::FontDefinitions& defs) {
    ImFontAtlas atlas;
    auto fonts = fd::add_fonts(atlas, defs, 1.0f);
    if (!fonts) {
        std::fprintf(stderr, "%s\n", fonts.error().c_str());
        std::exit(1);
    }
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    benchmark::DoNotOptimize(pixels);
    return {w, h};
}

void BM_AtlasFromEmbeddedFonts(benchmark::State& state) {
    const fd::FontSources sources = fd::embedded_font_sources();
    for (auto _ : state) {
        auto defs = fd::editor_font_definitions(sources);
        if (!defs) {
            state.SkipWithError(defs.error().c_str());
            return;
        }
        const auto [w, h] = build_atlas(*defs);
        state.counters["texture_width"] = w;
        state.counters["texture_height"] = h;
    }
}

void BM_AtlasFromUncompressedFonts(benchmark::State& state) {
    const std::vector<unsigned char> files[] = {
        read_file(VELMORA_FONT_SANS_PATH), read_file(VELMORA_FONT_SANS_BOLD_PATH),
        read_file(VELMORA_FONT_SANS_OBLIQUE_PATH), read_file(VELMORA_FONT_SERIF_PATH),
        read_file(VELMORA_FONT_MONO_PATH)};
    const fd::FontSources embedded = fd::embedded_font_sources();
    for (auto _ : state) {
        // The same definitions, with the files copied in as decompression
        // would have produced them.
        fd::FontDefinitions defs;
        fd::insert_font(defs, std::string(fd::kSansKey), files[0]);
        fd::insert_font(defs, std::string(fd::kSansBoldKey), files[1]);
        fd::insert_font(defs, std::string(fd::kSansObliqueKey), files[2]);
        fd::insert_font(defs, std::string(fd::kSerifKey), files[3]);
        fd::insert_font(defs, std::string(fd::kMonoKey), files[4]);
        fd::insert_static_font(defs, std::string(fd::kPhosphorKey), embedded.phosphor);
        const std::string sans(fd::kSansKey);
        const std::string phosphor(fd::kPhosphorKey);
        defs.families[fd::FontFamily::Proportional] = {sans, phosphor};
        defs.families[fd::FontFamily::Monospace] = {std::string(fd::kMonoKey), sans};
        defs.families[fd::FontFamily::Serif] = {std::string(fd::kSerifKey), sans};
        defs.families[fd::FontFamily::Phosphor] = {phosphor, sans};
        defs.families[fd::FontFamily::Bold] = {std::string(fd::kSansBoldKey)};
        defs.families[fd::FontFamily::Italic] = {std::string(fd::kSansObliqueKey), sans};
        build_atlas(defs);
    }
}

BENCHMARK(BM_AtlasFromUncompressedFonts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtlasFromEmbeddedFonts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

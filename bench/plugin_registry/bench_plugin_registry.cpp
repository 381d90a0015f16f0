// Loading a registry of 20 small packages (each a hook written through the
// prelude's plugin(), with one 1 KB guest file and a verified digest)
// against twenty describe_loaded_package calls on the same scripts and
// files, read beforehand, in the same run. Target: at most 1.2 times the
// reference: everything the registry adds to the describe calls (listing,
// manifests, path checks, reads, digests, records) stays small beside them.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "velmora/base/hash.hpp"
#include "velmora/plugins/files/guest_files.hpp"
#include "velmora/plugins/store/package_loader.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"

namespace {

namespace fs = std::filesystem;
namespace store = velmora::plugins::store;

// Also the record count BM_LoadRegistry insists on, so packages added to the folder have to be
// counted here.
constexpr int kPackages = 20;

void write(const fs::path& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything reads it. Binary mode keeps the bytes equal to the string that was
    // hashed.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The in-memory twin of one package on disk, which lets the describe benchmark run without reading
// files.
struct Package {
    std::string id;
    std::string script;
    velmora::plugins::files::GuestFiles files;
};

struct Folder {
    fs::path plugins;
    std::vector<Package> packages;

    Folder() {
        std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so from here on the string holds the path of
        // the new directory. Without a directory there is nothing to measure, hence the abort.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        plugins = fs::path(pattern) / "plugins";
        const std::string table(1024, 't');
        for (int i = 0; i < kPackages; ++i) {
            Package p;
            p.id = "fx.bench.p" + std::to_string(i);
            // The script looks up its file under its own id and the name table, so the id here
            // must equal the one in the manifest. The hook would report 1,024 affected frames, the
            // length of the byte table.
            p.script =
                "const table = new Uint8Array(file['" + p.id +
                "'].table);\n"
                "plugin({id: '" +
                p.id +
                "', version: '1.0.0', name: 'Bench',\n"
                "  postPitch(ctx) { return {f0: ctx.f0, affectedFrames: table.length}; }});\n";
            // The key matches the name on the left of the manifest's fs entry, and the bytes match
            // table.bin, so both benchmarks give the guest the same file.
            p.files.emplace("table", std::make_shared<const std::vector<std::uint8_t>>(
                                         table.begin(), table.end()));
            const fs::path dir = plugins / ("p" + std::to_string(i));
            fs::create_directories(dir);
            write(dir / "plugin.iife.js", p.script);
            write(dir / "table.bin", table);
            // The digest is taken from the same string that was written to plugin.iife.js. Any
            // change to the script has to happen before both steps, or the two no longer agree.
            write(dir / "plugin.toml",
                  "id = \"" + p.id +
                      "\"\nversion = \"1.0.0\"\nname = \"Bench\"\nrole = \"hook\"\n"
                      "stage = \"post_pitch\"\nenabled_by_default = true\n"
                      "fs = { table = \"table.bin\" }\n[verification]\nsha256 = \"" +
                      velmora::base::sha256_hex(p.script) + "\"\n");
            packages.push_back(std::move(p));
        }
    }
    // The parent of plugins is the directory mkdtemp made, so this removes the whole temporary
    // tree.
    ~Folder() { fs::remove_all(plugins.parent_path()); }
};

Folder& folder() {
    // One folder serves both benchmarks and is deleted when static objects are destroyed at exit.
    // Callers get a reference: a copy would delete the tree when it went out of scope.
    static Folder f;
    return f;
}

void BM_LoadRegistry(benchmark::State& state) {
    // Asking for the folder before the loop keeps the writing of the packages out of the timing.
    const fs::path plugins = folder().plugins;
    for (auto _ : state) {
        store::PluginRegistry registry = store::load_registry(plugins);
        // A load that dropped packages would do less work and look faster, so a wrong count or any
        // diagnostic stops the run with an error.
        if (registry.records.size() != kPackages || !registry.diagnostics.empty()) {
            state.SkipWithError("the registry did not load every package");
            break;
        }
        benchmark::DoNotOptimize(registry.records.data());
    }
}
BENCHMARK(BM_LoadRegistry)->Unit(benchmark::kMillisecond);

void BM_TwentyDescribeCalls(benchmark::State& state) {
    const std::vector<Package>& packages = folder().packages;
    for (auto _ : state) {
        for (const Package& p : packages) {
            // Id, script and files all come from memory, so the loop times the describe calls
            // without the disk.
            auto describe = store::describe_loaded_package(p.id, p.script, p.files);
            if (!describe) {
                state.SkipWithError(describe.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(describe->id.data());
        }
    }
}
BENCHMARK(BM_TwentyDescribeCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

/*
 * Exercises the path of an ONNX Runtime catalogue from TOML text to the entry the host uses. Small
 * builders assemble catalogue texts, which go either straight to the parser or into files in a
 * scratch folder for the candidate search. Parsed catalogues are then passed to the host lookups,
 * whose results are pointers into the catalogue, so each test keeps the catalogue alive while it
 * compares them. The process-wide catalogue is checked in a child process, because that check
 * changes the working folder and the environment.
 */
#include "velmora/runtime/runtime_catalog.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/paths/catalog_file.hpp"
#include "velmora/runtime/host.hpp"
#include "velmora/test_support/process_log.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::runtime::catalog {
namespace {

namespace fs = std::filesystem;

// Everything is off except `velmora` targets at Warn and above, so a test that counts log lines is
// not disturbed by other output.
const base::LogFilter log_filter(base::LevelFilter::Off, {{"velmora", base::LevelFilter::Warn}});

// One [[runtimes]] table.
std::string entry(std::string_view id, std::string_view component, std::string_view os,
                  std::string_view version = "1.24.1", std::string_view archive = "tar_gz") {
    // Values are pasted in without TOML escaping. The text starts and ends with a line break, so
    // entries can be joined directly and keys appended afterwards still belong to the last table.
    // `url` stays last because a refusal case cuts the text there to drop it.
    return "\n[[runtimes]]\nid = \"" + std::string(id) + "\"\ncomponent = \"" +
           std::string(component) + "\"\nos = \"" + std::string(os) +
           "\"\narch = \"x86_64\"\nversion = \"" + std::string(version) + "\"\narchive = \"" +
           std::string(archive) + "\"\nurl = \"https://example.invalid/" + std::string(id) + "\"\n";
}

// `format` has to precede the entries: in TOML, a key written after a `[[runtimes]]` header
// belongs to that table, not to the document.
std::string document(std::string_view entries) {
    return "format = 1\n" + std::string(entries);
}

// Keeps the order of the input, so comparisons also check catalogue order. The pointers are not
// checked for null.
std::vector<std::string> ids_of(const std::vector<const RuntimeMetadata*>& entries) {
    std::vector<std::string> ids;
    ids.reserve(entries.size());
    for (const RuntimeMetadata* r : entries) {
        ids.push_back(r->id + "/" + r->component);
    }
    return ids;
}

TEST(RuntimeCatalogBuiltin, HostEntries) {
    auto catalog = parse_runtime_catalog(builtin_runtime_catalog_text());
    ASSERT_TRUE(catalog.has_value()) << base::to_failure(catalog.error()).display();
    EXPECT_EQ(catalog->format, 1u);
    ASSERT_EQ(catalog->runtimes.size(), 6u);
    for (const RuntimeMetadata& r : catalog->runtimes) {
        EXPECT_EQ(r.version, "1.24.1");
        EXPECT_TRUE(r.expected_size.has_value());
        EXPECT_EQ(r.sha256, std::string(64, '0'));
        EXPECT_TRUE(r.url.starts_with("https://placeholder.invalid/"));
    }
    EXPECT_EQ(ids_of(host_runtimes(*catalog)),
              (std::vector<std::string>{"onnxruntime/cpu", "onnxruntime-gpu/cuda",
                                        "onnxruntime-openvino/openvino"}));
    const RuntimeMetadata* cpu = host_runtime(*catalog);
    ASSERT_NE(cpu, nullptr);
    // Comparing addresses shows that the lookup hands out the catalogue's own element rather than
    // a copy; the pointer is good only as long as `catalog` is.
    EXPECT_EQ(cpu, &catalog->runtimes[0]);
    EXPECT_EQ(cpu->os, "linux");
    EXPECT_EQ(cpu->archive, "tar_gz");
    EXPECT_EQ(catalog->runtimes[2].archive, "zip");
}

TEST(RuntimeCatalogParse, Records) {
    auto plain = parse_runtime_catalog(document(entry("ort", "cpu", "linux")));
    ASSERT_TRUE(plain.has_value()) << base::to_failure(plain.error()).display();
    // The two trailing nullopts are the optional size and checksum, which `entry` never writes:
    // leaving them out is accepted and reads as absent.
    EXPECT_EQ(*plain,
              (RuntimeCatalog{1,
                              {{"ort", "cpu", "linux", "x86_64", "1.24.1", "tar_gz",
                                "https://example.invalid/ort", std::nullopt, std::nullopt}}}));

    // `note` goes before `format` to be a top-level key, while the appended lines extend the `ort`
    // table. Unknown keys are thus tried at both levels, one of them holding an inline table.
    auto extra = parse_runtime_catalog("note = \"x\"\n" +
                                       document(entry("ort", "cpu", "linux") +
                                                "expected_size = 7\nsha256 = \"ab\"\nextra = "
                                                "{ a = 1 }\n"));
    ASSERT_TRUE(extra.has_value()) << base::to_failure(extra.error()).display();
    EXPECT_EQ(extra->runtimes.at(0).expected_size, 7u);
    EXPECT_EQ(extra->runtimes.at(0).sha256, "ab");

    // An empty list is a valid catalogue, unlike a text without the `runtimes` key, which is
    // refused below.
    auto empty = parse_runtime_catalog("format = 1\nruntimes = []\n");
    ASSERT_TRUE(empty.has_value()) << base::to_failure(empty.error()).display();
    EXPECT_TRUE(empty->runtimes.empty());
}

TEST(RuntimeCatalogParse, Refused) {
    // Has the same text as the `entry("ort", "cpu", "linux")` calls in the table, so offsets found
    // here apply to those fresh strings. For example, `"1.24.1"` with its quotes is 8 characters,
    // and replacing them with 1.24 turns the string into a TOML number.
    const std::string ok = entry("ort", "cpu", "linux");
    // Syntax errors, missing keys and wrongly typed values share one message. The format is judged
    // before the entries: format 2 with version 1.25.0 reports the format. One bad entry refuses
    // the whole catalogue, even after a good one, and archive names are matched with their case.
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"not TOML", "format = = 1", "ONNX Runtime catalog is valid"},
        {"no runtimes", "format = 1\n", "ONNX Runtime catalog is valid"},
        {"no url", document(entry("ort", "cpu", "linux").substr(0, ok.find("url ="))),
         "ONNX Runtime catalog is valid"},
        {"negative size", document(ok + "expected_size = -1\n"), "ONNX Runtime catalog is valid"},
        {"version as number",
         document(entry("ort", "cpu", "linux").replace(ok.find("\"1.24.1\""), 8, "1.24")),
         "ONNX Runtime catalog is valid"},
        {"format 2", "format = 2\n" + ok, "unsupported ONNX Runtime catalog format"},
        {"format 2 beats a bad entry", "format = 2\n" + entry("ort", "cpu", "linux", "1.25.0"),
         "unsupported ONNX Runtime catalog format"},
        {"version 1.25.0", document(entry("ort", "cpu", "linux", "1.25.0")),
         "ONNX Runtime catalog must contain only 1.24.x zip/tar_gz entries"},
        {"version 1.24", document(entry("ort", "cpu", "linux", "1.24")),
         "ONNX Runtime catalog must contain only 1.24.x zip/tar_gz entries"},
        {"archive tar.gz", document(entry("ort", "cpu", "linux", "1.24.1", "tar.gz")),
         "ONNX Runtime catalog must contain only 1.24.x zip/tar_gz entries"},
        {"archive ZIP", document(entry("ort", "cpu", "linux", "1.24.1", "ZIP")),
         "ONNX Runtime catalog must contain only 1.24.x zip/tar_gz entries"},
        {"bad entry after a good one", document(ok + entry("b", "cpu", "linux", "2.0.0")),
         "ONNX Runtime catalog must contain only 1.24.x zip/tar_gz entries"},
        {"empty id", document(entry("", "cpu", "linux")),
         "catalog id `` is not a plain folder name"},
        {"dot dot", document(entry("..", "cpu", "linux")),
         "catalog id `..` is not a plain folder name"},
        {"separator", document(entry("a/b", "cpu", "linux")),
         "catalog id `a/b` is not a plain folder name"},
        {"backup name", document(entry("ort.previous", "cpu", "linux")),
         "catalog id `ort.previous` is not a plain folder name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto catalog = parse_runtime_catalog(c.text);
        // Must stop the test here, since reading `error()` from a result that holds a value is
        // undefined.
        ASSERT_FALSE(catalog.has_value());
        EXPECT_EQ(catalog.error().display(), c.error);
    }
}

TEST(RuntimeCatalogHost, Filter) {
    // The expected lists below are written for a Linux host; on another system this stops the
    // build instead of giving misleading failures.
    static_assert(HOST_OS == "linux");
    // The os is matched with its case, so "Linux" is not the host's. `host_runtime` takes the
    // first host entry whose component is cpu, not simply the first host entry: with g/cuda before
    // c/cpu it answers c/cpu, and with g/cuda alone it answers null.
    const struct {
        const char* name;
        std::string entries;
        std::vector<std::string> host;
        const char* cpu;  // the id/component of host_runtime, or null
    } cases[] = {
        {"only Windows", entry("a", "cpu", "windows") + entry("b", "cuda", "windows"), {}, nullptr},
        {"two Linux cpu",
         entry("first", "cpu", "linux") + entry("second", "cpu", "linux"),
         {"first/cpu", "second/cpu"},
         "first/cpu"},
        {"os in capitals", entry("a", "cpu", "Linux") + entry("b", "cpu", "LINUX"), {}, nullptr},
        {"no cpu", entry("g", "cuda", "linux") + entry("w", "cpu", "windows"), {"g/cuda"}, nullptr},
        {"cpu after others",
         entry("g", "cuda", "linux") + entry("c", "cpu", "linux"),
         {"g/cuda", "c/cpu"},
         "c/cpu"},
        {"empty", "runtimes = []\n", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto catalog = parse_runtime_catalog(document(c.entries));
        ASSERT_TRUE(catalog.has_value()) << base::to_failure(catalog.error()).display();
        EXPECT_EQ(ids_of(host_runtimes(*catalog)), c.host);
        const RuntimeMetadata* cpu = host_runtime(*catalog);
        if (c.cpu == nullptr) {
            EXPECT_EQ(cpu, nullptr);
        } else {
            ASSERT_NE(cpu, nullptr);
            EXPECT_EQ(cpu->id + "/" + cpu->component, c.cpu);
        }
    }
    // An entry of another architecture is not the host's either.
    auto arm = parse_runtime_catalog(
        document(entry("a", "cpu", "linux"))
            .replace(document(entry("a", "cpu", "linux")).find("x86_64"), 6, "aarch64"));
    ASSERT_TRUE(arm.has_value());
    // The expectation follows the build: the rewritten entry is filtered out unless the host
    // itself is aarch64.
    EXPECT_EQ(host_runtimes(*arm).empty(), HOST_ARCH != "aarch64");
}

class RuntimeCatalogCandidates : public testing::Test {
  protected:
    // Declared before `app`, whose initialiser uses it; members are initialised in declaration
    // order.
    test_support::ScratchFolder dir;
    paths::AppPaths app = paths::AppPaths::portable(dir / "exe", dir / "data");
};

TEST_F(RuntimeCatalogCandidates, WorkingFolderFirstWhenHonoured) {
    const fs::path work = dir / "work";
    dir.file("work/metadata/runtimes/catalog.toml", document(entry("work", "cpu", "linux")));
    dir.file("work/data/runtimes/catalog.toml", document(entry("work-data", "cpu", "linux")));
    dir.file("data/runtimes/catalog.toml", document(entry("data", "cpu", "linux")));
    dir.file("exe/metadata/runtimes/catalog.toml", document(entry("exe", "cpu", "linux")));
    // The `auto` return type copies the id, so the result does not depend on the lifetime of the
    // loaded catalogue. Each file below carries its own id, which reveals the file that was
    // chosen.
    auto first_id = [](std::span<const fs::path> candidates) {
        return load_runtime_catalog(candidates).runtimes.at(0).id;
    };
    // With the flag set, the order is work/metadata, work/data, then the data folder; without it,
    // both working-folder files are passed over although they exist. Removing the current winner
    // exposes the next: "work" gives way to "work-data", and "data" to "exe".
    EXPECT_EQ(first_id(catalog_candidates(app, work, true)), "work");
    EXPECT_EQ(first_id(catalog_candidates(app, work, false)), "data");
    fs::remove(work / "metadata/runtimes/catalog.toml");
    EXPECT_EQ(first_id(catalog_candidates(app, work, true)), "work-data");
    fs::remove(dir / "data/runtimes/catalog.toml");
    EXPECT_EQ(first_id(catalog_candidates(app, work, false)), "exe");
}

TEST_F(RuntimeCatalogCandidates, InvalidChoiceFallsBackToBuiltinWithWarning) {
    base::LogCapture& log = test_support::process_log(log_filter);
    // The log is shared by the process, so lines left by earlier tests are drained first;
    // otherwise the count of one below could fail.
    test_support::take_json_lines(log);
    const fs::path broken =
        dir.file("data/runtimes/catalog.toml", document(entry("ort", "cpu", "linux", "1.25.0")));
    // A valid later candidate, there to show that the search does not move on: once the first
    // existing file proves invalid, the built-in catalogue is used, not this one.
    dir.file("exe/metadata/runtimes/catalog.toml", document(entry("exe", "cpu", "linux")));

    EXPECT_EQ(load_runtime_catalog(catalog_candidates(app, dir / "work", false)),
              *parse_runtime_catalog(builtin_runtime_catalog_text()));

    const std::vector<json::Value> lines = test_support::take_json_lines(log);
    // Stops the test before `lines[0]` is indexed, and also shows that the refusal is reported
    // once.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(*lines[0].find("level")->as_string(), "WARN");
    EXPECT_EQ(*lines[0].find("target")->as_string(), "velmora::runtime");
    const json::Value& fields = *lines[0].find("fields");
    EXPECT_EQ(*fields.find("message")->as_string(), "ONNX Runtime catalog ignored");
    EXPECT_EQ(*fields.find("path")->as_string(), base::path_text(broken));
    EXPECT_EQ(*fields.find("error")->as_string(),
              "ONNX Runtime catalog must contain only 1.24.x zip/tar_gz entries");
}

// Started in a working folder holding metadata/runtimes/catalog.toml, with a
// portable folder holding runtimes/catalog.toml: the default build takes the
// portable file.
int working_folder_is_not_consulted() {
    // Returns 2 when the set-up fails and 1 when the wrong catalogue is chosen, so the exit status
    // tells the two apart.
    test_support::ScratchFolder dir;
    dir.file("work/metadata/runtimes/catalog.toml", document(entry("planted", "cpu", "linux")));
    dir.file("work/data/runtimes/catalog.toml", document(entry("planted", "cpu", "linux")));
    dir.file("portable/runtimes/catalog.toml", document(entry("portable", "cpu", "linux")));
    // Both changes must come before the first `catalog()` call, which keeps its choice: later
    // calls answer the same object.
    if (::chdir((dir / "work").c_str()) != 0 ||
        ::setenv("VELMORA_PORTABLE_DIR", (dir / "portable").c_str(), 1) != 0) {
        return 2;
    }
    const RuntimeCatalog& c = catalog();
    const RuntimeMetadata* cpu = host_runtime();
    // Checks three things: the portable file alone was loaded, `host_runtime()` without an
    // argument points into that same catalogue, and a second `catalog()` call gives the same
    // address.
    const bool ok = c.runtimes.size() == 1 && c.runtimes[0].id == "portable" &&
                    cpu == &c.runtimes[0] && &catalog() == &c;
    if (!ok) {
        std::fprintf(stderr, "chosen: %s\n", c.runtimes.empty() ? "" : c.runtimes[0].id.c_str());
    }
    return ok ? 0 : 1;
}

TEST(RuntimeCatalogCell, DefaultBuildIgnoresTheWorkingFolder) {
    if (paths::working_folder_catalogs()) {
        GTEST_SKIP() << "this build honours working-folder catalogues";
    }
    // The threadsafe style runs the test binary afresh for the child, so a catalogue already
    // chosen by another test in this process is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The helper returns its code instead of exiting itself, so its scratch folder object is
    // destroyed before `std::exit` runs, which does not unwind locals. The new working folder and
    // variable end with the child.
    EXPECT_EXIT(std::exit(working_folder_is_not_consulted()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::runtime::catalog

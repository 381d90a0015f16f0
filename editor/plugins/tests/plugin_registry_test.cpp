/*
 * Checks how a whole plugins folder is turned into a registry of records, warnings and the enable
 * state read from state.toml. Tests lay out packages below a scratch folder, load them and compare
 * ids, statuses and messages. A package that fails costs its own record and leaves a warning,
 * while its neighbours still load. The state file is also covered alone: the bytes it is saved as,
 * the malformed texts that read as empty, and a reader that runs during saves. Tests that count
 * log lines empty the capture first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/plugins/guest_error.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/plugins/store/plugin_state_file.hpp"
#include "velmora/test_support/odd_files.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::plugins::store {
namespace {

namespace fs = std::filesystem;
using testing::describing;
using testing::manifest;

// A package folder under `plugins`.
void add_package(const test_support::ScratchFolder& scratch, const std::string& folder,
                 const std::string& id, const std::string& role = "hook",
                 const std::string& extra = "enabled_by_default = true\n",
                 const std::string& answer_extra = "") {
    // The same id and role go into the manifest and the script's answer, so the two agree by
    // default. `answer_extra` is added to the answer: JavaScript keeps the last of two equal keys
    // in an object literal, so `, role: 'language'` overrides the role and makes them disagree.
    scratch.file("plugins/" + folder + "/plugin.toml", manifest(id, role, extra));
    scratch.file("plugins/" + folder + "/plugin.iife.js", describing(id, role, answer_extra));
}

PluginRegistry load(const test_support::ScratchFolder& scratch) {
    return load_registry(scratch / "plugins", testing::test_load_options());
}

std::vector<std::string> ids(const PluginRegistry& registry) {
    std::vector<std::string> out;
    out.reserve(registry.records.size());
    for (const PluginRecord& record : registry.records) {
        out.push_back(record.manifest.id);
    }
    return out;
}

std::vector<std::string> messages(const PluginRegistry& registry) {
    std::vector<std::string> out;
    out.reserve(registry.diagnostics.size());
    for (const diagnostics::ParsedLogLine& line : registry.diagnostics) {
        out.push_back(line.message);
    }
    return out;
}

TEST(plugin_registry, AFolderWithoutPackages) {
    testing::plugins_log();
    test_support::ScratchFolder scratch;
    {
        // Nothing has been written below the scratch folder yet: a missing plugins folder gives an
        // empty registry and no warning.
        const PluginRegistry registry = load(scratch);
        EXPECT_TRUE(registry.records.empty());
        EXPECT_TRUE(registry.diagnostics.empty());
        EXPECT_TRUE(registry.state.enabled.empty());
    }
    // The state is read although no package has the id `fx.a`, so entries for absent plugins are
    // kept. Files lying directly in the plugins folder are passed over without a warning, even one
    // called plugin.toml, because a package is a folder.
    scratch.file("plugins/state.toml", "[enabled]\n\"fx.a\" = true\n");
    scratch.file("plugins/notes.txt", "loose");
    scratch.file("plugins/plugin.toml", manifest("fx.loose"));
    const PluginRegistry registry = load(scratch);
    EXPECT_TRUE(registry.records.empty());
    EXPECT_TRUE(registry.diagnostics.empty());
    EXPECT_EQ(registry.state.enabled, (std::map<std::string, bool>{{"fx.a", true}}));
}

TEST(plugin_registry, APluginsPathThatIsAFileIsReported) {
    test_support::ScratchFolder scratch;
    // Unlike a missing folder, a path of the wrong kind is reported, and the load still returns a
    // registry.
    scratch.file("plugins", "not a folder");
    const PluginRegistry registry = load(scratch);
    EXPECT_TRUE(registry.records.empty());
    EXPECT_EQ(messages(registry),
              (std::vector<std::string>{"read plugin directory " + (scratch / "plugins").native() +
                                        ": Not a directory"}));
}

TEST(plugin_registry, FoldersInNameOrderTheLaterOfOneIdWins) {
    test_support::ScratchFolder scratch;
    // `b` is made before `a`, so letting the last one created win would keep `a`. The different
    // `order` values tell below which of the two survived.
    add_package(scratch, "b", "fx.same", "hook", "order = 2\n");
    add_package(scratch, "a", "fx.same", "hook", "order = 1\n");
    add_package(scratch, ".hidden", "fx.dot");
    add_package(scratch, "z-rejected", "fx.rejected", "hook", "enabled_by_default = true\n",
                ", role: 'language'");
    scratch.file("elsewhere/pkg/plugin.toml", manifest("fx.linked", "hook"));
    scratch.file("elsewhere/pkg/plugin.iife.js", describing("fx.linked"));
    // A link to a folder counts as a package folder, and its record keeps the link's own path. A
    // link whose target does not exist is skipped without a warning.
    fs::create_directory_symlink(scratch / "elsewhere/pkg", scratch / "plugins/linked");
    fs::create_symlink(scratch / "elsewhere/missing", scratch / "plugins/dangling");

    const PluginRegistry registry = load(scratch);
    // Folder order would put fx.same, from `b`, before fx.linked, from `linked`; the records come
    // in id order instead. Folder order decides which of two equal ids stays, here `b` with order
    // 2, and the one it replaces leaves no warning.
    ASSERT_EQ(ids(registry), (std::vector<std::string>{"fx.dot", "fx.linked", "fx.same"}))
        << ::testing::PrintToString(messages(registry));
    EXPECT_EQ(registry.records[2].manifest.order, 2);
    EXPECT_EQ(registry.records[2].dir, scratch / "plugins/b");
    EXPECT_EQ(registry.records[1].dir, scratch / "plugins/linked");
    EXPECT_EQ(messages(registry),
              (std::vector<std::string>{
                  "manifest role=hook does not match plugin role=language for `fx.rejected`"}));
}

// Describe runs with the memory limit and the time budget of every plugin
// call: a package that never answers costs one budget and is rejected.
TEST(plugin_registry, ALoopingPackageDoesNotStopTheLoad) {
    test_support::ScratchFolder scratch;
    add_package(scratch, "a", "fx.a");
    // `b` loops when describe is called, while `c` allocates during the evaluation of its script
    // and holds each array of 65,536 elements in `keep`, so none can be freed. The prefixes
    // `invoke describe` and `plugin QuickJS bundle` below tell the two stages apart.
    scratch.file("plugins/b/plugin.toml", manifest("fx.loops"));
    scratch.file("plugins/b/plugin.iife.js",
                 "globalThis.__velmoraInvoke = () => { for (;;) {} };\n");
    scratch.file("plugins/c/plugin.toml", manifest("fx.allocates"));
    scratch.file("plugins/c/plugin.iife.js",
                 "const keep = []; for (;;) { keep.push(new Array(1 << 16).fill(1.5)); }\n");
    add_package(scratch, "d", "fx.d");
    const PluginRegistry registry = load(scratch);
    EXPECT_EQ(ids(registry), (std::vector<std::string>{"fx.a", "fx.d"}));
    const std::vector<std::string> warnings = messages(registry);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].starts_with("plugin describe failed " +
                                        (scratch / "plugins/b").native() + ": invoke describe: "))
        << warnings[0];
    EXPECT_TRUE(warnings[1].starts_with(
        "plugin describe failed " + (scratch / "plugins/c").native() + ": plugin QuickJS bundle: "))
        << warnings[1];
}

TEST(plugin_registry, TheEnableStateFileAsRead) {
    struct Case {
        const char* what;
        const char* text;  // nullptr: no file
        std::map<std::string, bool> enabled;
    };
    // The map is taken whole or not at all: one text value also drops the valid `a = true` beside
    // it. Unquoted, `lang.vi.x = true` is TOML for a table `lang` holding a table `vi`, so the
    // value of `lang` is no boolean; quoted, the dots belong to the key. Unrelated tables and
    // top-level keys do no harm. The bad files read as empty in silence, which the log check at
    // the end confirms.
    const Case cases[] = {
        {"missing", nullptr, {}},
        {"empty", "", {}},
        {"standard table",
         "[enabled]\n\"lang.vi.x\" = true\ntone_fx = false\n",
         {{"lang.vi.x", true}, {"tone_fx", false}}},
        {"a text value", "[enabled]\na = true\nb = \"yes\"\n", {}},
        {"an unquoted dotted id", "[enabled]\nlang.vi.x = true\n", {}},
        {"extra tables",
         "top = 1\n[other]\nx = { y = 2 }\n[enabled]\na = true\n[more]\nz = 3\n",
         {{"a", true}}},
        {"an inline table",
         "enabled = { a = false, \"b.c\" = true }\n",
         {{"a", false}, {"b.c", true}}},
        {"enabled not a table", "enabled = true\n", {}},
        {"not TOML", "[enabled\n", {}},
        {"not UTF-8", "[enabled]\n\"\xff\" = true\n", {}},
    };
    base::LogCapture& log = testing::plugins_log();
    test_support::take_json_lines(log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::ScratchFolder scratch;
        if (c.text != nullptr) {
            scratch.file("plugins/state.toml", c.text);
        }
        EXPECT_EQ(PluginStateFile::load(scratch / "plugins").enabled, c.enabled);
    }
    EXPECT_TRUE(test_support::take_json_lines(log).empty());
}

TEST(plugin_registry, TheSavedBytes) {
    struct Case {
        const char* what;
        std::map<std::string, bool> enabled;
        std::string text;
    };
    // Keys are written in the map's sorted order, so `lang.vi.x` precedes `tone_fx` although the
    // case lists it second. Plain names stay bare and a dot forces double quotes. A double quote
    // in the key switches to single quotes, and both kinds together lead back to double quotes
    // with an escape. The tab goes out as a raw tab, which TOML allows within quotes.
    const Case cases[] = {
        {"empty", {}, "[enabled]\n"},
        {"dotted and bare",
         {{"tone_fx", false}, {"lang.vi.x", true}},
         "[enabled]\n\"lang.vi.x\" = true\ntone_fx = false\n"},
        {"a double quote", {{"a\"b", true}}, "[enabled]\n'a\"b' = true\n"},
        {"both quotes", {{"a\"b'c", false}}, "[enabled]\n\"a\\\"b'c\" = false\n"},
        {"empty id and a tab",
         {{"", true}, {"a\tb", true}},
         "[enabled]\n\"\" = true\n\"a\tb\" = true\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::ScratchFolder scratch;
        const fs::path plugins = scratch / "nested/plugins";
        ASSERT_TRUE(save_state(plugins, PluginStateFile{c.enabled}).has_value());
        EXPECT_EQ(*base::read_file(plugins / "state.toml"), c.text);
        EXPECT_FALSE(fs::exists(plugins / "state.toml.part"));
        // Reading the file back must give the map that went in, so the quoting is checked by its
        // meaning as well as by its bytes.
        EXPECT_EQ(PluginStateFile::load(plugins).enabled, c.enabled);
    }
}

TEST(plugin_registry, SaveReportsAFolderItCannotMake) {
    test_support::ScratchFolder scratch;
    // `file` is a regular file, so no folder can be made beneath it.
    scratch.file("file", "x");
    auto saved = PluginStateFile{{{"a", true}}}.save(scratch / "file/plugins");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().display(), "create folder " + (scratch / "file/plugins").native());
}

TEST(plugin_registry, TheEnableStateReachesTheRecords) {
    test_support::ScratchFolder scratch;
    add_package(scratch, "a", "fx.a", "hook", "enabled_by_default = true\n");
    add_package(scratch, "b", "fx.b", "hook", "");
    // Both records end up disabled, for different reasons: fx.a by its entry of false against a
    // default of true, fx.b because it has neither an entry nor a default. The loaded state still
    // holds fx.a alone; defaults are not filled into it.
    ASSERT_TRUE(save_state(scratch / "plugins", PluginStateFile{{{"fx.a", false}}}).has_value());
    const PluginRegistry registry = load(scratch);
    ASSERT_EQ(ids(registry), (std::vector<std::string>{"fx.a", "fx.b"}));
    EXPECT_EQ(registry.records[0].status, "disabled");
    EXPECT_EQ(registry.records[1].status, "disabled");
    EXPECT_EQ(registry.state.enabled, (std::map<std::string, bool>{{"fx.a", false}}));
}

TEST(plugin_registry, TheApplicationsPathsNameThePluginsFolder) {
    test_support::ScratchFolder scratch;
    // The second argument is the data folder, and plugins live in `data/plugins` below it. The
    // AppPaths overloads for saving, loading and building the registry must all arrive there.
    const paths::AppPaths app = paths::AppPaths::portable(scratch.path(), scratch / "data");
    scratch.file("data/plugins/a/plugin.toml",
                 manifest("fx.a", "hook", "enabled_by_default = true\n"));
    scratch.file("data/plugins/a/plugin.iife.js", describing("fx.a"));
    ASSERT_TRUE(save_state(app, PluginStateFile{{{"fx.a", false}}}).has_value());
    EXPECT_TRUE(fs::is_regular_file(scratch / "data" / "plugins" / "state.toml"));
    EXPECT_EQ(PluginStateFile::load(app).enabled, (std::map<std::string, bool>{{"fx.a", false}}));
    const PluginRegistry registry = load_registry(app, testing::test_load_options());
    ASSERT_EQ(ids(registry), std::vector<std::string>{"fx.a"});
    EXPECT_EQ(registry.records[0].status, "disabled");
    const PluginStateFile enabled{{{"fx.a", true}}};
    ASSERT_TRUE(enabled.save(app).has_value());
    EXPECT_EQ(load_registry(app, testing::test_load_options()).records[0].status, "ready");
}

TEST(plugin_registry, LanguagePluginsInOrderOfOrderThenId) {
    test_support::ScratchFolder scratch;
    // Order -9 would put three packages first, and each is left out for its own reason: `d` is
    // switched off in state.toml, `h` is a hook, and `off` has neither a default nor an entry. Of
    // the rest, `z` leads with -5 and `b` ends with 100; `a` gives no order and lands between
    // them.
    add_package(scratch, "1", "b", "language", "order = 100\nenabled_by_default = true\n");
    add_package(scratch, "2", "a", "language", "enabled_by_default = true\n");
    add_package(scratch, "3", "z", "language", "order = -5\nenabled_by_default = true\n");
    add_package(scratch, "4", "d", "language", "order = -9\nenabled_by_default = true\n");
    add_package(scratch, "5", "h", "hook", "order = -9\nenabled_by_default = true\n");
    add_package(scratch, "6", "off", "language", "order = -9\n");
    scratch.file("plugins/state.toml", "[enabled]\nd = false\n");
    const PluginRegistry registry = load(scratch);
    ASSERT_EQ(registry.records.size(), 6u);
    std::vector<std::string> order;
    for (const PluginRecord& record : language_plugins(registry)) {
        order.push_back(record.manifest.id);
        // The list refers to records inside the registry and does not copy them: each address must
        // lie within the storage of `records`. The registry must therefore outlive the list, and
        // its vector must not be reallocated while the list is in use.
        EXPECT_GE(&record, registry.records.data());
        EXPECT_LT(&record, registry.records.data() + registry.records.size());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"z", "a", "b"}));
}

TEST(plugin_registry, WarningsInTheListAndOnTheLog) {
    base::LogCapture& log = testing::plugins_log();
    test_support::take_json_lines(log);
    test_support::ScratchFolder scratch;
    {
        const PluginRegistry registry = load(scratch);
        EXPECT_TRUE(registry.diagnostics_for_log().empty());
    }
    scratch.file("plugins/broken/plugin.toml", manifest("fx.broken"));
    PluginRegistry registry = load(scratch);
    ASSERT_EQ(registry.diagnostics.size(), 1u);
    const diagnostics::ParsedLogLine line = registry.diagnostics[0];
    EXPECT_EQ(line.message, "resolve plugin `fx.broken` entry at " +
                                (scratch / "plugins/broken/plugin.iife.js").native() +
                                ": No such file or directory");
    EXPECT_EQ(line.target, "velmora::plugin-loader");
    EXPECT_EQ(line.level, base::LogLevel::Warn);

    const std::vector<json::Value> events = test_support::take_json_lines(log);
    ASSERT_EQ(events.size(), 1u);
    const json::Object& event = *events[0].as_object();
    EXPECT_EQ(*event.at("level").as_string(), "WARN");
    // The same warning differs between the two places: the list has the target
    // `velmora::plugin-loader` and the bare message, while the log has the store's target and
    // names the loader in a prefix.
    EXPECT_EQ(*event.at("target").as_string(), "velmora::plugins::store");
    EXPECT_EQ(*event.at("fields").as_object()->at("message").as_string(),
              "[plugin-loader] " + line.message);

    std::vector<diagnostics::ParsedLogLine> copy = registry.diagnostics_for_log();
    EXPECT_EQ(copy, registry.diagnostics);
    // Changes to the returned list must not reach the registry, so it has to be a copy.
    copy[0].message = "changed";
    copy.push_back(line);
    EXPECT_EQ(registry.diagnostics.size(), 1u);
    EXPECT_EQ(registry.diagnostics[0], line);
}

// A plugin.toml or a state.toml that is no regular file, or is larger than
// its cap, answers at once: the package with "read failed {path}: {error}",
// the state as the empty map. A FIFO there blocked every load, and a link to
// /dev/zero read until memory ran out.
TEST(plugin_registry, OddManifestsAndStateFilesAnswerAtOnce) {
    testing::plugins_log();
    struct Odd {
        std::string what;
        std::function<void(const fs::path&)> place;
        std::string error;  // the manifest's read error
    };
    // Must outlive `cases`, whose lambdas hold it by reference. The loop variable `c` is copied
    // into each lambda instead, because it is gone after its turn of the loop.
    test_support::OddFiles odd;
    std::vector<Odd> cases;
    for (const test_support::OddCase& c : test_support::odd_cases()) {
        cases.push_back({c.name(), [&odd, c](const fs::path& path) { odd.place(path, c); },
                         "not a regular file"});
    }
    cases.push_back(
        {"a file over the cap",
         [](const fs::path& path) {
             // One byte over the cap. The text is all `#`, a valid TOML comment, so size and not
             // syntax is what gets the manifest refused.
             ASSERT_TRUE(base::write_file(path, std::string(plugin::kMaxManifestBytes + 1, '#')));
         },
         "File too large"});
    for (const Odd& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::ScratchFolder scratch;
        add_package(scratch, "a", "fx.a", "hook", "enabled_by_default = false\n");
        scratch.file("plugins/b/plugin.iife.js", describing("fx.b"));
        // Both odd files are present at once: the manifest costs `b` its record, the state reads
        // as empty, and `a` still has to load beside them.
        c.place(scratch / "plugins/b/plugin.toml");
        c.place(scratch / "plugins/state.toml");
        PluginRegistry registry;
        test_support::answers_within(std::chrono::seconds(1), "registry with " + c.what,
                                     [&] { registry = load(scratch); });
        EXPECT_EQ(ids(registry), std::vector<std::string>{"fx.a"});
        EXPECT_TRUE(registry.state.enabled.empty());
        std::vector<std::string> expected{
            "read failed " + (scratch / "plugins/b/plugin.toml").native() + ": " + c.error};
        // A folder named state.toml is listed like any other package folder.
        if (c.what.ends_with("folder")) {
            expected.insert(expected.begin(),
                            "read failed " + (scratch / "plugins/state.toml/plugin.toml").native() +
                                ": No such file or directory");
        }
        std::vector<std::string> got = messages(registry);
        // The extra line was put in front although `state.toml` sorts after `b`. With both lists
        // sorted, the comparison is about which warnings exist and not about their order.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

// A load on another thread while the state is saved again and again reads
// one of the two states, never a partial file.
TEST(plugin_registry, ALoadDuringSavesReadsAWholeState) {
    test_support::ScratchFolder scratch;
    const fs::path plugins = scratch / "plugins";
    // The two states differ in each shared key and in the number of keys, so a mixture, a cut-off
    // file or an empty map equals neither and counts as torn.
    const PluginStateFile first{{{"fx.a", false}, {"lang.vi.x", true}}};
    const PluginStateFile second{{{"fx.a", true}, {"lang.vi.x", false}, {"tone_fx", true}}};
    // Must come before the thread starts: loading a missing file gives an empty map, which would
    // count as torn.
    ASSERT_TRUE(first.save(plugins).has_value());

    std::atomic<bool> done{false};
    // Plain integers are enough, because only the loader thread changes them and this thread reads
    // them after join().
    int loads = 0;
    int torn = 0;
    std::thread loader([&] {
        while (!done.load()) {
            const PluginStateFile read = PluginStateFile::load(plugins);
            torn += read != first && read != second ? 1 : 0;
            ++loads;
        }
    });
    // Even rounds save `second` and odd ones `first`, so each of the 60 saves changes the
    // contents.
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE((i % 2 == 0 ? second : first).save(plugins).has_value());
    }
    done.store(true);
    loader.join();
    EXPECT_GT(loads, 0);
    EXPECT_EQ(torn, 0);
}

// A describe memo keeps the answers of unchanged bytes: the script runs again
// only when its entry or one of its files changed, and never for a failure
// it gave. Sessions are counted through the set-up's vector-math step.
TEST(plugin_registry, ADescribeMemoRunsOnlyChangedPackages) {
    testing::plugins_log();
    test_support::ScratchFolder scratch;
    add_package(scratch, "a", "fx.a", "hook",
                "enabled_by_default = true\nfs = { data = \"data.bin\" }\n");
    scratch.file("plugins/a/data.bin", "one");
    scratch.file("plugins/broken/plugin.toml", manifest("fx.broken"));
    scratch.file("plugins/broken/plugin.iife.js", "throw new Error('no');\n");

    int sessions = 0;
    // The options hold only a pointer to it, so it must live as long as they are used. It carries
    // the answers from one load_registry call to the next.
    DescribeMemo memo;
    LoadOptions options = testing::test_load_options();
    options.describe_memo = &memo;
    options.vector_math = [&sessions](JSContext*) -> std::expected<void, GuestError> {
        ++sessions;
        return {};
    };
    const auto names = [&] {
        const PluginRegistry registry = load_registry(scratch / "plugins", options);
        std::vector<std::string> out;
        out.reserve(registry.records.size());
        for (const PluginRecord& record : registry.records) {
            out.push_back(record.describe.name);
        }
        return out;
    };

    EXPECT_EQ(names(), (std::vector<std::string>{"Named fx.a"}));
    // The sessions per load are 2 for `a` and `broken`, 1 when only `broken` runs, 2 after the
    // data changed, 2 after the entry changed and 1 at the end, which adds up to 2, 3, 5, 7 and 8.
    // A failed describe is thus tried anew on each load.
    EXPECT_EQ(sessions, 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"Named fx.a"}));
    EXPECT_EQ(sessions, 3) << "only the failing package runs again";

    // `two` is as long as `one`, so the file's length alone would not reveal the change.
    scratch.file("plugins/a/data.bin", "two");
    EXPECT_EQ(names(), (std::vector<std::string>{"Named fx.a"}));
    EXPECT_EQ(sessions, 5) << "a changed file runs the script again";

    scratch.file("plugins/a/plugin.iife.js", describing("fx.a", "hook", ", name: 'Renamed'"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Renamed"}));
    EXPECT_EQ(sessions, 7) << "a changed entry runs again";
    EXPECT_EQ(names(), (std::vector<std::string>{"Renamed"}));
    EXPECT_EQ(sessions, 8);
}

TEST(plugin_registry, TheCommittedFixtureFolder) {
    const PluginRegistry registry =
        load_registry(fs::path(VELMORA_TEST_DATA_DIR) / "plugins", testing::test_load_options());
    std::vector<std::string> records;
    records.reserve(registry.records.size());
    for (const PluginRecord& record : registry.records) {
        records.push_back(record.manifest.id + " " + record.status);
    }
    EXPECT_EQ(records,
              (std::vector<std::string>{"fx.test.scale ready", "fx.test.tampered hash mismatch"}));
    // One of the two warnings belongs to fx.test.tampered, since a hash mismatch gives a warning
    // as well as a record.
    EXPECT_EQ(messages(registry).size(), 2u);
}

}  // namespace
}  // namespace velmora::plugins::store

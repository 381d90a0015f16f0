// The language reload over the real plugin host: lang.vi.test, package
// variants written beside it, and fx.test.scale, a post-pitch package
// without controls.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app_fixture.hpp"
#include "velmora/app/language_module_reading.hpp"
#include "velmora/app/plugin_attributes.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/im_export/plugin_io_format.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

// Three controls, offering postPitch: a pitch-effect package of its own.
constexpr std::string_view kThreeManifest =
    "id = \"fx.test.three\"\nversion = \"1.0.0\"\nname = \"Three\"\nrole = \"hook\"\n"
    "stage = \"post_pitch\"\nenabled_by_default = false\n";
constexpr std::string_view kThreeDefinition =
    "{id: 'fx.test.three', name: 'Three', controls: ["
    "{key: 'a', label: 'A', type: 'number', default: 1, cacheScope: 'f0_and_later'},"
    "{key: 'b', label: 'B', type: 'boolean', default: false, cacheScope: 'f0_and_later'},"
    "{key: 'c', label: 'C', type: 'string', default: 'x', cacheScope: 'mix_only'}],"
    "postPitch(ctx) { return {f0: ctx.f0}; }}";

// A language describe answer of `id` with `name` and the given JSON tails.
std::string language_describe(std::string_view id, std::string_view name,
                              std::string_view ops = R"(["describe"])",
                              std::string_view controls = "[]") {
    // The answer is joined as plain text, so `ops` and `controls` must already be valid JSON, and
    // `id` and `name` must need no escaping. The fixed version 2.0.0 is what the status lines of
    // canned modules show.
    return std::string(R"({"protocol":"velmora.plugin/v1","id":")") + std::string(id) +
           R"(","version":"2.0.0","name":")" + std::string(name) + R"(","role":"language","ops":)" +
           std::string(ops) + R"(,"controls":)" + std::string(controls) + "}";
}

// Gives each test a plugins folder that already holds the scale package. A test adds its own
// packages with `canned` or `write_package`, starts the app, points the active cast at a module
// with `use_module`, and calls `reload` to pick up changes made on disk since start-up.
class LanguageReload : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Copied before a test calls `start`, so the load at start-up already finds the package.
        fs::copy(fs::path(VELMORA_SCALE_PLUGIN_DIR), plugins() / "scale",
                 fs::copy_options::recursive);
    }

    fs::path plugins() const { return data / "plugins"; }

    // Writes a language package whose folder is named after its id and whose module gives the
    // canned `replies`. `extra` goes into the manifest, for instance "order = 200" to change its
    // place in the listing. It returns void because ASSERT_TRUE leaves the function with a plain
    // return.
    void canned(std::string_view id, const testlang::CannedReplies& replies = {},
                std::string_view extra = "") {
        auto written =
            testlang::write_package(plugins(), id, testlang::language_manifest(id, extra),
                                    testlang::canned_module(id, replies));
        ASSERT_TRUE(written) << written.error().message();
    }

    // Reads the plugins folder afresh, as a rescan does, and reloads.
    static void reload(VelmoraApp& app) {
        const paths::AppPaths paths = paths::AppPaths::discover();
        // The registry is replaced before the engine reloads, so a package that was added or
        // switched off on disk is seen in its new state. Both steps use the same paths.
        app.panels.plugins_ui.registry = plugins::store::load_registry(paths);
        app.reload_language_engine(paths);
    }

    static void use_module(VelmoraApp& app, std::string id) {
        // Editing goes through a document of the app's own, so snapshots held elsewhere keep their
        // old content. The module id belongs to the cast of the active channel, not to the whole
        // document.
        score::ScoreDocument& doc = app.make_document_unique();
        doc.cast_mut(doc.active_channel).language_plugin_id = std::move(id);
    }

    // Keys come back in row order, so comparing the result also checks the order. A package
    // without rows gives an empty list.
    static std::vector<std::string> row_keys(const VelmoraApp& app, std::string_view package) {
        std::vector<std::string> keys;
        for (const app_state::PluginAttributeRow& row : app.plugin_attributes) {
            if (row.package_id == package) {
                keys.push_back(row.control.key);
            }
        }
        return keys;
    }
};

TEST_F(LanguageReload, AttributesFromAPackage) {
    plugin::PluginControl a;
    a.key = "a";
    plugin::PluginControl b;
    b.key = "b";
    const std::vector<plugin::PluginControl> two{a, b};
    // The two flags are copied to every row: the first becomes `post_pitch_package`, the second
    // `default_enabled`.
    const auto rows = attributes_from_package("fx.p", "P", two, true, false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].control.key, "b");
    EXPECT_EQ(rows[1].package_id, "fx.p");
    EXPECT_EQ(rows[1].package_name, "P");
    EXPECT_TRUE(rows[1].post_pitch_package);
    EXPECT_FALSE(rows[1].default_enabled);

    // With no controls and no post-pitch stage there is nothing for the user to set, so no row is
    // made.
    EXPECT_TRUE(attributes_from_package("fx.p", "P", {}, false, true).empty());

    // A post-pitch package without controls still needs a switch, so it gets one boolean row with
    // the key "_layer", grouped under the package's name.
    const auto layer = attributes_from_package("fx.p", "P", {}, true, true);
    ASSERT_EQ(layer.size(), 1u);
    plugin::PluginControl expected;
    expected.key = "_layer";
    expected.label = "Active";
    expected.control_type = plugin::PluginControlType::Boolean;
    expected.default_value = json::Value(true);
    expected.cache_scope = plugin::PluginCacheScope::F0AndLater;
    expected.group = "P";
    expected.stages = {"pitch"};
    EXPECT_EQ(layer[0].control.key, expected.key);
    EXPECT_EQ(layer[0].control.label, expected.label);
    EXPECT_EQ(layer[0].control.control_type, expected.control_type);
    EXPECT_EQ(layer[0].control.default_value, expected.default_value);
    EXPECT_TRUE(layer[0].control.choices.empty());
    EXPECT_EQ(layer[0].control.cache_scope, expected.cache_scope);
    EXPECT_EQ(layer[0].control.group, expected.group);
    EXPECT_EQ(layer[0].control.stages, expected.stages);
    EXPECT_EQ(layer[0].package_id, "fx.p");
    EXPECT_TRUE(layer[0].post_pitch_package);
    EXPECT_TRUE(layer[0].default_enabled);
}

TEST_F(LanguageReload, LoadsTheActiveModuleAndEveryEnabledPackage) {
    // The folder is called "three" while the manifest says "fx.test.three"; rows and the state
    // file go by the manifest's id.
    ASSERT_TRUE(testlang::write_package(plugins(), "three", kThreeManifest,
                                        testlang::registering(kThreeDefinition)));
    // Off by default, switched on by the user: its new layers start off.
    data.file("plugins/state.toml", "[enabled]\n\"fx.test.three\" = true\n");
    // Listed after lang.vi.test, which the language "vi" then finds first.
    canned("lang.vi.anon", {{"describe", language_describe("lang.vi.anon", "")}}, "order = 200\n");
    const auto app = start();
    // Start-up keeps its own status line.
    EXPECT_TRUE(app->status.starts_with("Loaded demo «Đếm sao» — ")) << app->status;

    use_module(*app, "   ");  // blank: found by the cast's language
    // Cleared so that the flags checked at the end come from the reload alone.
    app->edit = {};
    // A planted leftover: the reload has to rebuild the list of formats, not add to it, for the
    // list to end up empty.
    im_export::PluginIoFormat stale;
    stale.id = "stale";
    app->plugin_io_formats.push_back(stale);
    reload(*app);
    EXPECT_EQ(app->status, "Language module · lang.vi.test · lang.vi.test v0.1.0");
    EXPECT_TRUE(app->warnings.empty());
    // The second module describes itself with an empty name, so its id stands in as the name.
    const std::vector<std::pair<std::string, std::string>> modules{
        {"lang.vi.test", "Test Vietnamese"}, {"lang.vi.anon", "lang.vi.anon"}};
    EXPECT_EQ(app->language_modules, modules);

    // The module first, then the other packages in registry order; the
    // canned language module is not the active one and gives no rows.
    std::vector<std::string> packages;
    // Folds neighbouring rows of one package into a single entry. A package whose rows were
    // scattered would show up twice, so the comparison also proves that each package's rows stay
    // together.
    for (const app_state::PluginAttributeRow& row : app->plugin_attributes) {
        if (packages.empty() || packages.back() != row.package_id) {
            packages.push_back(row.package_id);
        }
    }
    EXPECT_EQ(packages,
              (std::vector<std::string>{"lang.vi.test", "fx.test.scale", "fx.test.three"}));
    EXPECT_EQ(row_keys(*app, "lang.vi.test"),
              (std::vector<std::string>{"consonantMs", "codaMs", "showPhoneSplits"}));
    EXPECT_EQ(row_keys(*app, "fx.test.three"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(row_keys(*app, "fx.test.scale"), std::vector<std::string>{"_layer"});
    for (const app_state::PluginAttributeRow& row : app->plugin_attributes) {
        SCOPED_TRACE(row.package_id + " " + row.control.key);
        const bool module = row.package_id == "lang.vi.test";
        EXPECT_EQ(row.post_pitch_package, !module);
        // The module's layer is on; the others take their manifests' default.
        EXPECT_EQ(row.default_enabled, row.package_id != "fx.test.three");
    }
    // Searches by the `package_id` member through a projection. The group of a "_layer" row
    // repeats the package's display name, not its id.
    const auto scale = std::ranges::find(app->plugin_attributes, "fx.test.scale",
                                         &app_state::PluginAttributeRow::package_id);
    ASSERT_NE(scale, app->plugin_attributes.end());
    EXPECT_EQ(scale->package_name, "Scale");
    EXPECT_EQ(scale->control.group, "Scale");

    EXPECT_EQ(app->timing_ux.phone_splits.label, "Show tone splits");
    EXPECT_TRUE(app->show_phone_splits);
    EXPECT_TRUE(app->plugin_io_formats.empty());  // none of these packages imports or exports
    // A reload makes the plan preview, phone rows and sound stale, but it is not an edit of the
    // song, so `unsaved` stays clear.
    EXPECT_EQ(app->edit, (app_state::EditFlags{false, true, true, true}));
}

TEST_F(LanguageReload, StartUpLoadsTheModuleAndKeepsItsStatus) {
    auto demo = start();
    EXPECT_TRUE(demo->status.starts_with("Loaded demo «Đếm sao» — ")) << demo->status;
    EXPECT_TRUE(demo->warnings.empty());
    // The three rows are consonantMs, codaMs and showPhoneSplits, the same as after an explicit
    // reload.
    EXPECT_EQ(row_keys(*demo, "lang.vi.test").size(), 3u);
    EXPECT_EQ(row_keys(*demo, "fx.test.scale"), std::vector<std::string>{"_layer"});
    EXPECT_EQ(demo->language_modules.size(), 1u);
    // One editor at a time: a second one on the data folder would keep a
    // workspace of its own and say so.
    demo.reset();

    // A project naming a module that is not installed opens all the same.
    score::ScoreDocument doc;
    doc.casts[0].language_plugin_id = "lang.vi.gone";
    const fs::path path = data / "song.velmora";
    ASSERT_TRUE(project::save_with_settings(path, doc, project::VocalRenderSettings::cpu(1)));
    const auto opened = start(settings(), path);
    // On opening, the missing module is reported in the warnings while the status keeps the
    // "Opened" text. An explicit reload puts the same message in the status as well.
    EXPECT_EQ(opened->status, "Opened " + base::path_text(path));
    EXPECT_EQ(opened->warnings, std::vector<std::string>{"language module missing: lang.vi.gone"});
    // A missing language module does not hold back the rows of other packages.
    EXPECT_EQ(row_keys(*opened, "fx.test.scale"), std::vector<std::string>{"_layer"});
}

TEST_F(LanguageReload, TakesTheModulesTimingToggleAndListsItsRowsOnce) {
    // The key "showPhoneSplits" is what ties this control to the timing toggle; its label, help
    // and default fill the toggle in that order.
    const std::string controls =
        R"([{"key":"showPhoneSplits","label":"Splits","type":"boolean","default":false,)"
        R"("help":"Split them","cacheScope":"mix_only"}])";
    canned(
        "lang.vi.splits",
        {{"describe", language_describe("lang.vi.splits", "Splits", R"(["describe"])", controls)}});
    const auto app = start();
    use_module(*app, "lang.vi.splits");
    reload(*app);
    EXPECT_EQ(app->status, "Language module · lang.vi.splits · lang.vi.splits v2.0.0");
    EXPECT_EQ(app->timing_ux.phone_splits,
              (surface::TimingUxToggle{"Splits", "Split them", false}));
    // The current state of the toggle follows the control's default, here false, where
    // lang.vi.test gives true.
    EXPECT_FALSE(app->show_phone_splits);
    // Feeding the toggle does not take the control out of the list, nor does it add a second row
    // for it.
    EXPECT_EQ(row_keys(*app, "lang.vi.splits"), std::vector<std::string>{"showPhoneSplits"});
    // lang.vi.test is still installed, but a language module gives rows just while it is the
    // active one.
    EXPECT_TRUE(row_keys(*app, "lang.vi.test").empty());
    EXPECT_EQ(app->plugin_attributes.front().package_name, "Splits");
}

TEST_F(LanguageReload, AModuleThatCannotLoadClearsWhatItWouldHaveFed) {
    struct Case {
        std::string name;
        std::string plugin_id;
        std::string message;
    };
    // A package whose entry differs from the digest its manifest vouches for.
    ASSERT_TRUE(testlang::write_package(
        plugins(), "tampered", testlang::language_manifest("lang.vi.tampered"),
        testlang::canned_module("lang.vi.tampered"), {}, std::string(64, '0')));
    // For a digest mismatch the message quotes both the manifest's digest and the one computed
    // from the entry. A folder path in place of an id is treated as an unknown id, even though
    // that folder exists.
    const Case cases[] = {
        {"an unknown id", "lang.vi.nosuch", "language module missing: lang.vi.nosuch"},
        {"a package that fails its digest", "lang.vi.tampered",
         "language plugin lang.vi.tampered entry hash mismatch: plugin.toml " +
             std::string(64, '0') + ", actual " +
             plugins::store::hex_sha256(testlang::canned_module("lang.vi.tampered"))},
        {"a path is no id", (testlang::package_dir()).string(),
         "language module missing: " + testlang::package_dir().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto app = start();
        use_module(*app, c.plugin_id);
        // A reference into the app, so the checks after the reload read the new state. Each field
        // below is given a non-default value first; otherwise a reload that cleared nothing would
        // pass unnoticed.
        PreviewFields& p = app->previews;
        p.phone_events = std::make_shared<const std::vector<sinsy::PhoneEvent>>(1);
        p.phone_rows.resize(2);
        p.engine_timing.emplace();
        p.engine_timing_track = "voice-1";
        p.f0_vis.emplace();
        p.f0_vis_track = "voice-1";
        p.pitch_vis_stale = true;
        app->timing_ux.phone_splits.label = "other";
        app->pitch_influence_policy.emplace();
        // The old warning must be gone afterwards: the reload replaces the list, while the render
        // log keeps its lines and grows by exactly one.
        app->warnings = {"earlier"};
        const std::size_t lines = app->render_progress.log.size();
        reload(*app);

        EXPECT_EQ(app->status, c.message);
        EXPECT_EQ(app->warnings, std::vector<std::string>{c.message});
        ASSERT_EQ(app->render_progress.log.size(), lines + 1);
        EXPECT_EQ(app->render_progress.log.back().message, c.message);
        EXPECT_EQ(app->render_progress.log.back().level, settings::RenderLogLevel::Warn);
        EXPECT_EQ(app->render_progress.log.back().target, std::nullopt);
        // The events end up as an empty list and not as a null pointer, so code that reads them
        // can still dereference.
        EXPECT_TRUE(p.phone_events && p.phone_events->empty());
        EXPECT_TRUE(p.phone_rows.empty());
        EXPECT_FALSE(p.engine_timing || p.engine_timing_track || p.f0_vis || p.f0_vis_track);
        EXPECT_FALSE(p.pitch_vis_stale);
        // The label "other" set above has gone back to its default, so a failed load does not
        // leave the previous module's wording behind.
        EXPECT_EQ(app->timing_ux, surface::TimingUxOptions{});
        EXPECT_FALSE(app->pitch_influence_policy);
        // The other packages' rows are still built.
        EXPECT_EQ(row_keys(*app, "fx.test.scale"), std::vector<std::string>{"_layer"});
        // The app started with lang.vi.test, yet its rows are not kept as a fallback when the
        // named module fails.
        EXPECT_TRUE(row_keys(*app, "lang.vi.test").empty());
        // Even a failed load marks these as stale, since what they were built from has been
        // cleared.
        EXPECT_TRUE(app->edit.plan_preview_stale && app->edit.phone_rows_stale &&
                    app->edit.sound_stale);
    }
}

TEST_F(LanguageReload, ADisabledPackageIsSwitchedOffInEveryCast) {
    const auto app = start();
    {
        score::ScoreDocument& doc = app->make_document_unique();
        // Casts 0 and 3 are edited and cast 1 is left without layers, which shows that the reload
        // reaches beyond the active cast and does not add layers where there were none.
        for (const std::uint8_t c : {0, 3}) {
            score::VocalCast& cast = doc.cast_mut(score::MidiChannel{c});
            cast.plugin_layers = {{"fx.test.scale", true}, {"fx.other", true}};
        }
    }
    app->edit = {};
    // One timing belongs to the package and the other to a step that is not a package; just the
    // first may disappear when the package is switched off.
    app->render_progress.hook_timings = {{"fx.test.scale", 2.5}, {"pitch_expression", 1.0}};
    // While the package is enabled, a reload keeps its row and both timings. This is the baseline
    // for the second reload.
    reload(*app);
    EXPECT_EQ(row_keys(*app, "fx.test.scale"), std::vector<std::string>{"_layer"});
    EXPECT_EQ(app->render_progress.hook_timings.size(), 2u);

    // The package stays on disk and is switched off by its id in the state file, so its layers
    // remain in the casts with `enabled` set to false instead of being removed.
    data.file("plugins/state.toml", "[enabled]\n\"fx.test.scale\" = false\n");
    // Holding this snapshot makes the document shared, so the reload has to copy it before
    // changing layers.
    const workers::DocumentSnapshot before = app->document;
    reload(*app);
    EXPECT_TRUE(row_keys(*app, "fx.test.scale").empty());
    for (const std::uint8_t c : {0, 3}) {
        const std::vector<track::PluginLayer> expected{{"fx.test.scale", false},
                                                       {"fx.other", true}};
        EXPECT_EQ(app->document->casts[c].plugin_layers, expected) << int(c);
        // The held snapshot is not written through.
        EXPECT_TRUE(before->casts[c].plugin_layers[0].enabled);
    }
    EXPECT_TRUE(app->document->casts[1].plugin_layers.empty());
    // The layers did change, but through the plugin state and not through the user's editing, so
    // the project is not marked as unsaved.
    EXPECT_FALSE(app->edit.unsaved);
    EXPECT_EQ(app->render_progress.hook_timings,
              (std::unordered_map<std::string, double>{{"pitch_expression", 1.0}}));

    // Nothing left to switch off: the document is not copied again.
    const workers::DocumentSnapshot after = app->document;
    reload(*app);
    // Compares the snapshots themselves, not their content, so even an identical copy would fail
    // here.
    EXPECT_EQ(app->document, after);
}

TEST_F(LanguageReload, AModuleThatFailsToDescribeIsNamedByItsId) {
    canned(
        "lang.vi.post",
        {{"describe", language_describe("lang.vi.post", "Post", R"(["describe","postPitch"])")}});
    // Finding the module succeeds with the good answer first, so the later failure can be blamed
    // on `describe` alone.
    auto module = surface::SorvaneNozzle::discover_for_plugin(plugins(), "lang.vi.post");
    ASSERT_TRUE(module) << module.error().display();

    const LanguageModuleReading answering = read_language_module(*module);
    EXPECT_EQ(answering.module_id, "lang.vi.post");
    // The module lists postPitch among its ops but has no controls, so it gets the same single
    // "_layer" row as a post-pitch package would.
    ASSERT_EQ(answering.rows.size(), 1u);
    EXPECT_EQ(answering.rows[0].control.key, "_layer");
    EXPECT_EQ(answering.rows[0].package_name, "Post");

    // The module stops answering describe after it was found.
    module->source = testlang::canned_module("lang.vi.post", {{"describe", "not json"}});
    // Just the source held in memory was changed. Reading gives no error: rows are empty and the
    // toggles are at their defaults, while the id and version known from finding the module still
    // make up the status line.
    const LanguageModuleReading silent = read_language_module(*module);
    EXPECT_EQ(silent.module_id, "lang.vi.post");
    EXPECT_TRUE(silent.rows.empty());
    EXPECT_EQ(silent.timing_ux, surface::TimingUxOptions{});
    EXPECT_EQ(silent.status, "Language module · lang.vi.post · lang.vi.post v2.0.0");
}

}  // namespace
}  // namespace velmora::app

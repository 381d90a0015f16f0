#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "canned_module.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/surface/language_tag.hpp"
#include "velmora/surface/plan_error.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::surface {
namespace {

using testing::language_module;
using testing::registering;
using testing::write_package;

TEST(nozzle_resolution, LanguageTagTakesTheTextUpToTheSecondDot) {
    struct Case {
        std::string_view id;
        std::optional<std::string_view> tag;
    };
    const Case cases[] = {
        {"lang.vi.core", "vi"},    {"lang.vi.core.extra", "vi"}, {"lang.Vi.x", "Vi"},
        {"lang.vi", std::nullopt}, {"lang..x", std::nullopt},    {"lang.", std::nullopt},
        {"lang", std::nullopt},    {"xlang.vi.x", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(language_tag(c.id), c.tag) << c.id;
    }
}

TEST(nozzle_resolution, PlanErrorDisplaysByKind) {
    EXPECT_EQ(PlanError::other("x").display(), "x");
    EXPECT_EQ(PlanError::incompatible_schema("x").display(), "incompatible language schema: x");
    EXPECT_EQ(PlanError::unsupported_route("x").display(), "unsupported language route: x");
    EXPECT_EQ(fmt::format("{}", PlanError::unsupported_route("en")),
              "unsupported language route: en");
}

class sorvane_discovery : public ::testing::Test {
  protected:
    test_support::ScratchFolder plugins;
};

TEST_F(sorvane_discovery, ByLanguageTakesTheFirstInRegistryOrderAndTheDescribedVersion) {
    write_package(plugins, "b", "lang.vi.b", language_module("lang.vi.b"));
    write_package(plugins, "a", "lang.vi.a", language_module("lang.vi.a"));
    auto nozzle =
        SorvaneNozzle::discover_for_language(plugins.path(), score::LanguageId::from("vi"));
    ASSERT_TRUE(nozzle) << nozzle.error().display();
    EXPECT_EQ(nozzle->plugin_id, "lang.vi.a");
    EXPECT_EQ(nozzle->manifest.module_id, "lang.vi.a");
    EXPECT_EQ(nozzle->manifest.module_version, "2.0.0");
    EXPECT_EQ(nozzle->manifest.protocol, "velmora.language/v2");
    EXPECT_EQ(nozzle->manifest.source_sha256, plugins::store::hex_sha256(nozzle->source));
    EXPECT_EQ(nozzle->manifest.bundle_hash, nozzle->manifest.source_sha256);
    EXPECT_TRUE(nozzle->manifest.routes.empty());
    EXPECT_EQ(nozzle->languages, std::vector{score::LanguageId::from("vi")});
    EXPECT_EQ(nozzle->entry_path, (plugins.path() / "a" / "plugin.iife.js").string());
    EXPECT_TRUE(nozzle->parameters.empty());

    EXPECT_EQ(SorvaneNozzle::discover_for_language(plugins.path(), score::LanguageId::from("VI"))
                  .error()
                  .display(),
              "no installed language module for VI");
}

TEST_F(sorvane_discovery, ByLanguageFollowsTheTagAndTheOrder) {
    struct Package {
        std::string id;
        std::string extra = {};
    };
    struct Case {
        std::string name;
        std::vector<Package> packages;
        std::string found;
    };
    const Case cases[] = {
        {"a tag with further parts", {{"lang.vi.core.extra"}}, "lang.vi.core.extra"},
        {"another case of the tag", {{"lang.VI.x"}}, "no installed language module for vi"},
        {"the lower order first",
         {{"lang.vi.a", "order = 100\n"}, {"lang.vi.b", "order = 50\n"}},
         "lang.vi.b"},
    };
    for (const Case& c : cases) {
        const test_support::ScratchFolder folder;
        for (const Package& p : c.packages) {
            auto written = velmora::testlang::write_language_package(
                folder.path(), p.id, p.id, language_module(p.id), "", p.extra);
            ASSERT_TRUE(written) << c.name;
        }
        auto nozzle =
            SorvaneNozzle::discover_for_language(folder.path(), score::LanguageId::from("vi"));
        EXPECT_EQ(nozzle ? nozzle->plugin_id : nozzle.error().display(), c.found) << c.name;
    }
}

TEST_F(sorvane_discovery, ADisabledModuleIsNeverFound) {
    write_package(plugins, "a", "lang.vi.a", language_module("lang.vi.a"));
    plugins.file("state.toml", "[enabled]\n\"lang.vi.a\" = false\n");
    EXPECT_EQ(SorvaneNozzle::discover_for_language(plugins.path(), score::LanguageId::from("vi"))
                  .error()
                  .display(),
              "no installed language module for vi");
    EXPECT_EQ(SorvaneNozzle::discover_for_plugin(plugins.path(), "lang.vi.a").error().display(),
              "language module missing: lang.vi.a");
}

// The path-less forms look in the plugins folder of the discovered paths.
TEST_F(sorvane_discovery, ThePathLessFormsUseThePortableFolder) {
    write_package(plugins, "plugins/a", "lang.vi.a", language_module("lang.vi.a"));
    const char* before = std::getenv("VELMORA_PORTABLE_DIR");
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    ASSERT_EQ(::setenv("VELMORA_PORTABLE_DIR", plugins.path().c_str(), 1), 0);
    auto by_language = SorvaneNozzle::discover_for_language(score::LanguageId::from("vi"));
    auto by_id = SorvaneNozzle::discover_for_plugin("lang.vi.a");
    auto missing = SorvaneNozzle::discover_for_plugin("lang.vi.b");
    if (saved) {
        ::setenv("VELMORA_PORTABLE_DIR", saved->c_str(), 1);
    } else {
        ::unsetenv("VELMORA_PORTABLE_DIR");
    }
    EXPECT_EQ(by_language ? by_language->plugin_id : by_language.error().display(), "lang.vi.a");
    EXPECT_EQ(by_id ? by_id->plugin_id : by_id.error().display(), "lang.vi.a");
    EXPECT_EQ(missing ? missing->plugin_id : missing.error().display(),
              "language module missing: lang.vi.b");
}

TEST_F(sorvane_discovery, FindsTheInstalledTestModule) {
    ASSERT_TRUE(velmora::testlang::install(plugins.path()));
    auto nozzle =
        SorvaneNozzle::discover_for_language(plugins.path(), score::LanguageId::from("vi"));
    ASSERT_TRUE(nozzle) << nozzle.error().display();
    EXPECT_EQ(nozzle->plugin_id, "lang.vi.test");
    EXPECT_EQ(nozzle->manifest.module_version, "0.1.0");
    EXPECT_EQ(nozzle->languages, std::vector{score::LanguageId::from("vi")});
    EXPECT_EQ(nozzle->manifest.source_sha256, plugins::store::hex_sha256(nozzle->source));
    EXPECT_EQ(nozzle->manifest.bundle_hash, nozzle->manifest.source_sha256);
}

TEST_F(sorvane_discovery, AFailingFirstCandidateIsReturnedWithoutTryingTheNext) {
    write_package(plugins, "a", "lang.vi.a", language_module("lang.vi.a"), std::string(64, '0'));
    write_package(plugins, "b", "lang.vi.b", language_module("lang.vi.b"));
    // The registry keeps a mismatching package as a record; discovery reads
    // its entry again and refuses it.
    auto nozzle =
        SorvaneNozzle::discover_for_language(plugins.path(), score::LanguageId::from("vi"));
    ASSERT_FALSE(nozzle);
    EXPECT_EQ(nozzle.error().display(),
              "language plugin lang.vi.a entry hash mismatch: plugin.toml " + std::string(64, '0') +
                  ", actual " + plugins::store::hex_sha256(language_module("lang.vi.a")));
}

TEST_F(sorvane_discovery, TheManifestDigestComparesWithoutCaseAndWithoutTrimming) {
    const std::string script = language_module("lang.vi.a");
    std::string upper = plugins::store::hex_sha256(script);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    write_package(plugins, "a", "lang.vi.a", script, upper);
    EXPECT_TRUE(SorvaneNozzle::discover_for_plugin(plugins.path(), "lang.vi.a"));

    write_package(plugins, "a", "lang.vi.a", script, upper + " ");
    auto spaced = SorvaneNozzle::discover_for_plugin(plugins.path(), "lang.vi.a");
    ASSERT_FALSE(spaced);
    EXPECT_EQ(spaced.error().display(),
              "language plugin lang.vi.a entry hash mismatch: plugin.toml " + upper + " , actual " +
                  plugins::store::hex_sha256(script));
}

TEST_F(sorvane_discovery, AnIdWithoutATagIsNeverFoundByLanguageAndRefusedAfterDescribe) {
    write_package(plugins, "v", "lang.vi", language_module("lang.vi"));
    EXPECT_EQ(SorvaneNozzle::discover_for_language(plugins.path(), score::LanguageId::from("vi"))
                  .error()
                  .display(),
              "no installed language module for vi");
    EXPECT_EQ(SorvaneNozzle::discover_for_plugin(plugins.path(), "lang.vi").error().display(),
              "language plugin id lang.vi must follow lang.<tag>.*");
    EXPECT_EQ(SorvaneNozzle::discover_for_plugin(plugins.path(), " lang.vi").error().display(),
              "language module missing:  lang.vi");
}

// The file changed after the registry loaded it: resolution reads it again.
TEST_F(sorvane_discovery, EntryFailuresAfterTheRegistryLoadNameWhatFailed) {
    const std::string script = language_module("lang.vi.g");
    write_package(plugins, "g", "lang.vi.g", script, "actual");
    const auto registry = plugins::store::load_registry(plugins.path());
    ASSERT_EQ(registry.records.size(), 1u);
    const plugins::store::PluginRecord& record = registry.records.front();
    ASSERT_TRUE(resolve_plugin_record(record));

    plugins.file("g/plugin.iife.js", script + "// \xff\n");
    EXPECT_EQ(resolve_plugin_record(record).error().display(),
              "language plugin lang.vi.g entry hash mismatch: plugin.toml " +
                  plugins::store::hex_sha256(script) + ", actual " +
                  plugins::store::hex_sha256(script + "// \xff\n"));

    plugins::store::PluginRecord unverified = record;
    unverified.manifest.sha256.reset();
    EXPECT_EQ(resolve_plugin_record(unverified).error().display(),
              "language plugin lang.vi.g entry is not UTF-8: invalid utf-8 sequence of 1 bytes "
              "from index " +
                  std::to_string(script.size() + 3));

    std::filesystem::remove(plugins / "g" / "plugin.iife.js");
    EXPECT_EQ(resolve_plugin_record(unverified).error().display(),
              "read language plugin " + (record.dir / "plugin.iife.js").string() +
                  ": No such file or directory");
}

// An entry outside the package never runs, wherever the file it names is.
TEST_F(sorvane_discovery, AnEntryOutsideThePackageIsRefused) {
    const std::string script = language_module("lang.vi.g");
    write_package(plugins, "g", "lang.vi.g", script, "actual");
    plugins.file("x.js", script);
    const auto registry = plugins::store::load_registry(plugins.path());
    ASSERT_EQ(registry.records.size(), 1u);
    const std::string entries[] = {"../x.js", (plugins / "x.js").string(),
                                   (plugins / "g" / "plugin.iife.js").string()};
    for (const std::string& entry : entries) {
        plugins::store::PluginRecord record = registry.records.front();
        record.manifest.entry = entry;
        EXPECT_EQ(resolve_plugin_record(record).error().display(),
                  "read language plugin " + (record.dir / entry).string() +
                      ": entry must use a package-relative path")
            << entry;
    }
}

TEST_F(sorvane_discovery, TheDescribeAnswerMustNameThePackageAsALanguage) {
    ResolvedPlugin resolved{registering("{id: 'lang.vi.h', role: 'hook', stage: 'post_pitch', "
                                        "postPitch(c) { return c.f0; }}"),
                            {},
                            "/x/plugin.iife.js",
                            "lang.vi.h",
                            {}};
    EXPECT_EQ(SorvaneNozzle::from_resolved(resolved).error().display(),
              "language plugin lang.vi.h described role=hook, expected language");
    resolved.source = language_module("lang.vi.other");
    EXPECT_EQ(SorvaneNozzle::from_resolved(resolved).error().display(),
              "language plugin manifest id lang.vi.h does not match describe id lang.vi.other");
}

}  // namespace
}  // namespace velmora::surface

/*
 * Checks how a plugins folder becomes a usable SorvaneNozzle, by language, by plugin id or
 * straight from a registry record. A record is first resolved, which reads the entry file and
 * checks its path, digest and encoding; the nozzle is then built from that result, which runs the
 * module's describe and compares its answer with the package. The main test is a table: a case
 * fills a scratch folder, may alter it after the registry was loaded, and compares one line of
 * text that stands for either the nozzle or its error.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "canned_module.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/surface/language_tag.hpp"
#include "velmora/surface/plan_error.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::surface {
namespace {

namespace store = plugins::store;
using testing::canned_module;
using testing::language_manifest;
using testing::registering;

TEST(nozzle_resolution, LanguageTagTakesTheTextUpToTheSecondDot) {
    struct Case {
        std::string_view id;
        std::optional<std::string_view> tag;
    };
    // A tag needs the prefix "lang.", at least one character and a second dot: "lang.vi" has no
    // second dot and "lang..x" has nothing between the two. Case is kept, so "Vi" is not folded to
    // "vi".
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

std::string upper(std::string text) {
    for (char& c : text) {
        // toupper is undefined for negative values other than EOF, which a plain char can hold,
        // hence the cast to unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// "{plugin id} {module id} v{version} [{languages}] {digest}" of a nozzle,
// the digest being source_sha256 when it equals bundle_hash and the source's
// own; else the failure.
std::string found(const std::expected<SorvaneNozzle, PlanError>& nozzle) {
    if (!nozzle) {
        return nozzle.error().display();
    }
    std::string languages;
    for (const score::LanguageId& language : nozzle->languages) {
        languages += (languages.empty() ? "" : ",") + language.text;
    }
    const language::LanguageManifest& m = nozzle->manifest;
    // A failed check shows up in the digest's place as "unexpected manifest", so the one text
    // comparison covers these fields as well.
    const bool digest_ok =
        m.source_sha256 == m.bundle_hash && m.source_sha256 == store::hex_sha256(nozzle->source) &&
        m.protocol == "velmora.language/v2" && m.routes.empty() && nozzle->parameters.empty();
    return fmt::format("{} {} v{} [{}] {}", nozzle->plugin_id, m.module_id, m.module_version,
                       languages, digest_ok ? m.source_sha256 : "unexpected manifest");
}

// A canned package whose folder is its id.
void canned(const test_support::ScratchFolder& plugins, std::string_view id,
            std::optional<std::string_view> digest = std::nullopt, std::string_view extra = "") {
    auto written = testlang::write_package(plugins.path(), id, language_manifest(id, extra),
                                           canned_module(id), {}, digest);
    // A fatal assertion returns from this helper alone, so a case still goes on to its comparison
    // after a failed write.
    ASSERT_TRUE(written) << written.error().message();
}

std::string digest_of(std::string_view id) {
    return store::hex_sha256(canned_module(id));
}

// Discovery in a plugins folder of its own per case. `find` is a language
// ("vi"), a plugin id ("id:…"), or a record of the loaded registry
// ("record:…") resolved and built directly after `after_load` had its say on
// the folder and the record.
TEST(sorvane_discovery, FindsResolvesAndBuildsTheModule) {
    using Folder = const test_support::ScratchFolder&;
    // result is a function because some errors quote the scratch folder's path, which exists only
    // once the case runs. An empty after_load means the record is used as loaded.
    struct Case {
        std::string name;
        std::function<void(Folder)> setup;
        std::string find;
        std::function<std::string(Folder)> result;
        std::function<void(Folder, store::PluginRecord&)> after_load = {};
    };
    // An unreadable entry gives a text that no digest equals, so the case fails in its comparison
    // instead of ending the test here.
    const std::string test_digest = [] {
        auto entry = base::read_file(testlang::package_dir() / "plugin.iife.js");
        return entry ? store::hex_sha256(*entry) : std::string("unreadable");
    }();
    // The stray byte sits in a script comment, second from the end, which is why the expected
    // error index is size() - 2.
    const std::string bad_bytes = canned_module("lang.vi.g") + "// \xff\n";
    const std::string hook_describe =
        R"({"protocol":"velmora.plugin/v1","id":"lang.vi.h","version":"1.0.0","name":"Hook",)"
        R"("role":"hook","stage":"post_pitch","ops":["postPitch"]})";
    // The inner lambda copies the text: the argument may be a temporary that is gone before the
    // result is asked for.
    const auto is = [](const std::string& text) { return [text](Folder) { return text; }; };
    // Expected lines carry the version that describe returned, v2.0.0 for the canned modules. A
    // search by language passes over an id without a tag, while a search by id does find it. The
    // id is compared as given, including a leading space.
    const Case cases[] = {
        {"lang.vi.test by its language", [](Folder p) { ASSERT_TRUE(testlang::install(p.path())); },
         "vi", is("lang.vi.test lang.vi.test v0.1.0 [vi] " + test_digest)},
        {"the described version replaces the manifest's", [&](Folder p) { canned(p, "lang.vi.a"); },
         "vi", is("lang.vi.a lang.vi.a v2.0.0 [vi] " + digest_of("lang.vi.a"))},
        {"a tag with further parts", [&](Folder p) { canned(p, "lang.vi.core.extra"); }, "vi",
         is("lang.vi.core.extra lang.vi.core.extra v2.0.0 [vi] " +
            digest_of("lang.vi.core.extra"))},
        {"tags compare with their case", [&](Folder p) { canned(p, "lang.VI.x"); }, "vi",
         is("no installed language module for vi")},
        {"no tag: never found by language", [&](Folder p) { canned(p, "lang.vi"); }, "vi",
         is("no installed language module for vi")},
        {"no tag: refused after its describe ran", [&](Folder p) { canned(p, "lang.vi"); },
         "id:lang.vi", is("language plugin id lang.vi must follow lang.<tag>.*")},
        {"an id is matched untrimmed", [&](Folder p) { canned(p, "lang.vi.a"); }, "id: lang.vi.a",
         is("language module missing:  lang.vi.a")},
        {"the registry's order: the lower order first",
         [&](Folder p) {
             // The orders run against the ids, so lang.vi.b at 50 comes before lang.vi.a at 100.
             canned(p, "lang.vi.a", std::nullopt, "order = 100\n");
             canned(p, "lang.vi.b", std::nullopt, "order = 50\n");
         },
         "vi", is("lang.vi.b lang.vi.b v2.0.0 [vi] " + digest_of("lang.vi.b"))},
        {"the registry's order: by id at the same order",
         [&](Folder p) {
             // Written in reverse, so that the order of creation cannot pass for the order by id.
             canned(p, "lang.vi.b");
             canned(p, "lang.vi.a");
         },
         "vi", is("lang.vi.a lang.vi.a v2.0.0 [vi] " + digest_of("lang.vi.a"))},
        {"a failing first candidate ends the discovery",
         [&](Folder p) {
             // This digest has the right length but does not match, and its error is returned
             // although lang.vi.b after it could be loaded.
             canned(p, "lang.vi.a", std::string(64, '0'));
             canned(p, "lang.vi.b");
         },
         "vi",
         is("language plugin lang.vi.a entry hash mismatch: plugin.toml " + std::string(64, '0') +
            ", actual " + digest_of("lang.vi.a"))},
        {"an upper-case digest matches",
         [&](Folder p) { canned(p, "lang.vi.a", upper(digest_of("lang.vi.a"))); }, "id:lang.vi.a",
         is("lang.vi.a lang.vi.a v2.0.0 [vi] " + digest_of("lang.vi.a"))},
        {"a digest is not trimmed",
         [&](Folder p) { canned(p, "lang.vi.a", digest_of("lang.vi.a") + " "); }, "id:lang.vi.a",
         is("language plugin lang.vi.a entry hash mismatch: plugin.toml " + digest_of("lang.vi.a") +
            " , actual " + digest_of("lang.vi.a"))},
        {"disabled in state.toml: by language",
         [&](Folder p) {
             canned(p, "lang.vi.a");
             // The id is quoted because a bare dotted key in TOML would mean nested tables.
             p.file("state.toml", "[enabled]\n\"lang.vi.a\" = false\n");
         },
         "vi", is("no installed language module for vi")},
        {"disabled in state.toml: by id",
         [&](Folder p) {
             // A disabled module is also out of reach by its exact id, and the error is the one
             // for a package that does not exist.
             canned(p, "lang.vi.a");
             p.file("state.toml", "[enabled]\n\"lang.vi.a\" = false\n");
         },
         "id:lang.vi.a", is("language module missing: lang.vi.a")},
        {"the record as loaded", [&](Folder p) { canned(p, "lang.vi.g", digest_of("lang.vi.g")); },
         "record:lang.vi.g", is("lang.vi.g lang.vi.g v2.0.0 [vi] " + digest_of("lang.vi.g"))},
        {"an entry swapped for bytes that are not UTF-8",
         [&](Folder p) { canned(p, "lang.vi.g", digest_of("lang.vi.g")); }, "record:lang.vi.g",
         is("language plugin lang.vi.g entry is not UTF-8: invalid utf-8 sequence of 1 bytes "
            "from index " +
            std::to_string(bad_bytes.size() - 2)),
         [&](Folder p, store::PluginRecord& record) {
             p.file("lang.vi.g/plugin.iife.js", bad_bytes);
             // The record's digest is moved along with the bytes so that the digest check passes
             // and the encoding check is reached; in the next case, with the old digest, the same
             // bytes fail on the hash first.
             record.manifest.sha256 = store::hex_sha256(bad_bytes);
         }},
        {"an entry swapped under the old digest",
         [&](Folder p) { canned(p, "lang.vi.g", digest_of("lang.vi.g")); }, "record:lang.vi.g",
         is("language plugin lang.vi.g entry hash mismatch: plugin.toml " + digest_of("lang.vi.g") +
            ", actual " + store::hex_sha256(bad_bytes)),
         [&](Folder p, store::PluginRecord&) { p.file("lang.vi.g/plugin.iife.js", bad_bytes); }},
        {"an entry deleted", [&](Folder p) { canned(p, "lang.vi.g"); }, "record:lang.vi.g",
         [](Folder p) {
             return "read language plugin " + (p / "lang.vi.g" / "plugin.iife.js").string() +
                    ": No such file or directory";
         },
         [](Folder p, store::PluginRecord&) {
             std::filesystem::remove(p / "lang.vi.g" / "plugin.iife.js");
         }},
        {"an entry above the package", [&](Folder p) { canned(p, "lang.vi.g"); },
         "record:lang.vi.g",
         [](Folder p) {
             return "read language plugin " + (p / "lang.vi.g" / "../x.js").string() +
                    ": entry must use a package-relative path";
         },
         [](Folder p, store::PluginRecord& record) {
             // A valid module is put at the target, so the refusal comes from the path and not
             // from a missing file.
             p.file("x.js", canned_module("lang.vi.g"));
             record.manifest.entry = "../x.js";
         }},
        {"an absolute entry", [&](Folder p) { canned(p, "lang.vi.g"); }, "record:lang.vi.g",
         [](Folder p) {
             // Joining a folder with an absolute path yields the absolute path alone, so the
             // package folder does not appear in the message.
             return "read language plugin " + (p / "x.js").string() +
                    ": entry must use a package-relative path";
         },
         [](Folder p, store::PluginRecord& record) {
             p.file("x.js", canned_module("lang.vi.g"));
             record.manifest.entry = (p / "x.js").string();
         }},
        {"a hook's record",
         [&](Folder p) {
             ASSERT_TRUE(testlang::write_package(
                 p.path(), "lang.vi.h",
                 "id = \"lang.vi.h\"\nversion = \"1.0.0\"\nname = \"Hook\"\nrole = \"hook\"\n"
                 "stage = \"post_pitch\"\nenabled_by_default = true\n",
                 canned_module("lang.vi.h", {{"describe", hook_describe}})));
         },
         "record:lang.vi.h",
         is("language plugin lang.vi.h described role=hook, expected language")},
    };
    for (const Case& c : cases) {
        const test_support::ScratchFolder plugins;
        c.setup(plugins);
        // Starts as an error, so a record that is never found shows up in the comparison.
        std::expected<SorvaneNozzle, PlanError> nozzle =
            std::unexpected(PlanError::other("no such record"));
        // substr(3) cuts just the prefix, so "id: lang.vi.a" searches for the id with its space.
        if (c.find.starts_with("id:")) {
            nozzle = SorvaneNozzle::discover_for_plugin(plugins.path(), c.find.substr(3));
        } else if (c.find.starts_with("record:")) {
            const store::PluginRegistry registry = store::load_registry(plugins.path());
            for (const store::PluginRecord& loaded : registry.records) {
                if (loaded.manifest.id == c.find.substr(7)) {
                    // A copy, as the registry is const and after_load may change the record.
                    store::PluginRecord record = loaded;
                    if (c.after_load) {
                        c.after_load(plugins, record);
                    }
                    // Resolving comes after after_load, so it meets the changed file or record;
                    // had it run earlier, the swapped and deleted entries would go unnoticed.
                    auto resolved = resolve_plugin_record(record);
                    nozzle = resolved ? SorvaneNozzle::from_resolved(std::move(*resolved))
                                      : std::unexpected(resolved.error());
                }
            }
        } else {
            nozzle = SorvaneNozzle::discover_for_language(plugins.path(),
                                                          score::LanguageId::from(c.find));
        }
        EXPECT_EQ(found(nozzle), c.result(plugins)) << c.name;
    }
}

// The path-less forms look in the plugins folder of the discovered paths.
TEST(sorvane_discovery, ThePathLessFormsUseThePortableFolder) {
    const test_support::ScratchFolder portable;
    // The folder is named a, not after the id, so the lookup has to go by the manifest.
    ASSERT_TRUE(testlang::write_package(
        portable.path(), "plugins/a", language_manifest("lang.vi.a"), canned_module("lang.vi.a")));
    const char* before = std::getenv("VELMORA_PORTABLE_DIR");
    // Copied at once, since the text getenv points to may be replaced by setenv.
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    ASSERT_EQ(::setenv("VELMORA_PORTABLE_DIR", portable.path().c_str(), 1), 0);
    // The results are held until the variable is restored: a fatal assertion in between would
    // return with the changed value still in the process.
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

// A resolved plugin built by hand: the describe answer must name the package.
TEST(sorvane_discovery, TheDescribeIdMustBeThePackageId) {
    // from_resolved works on the source in memory, so the path /x/plugin.iife.js need not exist.
    ResolvedPlugin resolved{
        canned_module("lang.vi.other"), {}, "/x/plugin.iife.js", "lang.vi.h", {}};
    EXPECT_EQ(SorvaneNozzle::from_resolved(resolved).error().display(),
              "language plugin manifest id lang.vi.h does not match describe id lang.vi.other");
    // The describe id is checked before the id form: describe runs first.
    const ResolvedPlugin untagged{
        canned_module("lang.vi.x"), {}, "/x/plugin.iife.js", "lang.vi", {}};
    EXPECT_EQ(SorvaneNozzle::from_resolved(untagged).error().display(),
              "language plugin manifest id lang.vi does not match describe id lang.vi.x");
    // Now the described id equals the package id, so the build succeeds and the path and the
    // default limits can be checked.
    resolved.source = registering("{id: 'lang.vi.h', role: 'language'}");
    auto built = SorvaneNozzle::from_resolved(resolved);
    ASSERT_TRUE(built) << built.error().display();
    EXPECT_EQ(built->entry_path, "/x/plugin.iife.js");
    EXPECT_EQ(built->call_timeout, nozzle_call_timeout);
    EXPECT_EQ(built->memory_limit, nozzle_memory_limit);
}

}  // namespace
}  // namespace velmora::surface

/*
 * Pins the exact text of plugin cache keys. A fragment is the id, "@", the version, ":" and the
 * BLAKE3 hex digest of the parameters written as compact JSON with sorted keys; a key is the
 * fragments joined by "|". The tests rebuild the hashed JSON by hand, so a change in number
 * format, spacing or key order shows up as a different digest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/base/hash.hpp"
#include "velmora/plugin/cache_key.hpp"

namespace velmora::plugin {
namespace {

using json::Value;

constexpr std::string_view glide =
    "glide@7:6e46dd10defc9b56c29a6ec56b508c21f54c08192194e4df25bf36f0c9c3c279";
constexpr std::string_view echo =
    "echo@2:603bc920341ba4b69839343b0b09a44f4ee3c89720bc41208cd14096164c31a7";

// Searches from the right because an id or version may hold colons, while the hex digest after the
// last one can't.
std::string digest_of(const std::string& fragment) {
    return fragment.substr(fragment.rfind(':') + 1);
}

TEST(PluginCacheKey, FragmentsOfTheWorkedExample) {
    EXPECT_EQ(plugin_cache_fragment("glide", "7", PluginConfig{}), glide);
    EXPECT_EQ(base::blake3_hex("{}"), digest_of(std::string(glide)));
    EXPECT_EQ(plugin_cache_fragment("echo", "2", PluginConfig{{"mode", "soft"}, {"depth", 0.5}}),
              echo);
    EXPECT_EQ(base::blake3_hex(R"({"depth":0.5,"mode":"soft"})"), digest_of(std::string(echo)));
    // Parameters held as a JSON object hash alike.
    EXPECT_EQ(plugin_cache_fragment("echo", "2", json::Object{{"mode", "soft"}, {"depth", 0.5}}),
              echo);
}

TEST(PluginCacheKey, InsertionOrderDoesNotMatter) {
    PluginConfig a;
    // Inserts both the outer keys and the nested y and b out of order, so sorting must reach inner
    // objects too.
    a.emplace("z", Value(json::Object{{"y", 1}, {"b", 2}}));
    a.emplace("a", Value(json::Array{Value(1.5), Value()}));
    PluginConfig b;
    b.emplace("a", Value(json::Array{Value(1.5), Value()}));
    b.emplace("z", Value(json::Object{{"b", 2}, {"y", 1}}));
    EXPECT_EQ(plugin_cache_fragment("h", "1", a), plugin_cache_fragment("h", "1", b));
    EXPECT_EQ(digest_of(plugin_cache_fragment("h", "1", a)),
              base::blake3_hex(R"({"a":[1.5,null],"z":{"b":2,"y":1}})"));
}

TEST(PluginCacheKey, EveryParameterChangeChangesTheDigest) {
    // 1 and 1.0 must differ, as must a null parameter and no parameter at all.
    const std::vector<PluginConfig> variants{
        {{"k", 1}},   {{"k", 1.5}},  {{"k", 1.0}},     {{"k", "a"}}, {{"k", "A"}},
        {{"K", "a"}}, {{"k", true}}, {{"k", Value()}}, {},
    };
    std::vector<std::string> seen;
    for (const PluginConfig& c : variants) {
        const std::string f = plugin_cache_fragment("h", "1", c);
        // Comparing with all earlier fragments covers each of the 36 pairs.
        for (const std::string& earlier : seen) {
            EXPECT_NE(f, earlier);
        }
        seen.push_back(f);
    }
}

TEST(PluginCacheKey, IdAndVersionPassUnchanged) {
    const std::string empty = plugin_cache_fragment("x", "", PluginConfig{});
    EXPECT_EQ(empty, "x@:" + base::blake3_hex("{}"));
    EXPECT_EQ(plugin_cache_fragment("", "", PluginConfig{}), "@:" + base::blake3_hex("{}"));
    // Separators and quotes inside the id or version are not escaped.
    EXPECT_EQ(plugin_cache_fragment("a@b|c", "1:2\"", PluginConfig{}),
              "a@b|c@1:2\":" + base::blake3_hex("{}"));
}

TEST(PluginCacheKey, KeysJoinFragments) {
    const std::string e(echo);
    const std::string g(glide);
    EXPECT_EQ(plugins_cache_key({}), "");
    EXPECT_EQ(plugins_cache_key(std::vector<std::string>{e}), e);
    EXPECT_EQ(plugins_cache_key(std::vector<std::string>{e, g}), e + "|" + g);
    // An empty fragment keeps its place, giving two bars in a row.
    EXPECT_EQ(plugins_cache_key(std::vector<std::string>{g, "", e}), g + "||" + e);
}

}  // namespace
}  // namespace velmora::plugin

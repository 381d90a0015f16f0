#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "support.hpp"
#include "velmora/plugin/manifest.hpp"

namespace velmora::plugin {
namespace {

using testing::dump;
using testing::fixture;

// Bytes that steer a mutation towards TOML's structure.
constexpr std::string_view structural = "[]{}=\"'.,#\n\\-+0123456789eEnaiftu \t\r\x7F\xC3\xA9\xEF";

std::string mutate(std::string text, std::mt19937_64& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = text.empty() ? 0 : rng() % text.size();
        const char byte = (rng() % 2 == 0) ? structural[rng() % structural.size()]
                                           : static_cast<char>(rng() & 0xFF);
        switch (rng() % 5) {
            case 0:  // replace
                if (!text.empty()) {
                    text[at] = byte;
                }
                break;
            case 1:  // insert
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
                break;
            case 2:  // delete a short run
                text.erase(at, 1 + rng() % 8);
                break;
            case 3: {  // repeat a short run elsewhere
                const std::string run = text.substr(at, 1 + rng() % 16);
                const std::size_t to = text.empty() ? 0 : rng() % text.size();
                text.insert(to, run);
                break;
            }
            default:  // cut the text short
                text.resize(at);
                break;
        }
    }
    return text;
}

// Every mutated text parses or fails with a manifest error, without a crash
// or a hang; whatever parses and can be written reads back equal.
class PluginManifestFuzz : public ::testing::TestWithParam<std::string_view> {};

TEST_P(PluginManifestFuzz, MutatedFixturesParseOrFail) {
    const std::string original = fixture(GetParam());
    ASSERT_TRUE(parse_manifest(original));
    std::mt19937_64 rng(0x5eed'0000 + original.size());
    int parsed = 0;
    for (int i = 0; i < 1500; ++i) {
        const std::string text = mutate(original, rng);
        std::expected<PluginManifest, PluginProtocolError> m = parse_manifest(text);
        if (!m) {
            const auto& kind = m.error().kind();
            EXPECT_TRUE(m.error().is<PluginProtocolError::Manifest>() ||
                        m.error().is<PluginProtocolError::ProtocolMismatch>())
                << kind.index();
            continue;
        }
        ++parsed;
        std::expected<std::string, toml::WriteError> written = m->to_toml_string();
        if (!written) {
            continue;  // a null default, from a non-finite float
        }
        std::expected<PluginManifest, PluginProtocolError> again = parse_manifest(*written);
        ASSERT_TRUE(again) << again.error().display() << "\nfrom:\n" << text;
        EXPECT_EQ(dump(*again), dump(*m)) << "from:\n" << text;
        EXPECT_EQ(again->to_toml_string().value_or("?"), *written) << "from:\n" << text;
    }
    // The corpus must not collapse into texts that all fail.
    EXPECT_GT(parsed, 50);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PluginManifestFuzz,
                         ::testing::Values("language.toml", "post_pitch_hook.toml",
                                           "sectioned.toml", "everything.toml"),
                         [](const auto& info) { return testing::case_name(info.param); });

// Inline nesting is bounded by the TOML reader; one level below the bound
// reads and writes back.
TEST(PluginManifestFuzzNesting, DeepInlineValues) {
    const std::string head =
        "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = \"number\"\n"
        "cacheScope = \"mix_only\"\ndefault = ";
    auto nested = [&](int depth) {
        return head + std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']') + "\n";
    };
    auto deep = parse_manifest(nested(200));
    ASSERT_TRUE(deep) << deep.error().display();
    auto text = deep->to_toml_string();
    ASSERT_TRUE(text);
    auto again = parse_manifest(*text);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(dump(*again), dump(*deep));

    auto too_deep = parse_manifest(nested(5000));
    ASSERT_FALSE(too_deep);
    EXPECT_TRUE(
        too_deep.error().display().starts_with("plugin.toml: TOML parse error at line 6, column "));
}

// Tables nested through long headers and dotted keys fail instead of
// exhausting the stack, in skipped keys and in a control default alike.
TEST(PluginManifestFuzzNesting, DeepKeyPaths) {
    std::string path;
    for (int i = 0; i < 60000; ++i) {
        path += ".a";
    }
    const std::string control =
        "[[ui.controls]]\nkey = \"k\"\nlabel = \"L\"\ntype = \"number\"\n"
        "cacheScope = \"mix_only\"\n";
    const std::string nested =
        std::string(control).append("[ui.controls.default").append(path).append("]\ny = 1\n");
    for (const std::string& text : {"[x" + path + "]\ny = 1\n", "x" + path + " = 1\n", nested}) {
        auto m = parse_manifest(text);
        ASSERT_FALSE(m);
        EXPECT_TRUE(m.error().display().starts_with("plugin.toml: TOML parse error at line "))
            << m.error().display().substr(0, 200);
    }
}

}  // namespace
}  // namespace velmora::plugin

/*
 * Compares the one-line text that compact_params makes of a parameter object with the exact text
 * expected, over a table of objects. Pairs come out in key order, whatever order they were given
 * in. A string that is too long is cut before it is quoted and so keeps its closing quote, while
 * other JSON text is cut as it stands and ends at the ellipsis.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvantel/hooks/chain.hpp"

namespace {

namespace qh = quorvantel::hooks;
namespace vj = velmora::json;

TEST(hook_chain, CompactParams) {
    const std::string sixty(60, 'x');
    const std::string quotes(30, '"');  // 30 raw bytes, 62 once escaped
    // The two-byte character fills bytes 44 and 45 of 56, so a cut after 45 bytes would split it
    // and has to step back to 44.
    const std::string accents = std::string(44, 'a') + "\xc3\xa9" + std::string(10, 'b');
    std::string escaped_quotes = "\"";  // the first 45 bytes of its JSON text
    // The opening quote and 22 escapes of two bytes make 1 + 44 = 45 bytes.
    for (int i = 0; i < 22; ++i) {
        escaped_quotes += "\\\"";
    }
    struct Case {
        const char* name;
        vj::Object params;
        std::string text;
    };
    // In the long array the bracket, two 18-byte numbers and two commas take 39 bytes, which
    // leaves six, "0.5799", before the cut at 45.
    const std::vector<Case> cases = {
        {"empty", {}, "{}"},
        {"string", {{"a", "x"}}, R"(a="x")"},
        {"60-byte string", {{"a", sixty}}, "a=\"" + std::string(45, 'x') + "\u2026\""},
        // Quoted, 46 bytes fill the 48; two more are cut like any long text.
        {"46-byte string", {{"a", std::string(46, 'y')}}, "a=\"" + std::string(46, 'y') + "\""},
        {"48-byte string", {{"a", std::string(48, 'y')}}, "a=\"" + std::string(44, 'y') + "\u2026"},
        {"key order", {{"n", 1.5}, {"b", true}}, "b=true, n=1.5"},
        {"null and integers", {{"z", nullptr}, {"i", -3}, {"u", 7U}}, "i=-3, u=7, z=null"},
        {"widened float", {{"amount", 0.7f}}, "amount=0.699999988079071"},
        {"short array", {{"e", vj::Array{0.0, 0.58f}}}, "e=[0.0,0.5799999833106995]"},
        {"long array",
         {{"e", vj::Array{0.58f, 0.58f, 0.58f, 0.58f}}},
         "e=[0.5799999833106995,0.5799999833106995,0.5799\u2026"},
        {"object", {{"o", vj::Object{{"k", "v"}}}}, R"(o={"k":"v"})"},
        {"escaping lengthens", {{"q", quotes}}, "q=" + escaped_quotes + "\u2026"},
        {"raw cut inside a character",
         {{"s", accents}},
         "s=\"" + std::string(44, 'a') + "\u2026\""},
        {"escaped cut inside a character",
         {{"s", vj::Array{std::string(41, 'a') + "\xe2\x82\xac\xe2\x82\xac"}}},
         "s=[\"" + std::string(41, 'a') + "\u2026"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qh::compact_params(c.params), c.text) << c.name;
    }
}

}  // namespace

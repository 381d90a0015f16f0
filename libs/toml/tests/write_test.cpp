/*
 * Pins down the exact text the TOML writer produces and shows that reading that text back loses
 * nothing the writer needs. Builder functions make sample tables. The tests compare write() with
 * literal expected text, and for the two document-like samples pass the same table to
 * expect_round_trip. That helper parses the text, rebuilds a writer tree through the JSON decoder
 * interface and writes it again. A last test covers converting JSON values into TOML values,
 * including ones that have no TOML form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velmora/toml/read.hpp"
#include "velmora/toml/write.hpp"

namespace velmora::toml {
namespace {

using json::Decoder;
using json::Result;

// Reads a document back into a writer tree: tables in source order, kinds
// kept (integers, floats, strings, booleans, arrays, tables).
Result<Value> tree(Decoder& d) {
    // Peeking only selects the branch; the branch's own read call then takes the value. The first
    // error at any depth is returned unchanged through all the recursive calls.
    Result<json::Token> t = d.peek();
    if (!t) {
        return std::unexpected(t.error());
    }
    switch (*t) {
        case json::Token::Bool: {
            auto b = d.read_bool("a boolean");
            if (!b) {
                return std::unexpected(b.error());
            }
            return Value(*b);
        }
        // Integers and floats need separate branches because the writer spells them differently: 1
        // is written as "1" and 1.0 as "1.0", so merging the two kinds would change the second
        // text.
        case json::Token::Integer: {
            auto i = json::read_integer<std::int64_t>(d);
            if (!i) {
                return std::unexpected(i.error());
            }
            return Value(*i);
        }
        case json::Token::Float: {
            auto f = json::read_f64(d);
            if (!f) {
                return std::unexpected(f.error());
            }
            return Value(*f);
        }
        case json::Token::String: {
            auto s = json::read_string(d);
            if (!s) {
                return std::unexpected(s.error());
            }
            return Value(*s);
        }
        case json::Token::Array: {
            Array a;
            // The callback runs once per element and recurses through tree, so nested arrays and
            // tables need no extra code. Its error ends up in r, and the partly filled array is
            // then dropped.
            auto r = json::read_sequence(d, [&](Decoder& e) -> Result<void> {
                auto v = tree(e);
                if (!v) {
                    return std::unexpected(v.error());
                }
                a.push_back(std::move(*v));
                return {};
            });
            if (!r) {
                return std::unexpected(r.error());
            }
            return Value(std::move(a));
        }
        // Every token kind not handled above is read as a map, so a value that is not a table is
        // left for read_map to judge.
        default: {
            Table table;
            auto r = json::read_map(d, [&](std::string_view k, Decoder& e) -> Result<void> {
                auto v = tree(e);
                if (!v) {
                    return std::unexpected(v.error());
                }
                // The key arrives as a view, so it is copied into an owned string. Inserting in
                // the order read matters, since the table's order decides the order of the written
                // lines.
                table.insert(std::string(k), std::move(*v));
                return {};
            });
            if (!r) {
                return std::unexpected(r.error());
            }
            return Value(std::move(table));
        }
    }
}

// Write, read back, write again: the two texts must be identical.
void expect_round_trip(const Table& doc) {
    // Texts are compared, not trees, because the writer may reorder keys. In manifest(), "help" is
    // inserted after "default" but written before it, so the tree read back has a different order
    // from doc although both write the same text.
    const std::string text = write(doc);
    auto reader = Reader::parse(text);
    // ASSERT_TRUE leaves only this helper, which must return void for it to compile; the calling
    // test carries on. It also guards the dereference of reader below.
    ASSERT_TRUE(reader) << reader.error().to_string() << text;
    auto back = tree(reader->root());
    ASSERT_TRUE(back) << back.error().to_string();
    // std::get throws if the root came back as anything but a table.
    EXPECT_EQ(write(std::get<Table>(back->storage())), text);
}

Table manifest() {
    // Covers 0.0, which must keep its fraction, next to the integer 1, which must not gain one.
    Table control1{{"key", "depth"},
                   {"label", "Depth"},
                   {"type", "number"},
                   {"min", 0.0},
                   {"max", 1.5},
                   {"default", 0.5},
                   {"cacheScope", "f0_and_later"},
                   {"groupIndex", 1},
                   {"stages", Array{"f0", "pitch"}}};
    // The table and the array of tables deliberately sit before "help" and "cacheScope". The
    // writer has to move those two plain keys ahead, because in TOML a key that follows a header
    // belongs to that header's table.
    Table control2{{"key", "style"},
                   {"label", "It's \"style\""},
                   {"type", "choice"},
                   {"default", Table{{"name", "soft"}, {"weird key", Array{1}}}},
                   {"choices", Array{Table{{"value", "soft"}, {"label", "Soft"}},
                                     Table{{"value", "hard"}, {"label", "C:\\hard"}}}},
                   {"help", "two\nlines"},
                   {"cacheScope", "mix_only"}};
    Table root;
    // Insertion order is part of the expected result. The special cases here are an empty table, a
    // key containing a dot, an empty key, and "ui", which holds nothing but an array of tables.
    root.insert("protocol", "velmora.plugin/v1")
        .insert("id", "x")
        .insert("version", "1.0.0")
        .insert("name", "X")
        .insert("role", "hook")
        .insert("stage", "post_pitch")
        .insert("runtime", "quickjs")
        .insert("entry", "plugin.iife.js")
        .insert("order", 100)
        .insert("enabled_by_default", false)
        .insert("package", Table{{"id", "x"},
                                 {"name", "X"},
                                 {"version", "1.0.0"},
                                 {"authors", Array{"A", "B"}},
                                 {"license", "MIT"}})
        .insert("verification", Table{})
        .insert("fs", Table{{"data.bin", "data/data.bin"}, {"main", "main.js"}, {"", "empty"}})
        .insert("ui", Table{{"controls", Array{control1, control2}}})
        .insert("update",
                Table{{"metadata_url", "https://example.invalid/plugin.toml"}, {"enabled", true}});
    return root;
}

TEST(TomlWriter, ManifestLayout) {
    // "verification" keeps its header though empty, while "ui" gets none of its own because
    // [[ui.controls]] implies it. A one-element array stays on its line, as in [1]; longer ones
    // take a line per element with a trailing comma. The backslash in C:\hard leads to a
    // single-quoted literal, but the label with both quote kinds must be escaped, since a TOML
    // literal cannot contain an apostrophe.
    EXPECT_EQ(write(manifest()),
              "protocol = \"velmora.plugin/v1\"\n"
              "id = \"x\"\n"
              "version = \"1.0.0\"\n"
              "name = \"X\"\n"
              "role = \"hook\"\n"
              "stage = \"post_pitch\"\n"
              "runtime = \"quickjs\"\n"
              "entry = \"plugin.iife.js\"\n"
              "order = 100\n"
              "enabled_by_default = false\n"
              "\n"
              "[package]\n"
              "id = \"x\"\n"
              "name = \"X\"\n"
              "version = \"1.0.0\"\n"
              "authors = [\n"
              "    \"A\",\n"
              "    \"B\",\n"
              "]\n"
              "license = \"MIT\"\n"
              "\n"
              "[verification]\n"
              "\n"
              "[fs]\n"
              "\"data.bin\" = \"data/data.bin\"\n"
              "main = \"main.js\"\n"
              "\"\" = \"empty\"\n"
              "\n"
              "[[ui.controls]]\n"
              "key = \"depth\"\n"
              "label = \"Depth\"\n"
              "type = \"number\"\n"
              "min = 0.0\n"
              "max = 1.5\n"
              "default = 0.5\n"
              "cacheScope = \"f0_and_later\"\n"
              "groupIndex = 1\n"
              "stages = [\n"
              "    \"f0\",\n"
              "    \"pitch\",\n"
              "]\n"
              "\n"
              "[[ui.controls]]\n"
              "key = \"style\"\n"
              "label = \"It's \\\"style\\\"\"\n"
              "type = \"choice\"\n"
              "help = \"two\\nlines\"\n"
              "cacheScope = \"mix_only\"\n"
              "\n"
              "[ui.controls.default]\n"
              "name = \"soft\"\n"
              "\"weird key\" = [1]\n"
              "\n"
              "[[ui.controls.choices]]\n"
              "value = \"soft\"\n"
              "label = \"Soft\"\n"
              "\n"
              "[[ui.controls.choices]]\n"
              "value = \"hard\"\n"
              "label = 'C:\\hard'\n"
              "\n"
              "[update]\n"
              "metadata_url = \"https://example.invalid/plugin.toml\"\n"
              "enabled = true\n");
    expect_round_trip(manifest());
}

Table metadata() {
    Table root;
    // "updated_unix" follows an array of strings, which is an ordinary key and value, so it stays
    // in its place instead of being moved up.
    root.insert("format", 1)
        .insert("id", "ALTO")
        .insert("version", "1.2.0")
        .insert("source_url", "https://example.invalid/alto.zip")
        .insert("archive_size", 123456789)
        .insert("archive_sha256", "ABCDEF0123")
        .insert("installed_parts", Array{"timing", "pitch", "mel", "wave"})
        .insert("updated_unix", 1700000000);
    return root;
}

TEST(TomlWriter, MetadataLayout) {
    EXPECT_EQ(write(metadata()),
              "format = 1\n"
              "id = \"ALTO\"\n"
              "version = \"1.2.0\"\n"
              "source_url = \"https://example.invalid/alto.zip\"\n"
              "archive_size = 123456789\n"
              "archive_sha256 = \"ABCDEF0123\"\n"
              "installed_parts = [\n"
              "    \"timing\",\n"
              "    \"pitch\",\n"
              "    \"mel\",\n"
              "    \"wave\",\n"
              "]\n"
              "updated_unix = 1700000000\n");
    expect_round_trip(metadata());
}

TEST(TomlWriter, ValueForms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // "d" mixes a table with an integer, so it cannot become [[d]] sections and its empty table is
    // written inline as {}. "e" holds only a table, so just [e.only] appears, after "f" and "g".
    Table t{{"a", Array{}},
            {"b", Array{1.0}},
            {"c", Array{1e300, -0.0, 0.1, nan, -nan, inf, -inf}},
            {"d", Array{Table{}, 1}},
            {"e", Table{{"only", Table{}}}},
            {"f", "tab\there"},
            {"g", "del\x7f"}};
    EXPECT_EQ(write(t),
              "a = []\n"
              "b = [1.0]\n"
              "c = [\n"
              "    1" +
                  std::string(300, '0') +
                  ".0,\n"
                  "    -0.0,\n"
                  "    0.1,\n"
                  "    nan,\n"
                  "    -nan,\n"
                  "    inf,\n"
                  "    -inf,\n"
                  "]\n"
                  "d = [\n"
                  "    {},\n"
                  "    1,\n"
                  "]\n"
                  "f = \"tab\there\"\n"
                  "g = \"del\\u007F\"\n"
                  "\n"
                  "[e.only]\n");
}

TEST(TomlWriter, FromJson) {
    // "b" is given first, yet the expected text has "a" first, so the order of the JSON
    // initializer does not carry over.
    auto ok = from_json(json::Value(json::Object{{"b", 1}, {"a", json::Array{true, 0.5}}}));
    ASSERT_TRUE(ok);
    EXPECT_EQ(write(Table{{"default", *ok}}), "[default]\na = [\n    true,\n    0.5,\n]\nb = 1\n");
    // TOML has no null, so an empty JSON value is refused instead of being dropped.
    EXPECT_EQ(from_json(json::Value()).error().message, "unsupported unit type");
    // The limit is the signed 64-bit range: 18446744073709551615 fails even inside an array, while
    // 9223372036854775807, checked below, is still accepted.
    EXPECT_EQ(from_json(json::Value(json::Array{std::numeric_limits<std::uint64_t>::max()}))
                  .error()
                  .message,
              "out-of-range value for u64 type");
    EXPECT_TRUE(from_json(json::Value(std::numeric_limits<std::int64_t>::max())));
}

}  // namespace
}  // namespace velmora::toml

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "velmora/json/write.hpp"
#include "velmora/toml/read.hpp"

namespace velmora::toml {
namespace {

using json::Decoder;
using json::Result;

// Reads the root table's key `k` with `read`, or the failure's text.
template <typename F>
std::string key(std::string_view text, std::string_view k, F&& read) {
    auto doc = Reader::parse(text);
    if (!doc) {
        return "!" + doc.error().to_string();
    }
    std::string out = "(absent)";
    auto r = json::read_map(doc->root(), [&](std::string_view name, Decoder& d) -> Result<void> {
        if (name != k) {
            return d.skip();
        }
        auto v = read(d);
        if (!v) {
            return std::unexpected(v.error());
        }
        out = *v;
        return {};
    });
    if (!r) {
        return "!" + r.error().to_string();
    }
    return out;
}

Result<std::string> as_string(Decoder& d) {
    return json::read_string(d);
}

Result<std::string> as_i32(Decoder& d) {
    auto v = json::read_integer<std::int32_t>(d);
    if (!v) {
        return std::unexpected(v.error());
    }
    return std::to_string(*v);
}

Result<std::string> as_f64(Decoder& d) {
    auto v = json::read_f64(d);
    if (!v) {
        return std::unexpected(v.error());
    }
    std::string out;
    json::CompactWriter(out).number(*v);
    return out;
}

Result<std::string> as_value(Decoder& d) {
    auto v = d.read_value();
    if (!v) {
        return std::unexpected(v.error());
    }
    return json::to_compact(*v);
}

constexpr std::array<std::string_view, 4> roles{"language", "hook", "importer", "exporter"};

Result<std::string> as_role(Decoder& d) {
    auto v = json::read_variant(d, roles, "enum PackageRole");
    if (!v) {
        return std::unexpected(v.error());
    }
    return std::string(roles[*v]);
}

TEST(TomlReader, ValuesKeepTheirKinds) {
    EXPECT_EQ(key("\xEF\xBB\xBFid = \"x\"\n", "id", as_string), "x");
    EXPECT_EQ(key("order = 5", "order", as_i32), "5");
    EXPECT_EQ(key("min = 0", "min", as_f64), "0.0");
    EXPECT_EQ(key("d = 1979-05-27T07:32:00Z", "d", as_string), "1979-05-27T07:32:00Z");
    EXPECT_EQ(key("d = 1979-05-27T00:32:00.999-07:30", "d", as_string),
              "1979-05-27T00:32:00.999-07:30");
    EXPECT_EQ(key("d = 1979-05-27", "d", as_string), "1979-05-27");
    EXPECT_EQ(key("d = 07:32:00", "d", as_string), "07:32:00");
    EXPECT_EQ(key("v = { b = [1, 2.5, nan, inf], a = 1979-05-27, c = {} }", "v", as_value),
              R"({"a":"1979-05-27","b":[1,2.5,null,null],"c":{}})");
    EXPECT_EQ(key("role = \"hook\"", "role", as_role), "hook");
    EXPECT_EQ(key("role = { hook = {} }", "role", as_role), "hook");
    EXPECT_EQ(key("role = { exporter = [] }", "role", as_role), "exporter");
}

TEST(TomlReader, PositionedReports) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"role = \"Hook\"\n",
         "!TOML parse error at line 1, column 8\n"
         "  |\n"
         "1 | role = \"Hook\"\n"
         "  |        ^^^^^^\n"
         "unknown variant `Hook`, expected one of `language`, `hook`, `importer`, `exporter`\n"},
        {"a = 1\n\nrole = 5\n",
         "!TOML parse error at line 3, column 8\n"
         "  |\n"
         "3 | role = 5\n"
         "  |        ^\n"
         "wanted string or table\n"},
        {"order = 2147483648",
         "!TOML parse error at line 1, column 9\n"
         "  |\n"
         "1 | order = 2147483648\n"
         "  |         ^^^^^^^^^^\n"
         "invalid value: integer `2147483648`, expected i32\n"},
        {"order = 1.5",
         "!TOML parse error at line 1, column 9\n"
         "  |\n"
         "1 | order = 1.5\n"
         "  |         ^^^\n"
         "invalid type: floating point `1.5`, expected i32\n"},
        {"id = [\"x\"]",
         "!TOML parse error at line 1, column 6\n"
         "  |\n"
         "1 | id = [\"x\"]\n"
         "  |      ^^^^^\n"
         "invalid type: sequence, expected a string\n"},
        // Syntax errors: the reader's own wording at the place it stopped.
        {"a = 1\na = 2\n",
         "!TOML parse error at line 2, column 5\n"
         "  |\n"
         "2 | a = 2\n"
         "  |     ^\n"
         "Error while parsing key-value pair: cannot redefine existing integer 'a'\n"},
        {"x = \"\xc3\xa9\xc3\xa9\" y\n",
         "!TOML parse error at line 1, column 10\n"
         "  |\n"
         "1 | x = \"\xc3\xa9\xc3\xa9\" y\n"
         "  |          ^\n"
         "Error while parsing key-value pair: expected a comment or whitespace, saw 'y'\n"},
    };
    for (const auto& c : cases) {
        const std::string k = c.text.find("role") != std::string::npos    ? "role"
                              : c.text.find("order") != std::string::npos ? "order"
                              : c.text.find("id") != std::string::npos    ? "id"
                                                                          : "x";
        std::string got;
        if (k == "role") {
            got = key(c.text, k, as_role);
        } else if (k == "order") {
            got = key(c.text, k, as_i32);
        } else {
            got = key(c.text, k, as_string);
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

// A section record: table or positional array.
struct Update {
    std::string metadata_url;
    std::optional<std::string> entry_url;
    bool enabled = true;
};

constexpr std::array<json::Field, 3> update_fields{{
    {"metadata_url", json::Presence::Required},
    {"entry_url", json::Presence::Defaulted},
    {"enabled", json::Presence::Defaulted},
}};

std::string read_update(std::string_view text) {
    auto doc = Reader::parse(text);
    if (!doc) {
        return "!" + doc.error().to_string();
    }
    Update u;
    auto r = json::read_map(doc->root(), [&](std::string_view name, Decoder& d) -> Result<void> {
        if (name != "update") {
            return d.skip();
        }
        return json::read_record(d, {"PluginUpdate", update_fields},
                                 [&](std::size_t i, Decoder& dec) -> Result<void> {
                                     if (i == 2) {
                                         auto b = json::read_bool(dec);
                                         if (!b) {
                                             return std::unexpected(b.error());
                                         }
                                         u.enabled = *b;
                                         return {};
                                     }
                                     auto s = json::read_string(dec);
                                     if (!s) {
                                         return std::unexpected(s.error());
                                     }
                                     (i == 0 ? u.metadata_url : u.entry_url.emplace()) = *s;
                                     return {};
                                 });
    });
    if (!r) {
        return "!" + r.error().to_string();
    }
    return u.metadata_url + "|" + u.entry_url.value_or("-") + "|" + (u.enabled ? "on" : "off");
}

TEST(TomlReader, Records) {
    EXPECT_EQ(read_update("[update]\nmetadata_url = \"m\"\n"), "m|-|on");
    EXPECT_EQ(read_update("update = { metadata_url = \"m\", enabled = false }"), "m|-|off");
    // The positional form ignores values beyond the last field.
    EXPECT_EQ(read_update("update = [\"m\", \"e\", false, 4]"), "m|e|off");
    EXPECT_EQ(read_update("update = [\"m\"]"), "m|-|on");
    EXPECT_EQ(read_update("x = 1\n\n[update]\nentry_url = \"e\"\n"),
              "!TOML parse error at line 3, column 1\n"
              "  |\n"
              "3 | [update]\n"
              "  | ^^^^^^^^\n"
              "missing field `metadata_url`\n");
    EXPECT_EQ(read_update("update = []"),
              "!TOML parse error at line 1, column 10\n"
              "  |\n"
              "1 | update = []\n"
              "  |          ^^\n"
              "invalid length 0, expected struct PluginUpdate with 3 elements\n");
    EXPECT_EQ(read_update("update = \"x\""),
              "!TOML parse error at line 1, column 10\n"
              "  |\n"
              "1 | update = \"x\"\n"
              "  |          ^^^\n"
              "invalid type: string \"x\", expected struct PluginUpdate\n");
}

TEST(TomlReader, UnknownFieldRefusedAtItsValue) {
    auto doc = Reader::parse("metadata_url = \"m\"\nzz = 1\n");
    ASSERT_TRUE(doc);
    auto r =
        json::read_record(doc->root(), {"PluginUpdate", update_fields, json::UnknownKeys::Refuse},
                          [](std::size_t, Decoder& d) { return d.skip(); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              "TOML parse error at line 2, column 6\n"
              "  |\n"
              "2 | zz = 1\n"
              "  |      ^\n"
              "unknown field `zz`, expected one of `metadata_url`, `entry_url`, `enabled`\n");
}

TEST(TomlReader, KeysInSourceOrderAndRootFailuresWithoutPlace) {
    auto doc = Reader::parse("zeta = 1\nalpha = 2\n[m]\nb = 1\na = 2\n");
    ASSERT_TRUE(doc);
    std::string order;
    auto r = json::read_map(doc->root(), [&](std::string_view k, Decoder& d) -> Result<void> {
        order += std::string(k) + " ";
        if (k == "m") {
            return json::read_map(d, [&](std::string_view k2, Decoder& d2) -> Result<void> {
                order += std::string(k2) + " ";
                return d2.skip();
            });
        }
        return d.skip();
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(order, "zeta alpha m b a ");

    auto doc2 = Reader::parse("x = 1\n");
    ASSERT_TRUE(doc2);
    auto missing = json::read_record(doc2->root(), {"PluginUpdate", update_fields},
                                     [](std::size_t, Decoder& d) { return d.skip(); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "missing field `metadata_url`\n");
}

std::string dotted(std::size_t parts, char name = 'a') {
    std::string k(1, name);
    for (std::size_t i = 1; i < parts; ++i) {
        k += '.';
        k += name;
    }
    return k;
}

// Long dotted keys nest tables as deep as they are long; past the limit they
// are refused before the document is built.
TEST(TomlReader, DeepKeysRefused) {
    const std::string limit_text = "key nested more than 128 tables deep\n";
    for (const std::string& text :
         {dotted(100000) + " = 1\n", "x = 1\n[" + dotted(100000) + "]\n",
          "[[" + dotted(129) + "]]\n", "t = { b = 1, " + dotted(129) + " = 2 }\n",
          "v = [\n  { " + dotted(129) + " = 1 },\n]\n",
          "[" + dotted(64) + "]\n" + dotted(65, 'b') + " = 1\n",
          "t = { " + dotted(100) + " = { x = 1, " + dotted(29, 'b') + " = 2 } }\n"}) {
        auto r = Reader::parse(text);
        ASSERT_FALSE(r) << text.substr(0, 40);
        EXPECT_TRUE(r.error().message.ends_with(limit_text)) << r.error().message.substr(0, 200);
    }
    EXPECT_TRUE(Reader::parse(dotted(128) + " = 1\n[" + dotted(128, 'b') + "]\n"));
    EXPECT_TRUE(
        Reader::parse("t = { " + dotted(100) + " = { x = 1, " + dotted(27, 'b') + " = 2 } }\n"));
    // Dots in values and strings are no key parts.
    std::string floats = "f = [";
    for (int i = 0; i < 300; ++i) {
        floats += "1.5, ";
    }
    floats += "2.5]\ns = \"" + dotted(300) + "\"\n'q" + dotted(10) + "' = \"\"\"\n" + dotted(300) +
              "\n\"\"\"\n";
    EXPECT_TRUE(Reader::parse(floats)) << Reader::parse(floats).error().message;
}

// The TOML library falls into undefined behaviour on U+FE9A to U+FEFE; a text
// holding one is refused, pointing at it, wherever it stands.
TEST(TomlReader, CodePointsTheLibraryMishandlesRefused) {
    struct Case {
        std::string text;
        std::string where;
        std::string code_point;
    };
    for (const Case& c : std::vector<Case>{
             {"t\xEF\xBB\x9Dkk", "line 1, column 2", "U+FEDD"},
             {"a = 1\nk\xEF\xBA\x9A = 2\n", "line 2, column 2", "U+FE9A"},
             {"s = \"\xEF\xBB\xBE\"\n", "line 1, column 6", "U+FEFE"},
             {"# \xEF\xBA\xBF\n", "line 1, column 3", "U+FEBF"},
         }) {
        auto r = Reader::parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_TRUE(r.error().message.starts_with("TOML parse error at " + c.where + "\n"))
            << r.error().message;
        EXPECT_TRUE(r.error().message.ends_with("the character " + c.code_point +
                                                " cannot be read in a TOML file\n"))
            << r.error().message;
    }
    // Their neighbours, the byte order mark and a lone lead byte at the end are
    // read as before.
    for (const std::string& ok :
         {std::string("s = \"\xEF\xBA\x99\xEF\xBB\xBF\"\n"), std::string("\xEF\xBB\xBFs = 1\n"),
          std::string("s = \"\xEF\xBC\x80\"\n")}) {
        EXPECT_TRUE(Reader::parse(ok)) << Reader::parse(ok).error().message;
    }
}

TEST(TomlReader, ReportLayout) {
    EXPECT_EQ(report("a\n\n\n\n\n\n\n\n\nkey = 12345\n", 10, 7, 99, "bad"),
              "TOML parse error at line 10, column 7\n"
              "   |\n"
              "10 | key = 12345\n"
              "   |       ^^^^^\n"
              "bad\n");
    // At the end of a line one marker is still drawn.
    EXPECT_EQ(report("k =", 1, 4, 1, "m"),
              "TOML parse error at line 1, column 4\n  |\n1 | k =\n  |    ^\nm\n");
}

}  // namespace
}  // namespace velmora::toml

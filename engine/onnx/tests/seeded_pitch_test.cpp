/*
 * Checks the rewriting of an ONNX model so that its random nodes get a fixed seed. Small helpers
 * write protobuf messages by hand, from attribute to node to graph to model, and the rewritten
 * bytes are compared with a model built by the same helpers plus the expected seed attribute.
 * Further tests cover the varint and field readers underneath, damaged input, and real sessions
 * loaded from a voice's pitch model. The byte comparisons are exact, so a change in where the seed
 * attribute is placed or how it is encoded shows up here.
 */
#include "quorvantel/onnx/seeded_pitch.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "model_runner.hpp"
#include "quorvantel/onnx/protobuf.hpp"
#include "support.hpp"

namespace quorvantel::onnx {
namespace {

namespace fs = std::filesystem;

const fs::path kVoices = VELMORA_TESTVOICE_DIR;

// A length-delimited field is a tag, a length and the payload: field(1, "x") gives 0A 01 78.
// Nested messages are made by passing one result as the payload of the next.
std::string field(std::uint32_t number, std::string_view payload) {
    std::string out;
    append_length_field(out, number, payload);
    return out;
}

std::string attribute(std::string_view name) {
    // The type is field 20 of an attribute. Its tag is 20 * 8 + 0 = 160, which takes two varint
    // bytes, A0 01, followed by the value 2.
    return field(1, name) + std::string("\xA0\x01\x02", 3);  // name, type INT
}

std::string node(std::string_view op, const std::vector<std::string>& attributes = {},
                 std::string_view domain = "") {
    // In an ONNX node, field 1 is an input, 2 an output, 4 the op type, 5 an attribute and 7 the
    // domain.
    std::string out = field(1, "x") + field(2, "y") + field(4, op);
    for (const std::string& a : attributes) {
        out += field(5, a);
    }
    if (!domain.empty()) {
        out += field(7, domain);
    }
    return out;
}

std::string graph(const std::vector<std::string>& nodes) {
    std::string out;
    for (const std::string& n : nodes) {
        // Nodes are a repeated field, so each one is written with its own tag and their order is
        // kept.
        out += field(1, n);
    }
    return out + field(2, "g");
}

std::string model(const std::string& graph_payload) {
    // 08 07 is field 1, the IR version, with the value 7; the graph is field 7 of the model.
    return std::string("\x08\x07", 2) + field(7, graph_payload);
}

// Builds the node as it should look after rewriting: the original bytes untouched, with one
// attribute added at the end.
std::string seeded(const std::string& node_payload, std::uint32_t seed) {
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(seed));
    // 0A 04 introduces the four-letter name, and 15 is the tag of field 2 as a 32-bit value, the
    // attribute's float.
    std::string attr = "\x0A\x04seed\x15";
    for (int i = 0; i < 4; ++i) {
        // Fixed 32-bit values are stored low byte first: seed 7 is 7.0F, or 0x40E00000, written as
        // 00 00 E0 40.
        attr.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    attr += std::string("\xA0\x01\x01", 3);
    // 2A is the tag of field 5 and 0E the length 14: 6 bytes of name, 5 of float and 3 of type.
    // The length is written out, so it has to change if the attribute does.
    return node_payload + "\x2A\x0E" + attr;
}

// The errors are compared whole, so the stage and the file name p.bin are part of what is expected
// even where a test passes only bytes.
const error::Error kParse =
    error::ModelContract{"pitch", "cannot parse p.bin as a supported ONNX protobuf"};
const error::Error kExisting =
    error::ModelContract{"pitch", "cannot override an existing ONNX random-node seed"};
const error::Error kNone =
    error::ModelContract{"pitch", "cannot seed p.bin: no random ONNX node was found"};

TEST(SeededPitch, Rewrites) {
    const std::string normal = node("RandomNormal", {attribute("scale")});
    const std::string add = node("Add");
    // The attribute holds 3 bytes as its length says, but inside it the name claims 9 bytes and
    // has 1. The node can be read and only the attribute cannot, which is why rewriting still
    // succeeds.
    const std::string truncated_attr = node("RandomNormal") + "\x2A\x03\x0A\x09x";
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::string> output;  // nullopt: `failure`
        std::optional<error::Error> failure;
    };
    // A node above 127 bytes needs a two-byte length. This one is 3 + 3 + 5 + 203 = 214 bytes,
    // encoded as D6 01.
    std::string long_add = node("Add", {std::string(200, 'a')});
    // An op type must match in full, so RandomNormalX is left alone, while the domain is not
    // looked at. Attribute names are matched exactly too. One node that already has a seed fails
    // the whole model, even when an unseeded random node comes before it. Random nodes inside a
    // subgraph do not count, so a model with only those is reported as having none.
    const std::vector<Case> cases = {
        {"two RandomNormal and an Add", model(graph({normal, add, normal})),
         model(graph({seeded(normal, 7), add, seeded(normal, 7)})), std::nullopt},
        {"existing seed",
         model(graph({node("RandomUniform"), node("RandomUniformLike", {attribute("seed")})})),
         std::nullopt, kExisting},
        {"Seed and seedling are other names",
         model(graph({node("RandomNormalLike", {attribute("Seed"), attribute("seedling")})})),
         model(graph(
             {seeded(node("RandomNormalLike", {attribute("Seed"), attribute("seedling")}), 7)})),
         std::nullopt},
        {"op type beginning with RandomNormal", model(graph({node("RandomNormalX")})), std::nullopt,
         kNone},
        {"other domain", model(graph({node("RandomUniform", {}, "com.example")})),
         model(graph({seeded(node("RandomUniform", {}, "com.example"), 7)})), std::nullopt},
        {"no random node", model(graph({add})), std::nullopt, kNone},
        {"truncated node", model(field(1, node("RandomNormal") + "\x2A\x09x")), std::nullopt,
         kParse},
        {"truncated attribute skipped", model(graph({truncated_attr})),
         model(graph({seeded(truncated_attr, 7)})), std::nullopt},
        {"long lengths re-encoded", model(graph({long_add, node("RandomNormal")})),
         model(graph({long_add, seeded(node("RandomNormal"), 7)})), std::nullopt},
        {"two graph fields", model(graph({node("RandomNormal")})) + field(7, graph({add})),
         model(graph({seeded(node("RandomNormal"), 7)})) + field(7, graph({add})), std::nullopt},
        {"random node in a subgraph only",
         model(graph(
             {node("If", {field(1, "then_branch") + field(6, graph({node("RandomNormal")}))})})),
         std::nullopt, kNone},
        {"group wire type", std::string("\x0B", 1), std::nullopt, kParse},
        {"field number zero", std::string("\x02\x00", 2), std::nullopt, kParse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rewritten = seed_pitch_model(c.input, 7);
        if (c.output) {
            ASSERT_TRUE(rewritten.has_value()) << rewritten.error().display();
            EXPECT_EQ(*rewritten, *c.output);
        } else {
            ASSERT_FALSE(rewritten.has_value());
            EXPECT_EQ(rewritten.error(), *c.failure);
        }
    }
}

TEST(SeededPitch, SeedsAsFloats) {
    // A float holds 24 significant bits, so larger seeds are rounded: 16777217 becomes 16777216,
    // and 4294967295 becomes 4294967296. Two different large seeds can therefore end up as the
    // same one.
    for (auto [seed, expected] :
         {std::pair{16777215U, 16777215.0F}, std::pair{16777217U, 16777216.0F}, std::pair{0U, 0.0F},
          std::pair{4294967295U, 4294967296.0F}}) {
        auto rewritten = seed_pitch_model(model(graph({node("RandomNormal")})), seed);
        ASSERT_TRUE(rewritten.has_value());
        const std::size_t at = rewritten->find("seed\x15");
        ASSERT_NE(at, std::string::npos);
        float value = 0;
        // The four bytes follow the five of the search text and need not be aligned, so they are
        // copied out instead of being read through a float pointer.
        std::memcpy(&value, rewritten->data() + at + 5, 4);
        EXPECT_EQ(value, expected) << seed;
    }
}

TEST(SeededPitch, Varints) {
    struct Case {
        std::string bytes;
        std::optional<std::uint64_t> value;
        std::size_t end;
    };
    // Each byte carries 7 bits, lowest group first: 96 01 is 22 + 128 = 150. The tenth byte has
    // room for bit 63 only, so 03 there gives the same value as 01, and a tenth byte that asks for
    // more is an error. Strings that contain a zero byte are built with an explicit length, as
    // they would otherwise end there.
    const std::vector<Case> cases = {
        {std::string("\x00", 1), 0, 1},
        {"\x96\x01", 150, 2},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 0xFFFFFFFFFFFFFFFFULL, 10},
        {std::string("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 10), 1ULL << 63, 10},
        {std::string("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x03", 10), 1ULL << 63, 10},
        {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x81", std::nullopt, 10},
        {"\x80", std::nullopt, 1},
        {"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        std::size_t pos = 0;
        auto value = read_varint(c.bytes, pos);
        // The position is checked for failures as well: it moves past the bytes that were read, so
        // a lone 80 leaves it at 1.
        EXPECT_EQ(pos, c.end);
        if (c.value) {
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(*value, *c.value);
        } else {
            ASSERT_FALSE(value.has_value());
            EXPECT_EQ(value.error(), kParse);
        }
    }
    // A length that would run past the end, including one near the top of
    // the value range.
    EXPECT_FALSE(
        protobuf_fields(std::string("\x0A\x05"
                                    "abc")));
    // The length is 2^64 - 1, so adding it to the current position would wrap round to a small
    // number and pass a plain end check.
    EXPECT_FALSE(
        protobuf_fields(std::string("\x0A\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"
                                    "a")));
    EXPECT_FALSE(protobuf_fields(std::string("\x09\x01\x02", 3)));  // short fixed64
    EXPECT_FALSE(protobuf_fields(std::string("\x0D\x01", 2)));      // short fixed32
    auto fine = protobuf_fields(std::string("\x08\x96\x01\x12\x01z\x1D\x00\x00\x80\x3F", 11));
    ASSERT_TRUE(fine.has_value());
    ASSERT_EQ(fine->size(), 3u);
    // The eleven bytes hold fields at 0 to 3, 3 to 6 and 6 to 11. The middle one starts at 3, its
    // payload z runs from 5 to 6 and the field ends at 6; its number and wire type are both 2.
    EXPECT_EQ((*fine)[1], (ProtobufField{3, 2, 5, 6, 6, 2}));
}

// Random bytes and random corruptions of a valid model must never crash or
// read out of bounds (the sanitizers watch); results are not compared.
TEST(SeededPitch, FuzzedInputsAreRefusedSafely) {
    // A fixed seed gives the same 3000 inputs on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    const std::string base =
        model(graph({node("RandomNormal", {attribute("scale")}), node("Add")}));
    for (int i = 0; i < 3000; ++i) {
        std::string bytes = base;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 3) {
                case 0:
                    bytes[at] = static_cast<char>(random());
                    break;
                case 1:
                    // Removes one to three bytes; erase stops at the end of the string if fewer
                    // are left.
                    bytes.erase(at, 1 + random() % 3);
                    break;
                default:
                    bytes.insert(at, 1, static_cast<char>(random()));
                    break;
            }
            // The next edit takes a remainder by the size, which must not be zero.
            if (bytes.empty()) {
                bytes = "\x08";
            }
        }
        (void)seed_pitch_model(bytes, 7);
    }
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, with no error.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SeededPitch, FreshSessionsRepeatTheirFirstRun) {
    ASSERT_TRUE(test::initialize_real_runtime());
    const fs::path path = kVoices / "basic" / "p.bin";
    const std::string before = read_all(path);
    const LoadOptions options(1, ComputeProvider::Cpu);
    // Each feed is a shape followed by its values, and the number of values must equal the product
    // of the shape: 3 for [1, 3] and 6 for [1, 6].
    const std::map<std::string, test::Feed> feeds = {
        {"electron", {{1, 3}, {1, 2, 3}}},  {"muon", {{1, 3}, {220, 330, 440}}},
        {"tau", {{1, 3}, {220, 330, 440}}}, {"selectron", {{1, 3}, {0, 0, 0}}},
        {"smuon", {{1, 3}, {2, 2, 2}}},     {"stau", {{1, 6}, {1, 1, 2, 2, 3, 3}}},
    };
    // Loads a new session on each call, because it is the first run of a session that is compared.
    // After a failure it returns no values.
    auto first_run = [&](std::uint32_t seed) {
        auto session = load_seeded_pitch_session(path, seed, options);
        EXPECT_TRUE(session.has_value()) << session.error().display();
        test::Output out;
        if (session) {
            EXPECT_TRUE(test::run_model(*session, feeds, "photon", out));
        }
        return out.values;
    };
    const auto a = first_run(7);
    const auto b = first_run(7);
    const auto c = first_run(8);
    // Asserted first, since two empty results would pass the equality check below.
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // The seed goes into the bytes handed to the runtime; the model file on disk must stay as it
    // was.
    EXPECT_EQ(read_all(path), before);

    const auto events = test::take_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().message(), "seeded ONNX session load started");
    EXPECT_EQ(events[1].message(), "seeded ONNX session load completed");
    // The logged size is that of the file as read, not of the longer model with the seeds added.
    EXPECT_EQ(events[1].number("model_bytes"), static_cast<std::int64_t>(before.size()));
}

TEST(SeededPitch, MissingFileIsAReadFailure) {
    // The runtime is ready before the load, so the only thing left to fail is reading the file.
    ASSERT_TRUE(test::initialize_real_runtime());
    test::ScratchFolder dir;
    auto session =
        load_seeded_pitch_session(dir / "p.bin", 7, LoadOptions(1, ComputeProvider::Cpu));
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(),
              error::Error(error::ModelLoad{"pitch", dir / "p.bin",
                                            "read model: No such file or directory"}));
}

}  // namespace
}  // namespace quorvantel::onnx

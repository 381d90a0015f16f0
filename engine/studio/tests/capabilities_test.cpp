/*
 * Checks the controls the engine reports in its handshake: their exact encoding against a stored
 * hex file, the worker default for given processor counts, and which control has a minimum but no
 * maximum. Encoded bytes and stored file are both brought to hex text and compared as strings. The
 * tests share no state.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "pipes.hpp"
#include "quorvantel/studio/capabilities.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/constants.hpp"

namespace quorvantel::studio {
namespace {

namespace vs = velmora::studio;

std::string hex(const vs::Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        // High half first, so the byte 0x2f gives "2f". The digits are lowercase and the
        // comparison is exact, so the stored file must be lowercase too.
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string golden_hex(const char* name) {
    std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/" + name);
    std::string out;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
        // Spaces and line breaks are dropped, so the file may be wrapped freely. The cast is
        // needed because isxdigit is undefined for negative char values.
        if (std::isxdigit(static_cast<unsigned char>(*it)) != 0) {
            out += *it;
        }
    }
    return out;
}

// The handshake answer with the list for 8 processors, byte for byte as a
// hand-written encoder of the record layout gives it.
TEST(capabilities, HandshakeEncodingMatchesGolden) {
    const vs::Event ready = vs::Event::for_request(
        pipes::request("1", vs::RequestKind::Handshake{"velmora", std::string(vs::engine_version)}),
        vs::EventKind::HandshakeReady{std::string(vs::engine_version), capabilities_for(8)});
    const std::string golden = golden_hex("handshake_capabilities.hex");
    // A file that cannot be opened reads as an empty string; stopping here tells that apart from a
    // changed encoding.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(hex(vs::encode(ready)), golden);
}

TEST(capabilities, WorkerDefaultFollowsTheProcessorCount) {
    const struct {
        std::uint32_t processors;
        // 16 processors are held to 12 workers, and 0 is raised to 1.
        std::int64_t workers;
    } cases[] = {{16, 12}, {12, 12}, {4, 4}, {1, 1}, {0, 1}};
    for (const auto& c : cases) {
        const auto list = capabilities_for(c.processors);
        ASSERT_EQ(list.size(), 11U);
        EXPECT_EQ(list[0].name, "cpu_workers");
        EXPECT_EQ(list[0].default_value, vs::ControlValue(vs::ControlValue::Integer{c.workers}))
            << c.processors;
    }
    // The count of the machine running the test is unknown, so only the range is checked.
    const auto here = capabilities();
    const auto* workers = here.at(0).default_value.get_if<vs::ControlValue::Integer>();
    ASSERT_NE(workers, nullptr);
    EXPECT_GE(workers->value, 1);
    EXPECT_LE(workers->value, 12);
}

TEST(capabilities, OnlyTheWorkerCountIsOpenAbove) {
    std::vector<std::string> open_above;
    for (const auto& c : capabilities_for(4)) {
        if (c.minimum.has_value() && !c.maximum.has_value()) {
            open_above.push_back(c.name);
        }
        if (c.value_type == vs::ControlType::Choice) {
            EXPECT_EQ(c.default_value, vs::ControlValue(vs::ControlValue::String{"cpu"})) << c.name;
        }
    }
    EXPECT_EQ(open_above, std::vector<std::string>{"cpu_workers"});
}

}  // namespace
}  // namespace quorvantel::studio

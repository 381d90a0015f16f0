/*
 * Checks the JSON texts and the binary frame headers that the presence unit sends, and which
 * phrase a process starts with. Messages are parsed and compared as whole values, so a missing or
 * an extra field fails the test. The nonce differs from message to message, so it is checked and
 * removed before that comparison.
 */
#include "velmora/discord_presence/messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "velmora/json/parse.hpp"

namespace velmora::discord_presence {
namespace {

bool hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// 8-4-4-4-12 lower-case hexadecimal digits, version 4, variant 10.
bool is_lower_v4_uuid(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The dash positions follow from the group lengths: 8, then 8 + 1 + 4 = 13, 18 and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !hex(text[i])) {
            return false;
        }
    }
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where the
    // leading bits 10 leave 1000 to 1011, that is 8, 9, a or b.
    return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

// A text that does not parse is reported but does not stop the test; the caller goes on with a
// default value.
json::Value parsed(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : json::Value();
}

// The value with its nonce taken out, after checking the nonce's form.
json::Value without_nonce(const std::string& text, std::string& nonce) {
    json::Value value = parsed(text);
    // Points into `value`, so the erase below changes what is returned.
    json::Object* object = value.as_object();
    if (object == nullptr || !object->contains("nonce") || !(*object)["nonce"].as_string()) {
        ADD_FAILURE() << "no nonce in " << text;
        return value;
    }
    nonce = *(*object)["nonce"].as_string();
    EXPECT_TRUE(is_lower_v4_uuid(nonce)) << nonce;
    object->erase("nonce");
    return value;
}

TEST(Messages, HandshakeNamesTheApplication) {
    EXPECT_EQ(parsed(handshake_message()),
              json::Value(json::Object{{"v", 1}, {"client_id", std::string(kApplicationId)}}));
    EXPECT_EQ(kApplicationId.size(), 19u);
    EXPECT_NE(kApplicationId.front(), '0');
    EXPECT_TRUE(std::all_of(kApplicationId.begin(), kApplicationId.end(),
                            [](char c) { return c >= '0' && c <= '9'; }));
}

TEST(Messages, ActivitiesCarryThePidTheTextsAndFreshNonces) {
    std::string first;
    std::string second;
    const json::Value set = without_nonce(set_activity_message(4242, "Making musics"), first);
    const json::Value expected_set(json::Object{
        {"cmd", "SET_ACTIVITY"},
        {"args", json::Object{{"pid", 4242},
                              {"activity", json::Object{{"name", "Velmora SVS"},
                                                        {"details", "Making musics"}}}}}});
    EXPECT_EQ(set, expected_set);

    const json::Value clear = without_nonce(clear_activity_message(4242), second);
    // The activity must be present as null, not left out; is_clear() in the fake peer depends on
    // that form.
    const json::Value expected_clear(json::Object{
        {"cmd", "SET_ACTIVITY"}, {"args", json::Object{{"pid", 4242}, {"activity", nullptr}}}});
    EXPECT_EQ(clear, expected_clear);
    EXPECT_NE(first, second);
}

TEST(Messages, FrameHeadersAreLittleEndian) {
    const auto header = frame_header(1, 0x12345);
    // The second field is 0x00012345, so its lowest byte 0x45 comes first, then 0x23, 0x01 and 0.
    EXPECT_EQ(header, (std::array<std::uint8_t, 8>{0x01, 0, 0, 0, 0x45, 0x23, 0x01, 0}));
    EXPECT_EQ(read_frame_header(header), (FrameHeader{1, 0x12345}));
    // Both fields have their top bit set here, which shows that they come back as unsigned values.
    EXPECT_EQ(read_frame_header(frame_header(0xA1B2C3D4, 0x80000000)),
              (FrameHeader{0xA1B2C3D4, 0x80000000}));
}

TEST(Messages, TheFirstPhraseFollowsThePid) {
    // The expected index is pid modulo 4, so pid 5 starts with phrase 1.
    const std::size_t expected[] = {0, 1, 2, 3, 0, 1, 2, 3};
    for (std::uint32_t pid = 0; pid < 8; ++pid) {
        EXPECT_EQ(first_phrase_index(pid), expected[pid]) << pid;
    }
    EXPECT_EQ(kPhrases[2], "Synthenize a song");
}

}  // namespace
}  // namespace velmora::discord_presence

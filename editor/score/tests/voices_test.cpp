/*
 * Checks how voice names are derived from text: the last component of a folder path, a model id in
 * upper case, a cast id with its prefix in lower case, and the label shown for a cast id. Small
 * wrappers bring these functions to one signature, string view in and string out, so that a single
 * table of inputs and expected texts can drive them. A last test chains two conversions to show
 * what a round trip keeps.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "velmora/score/voices.hpp"

namespace velmora::score::voices {
namespace {

// One conversion applied to an input; "none" stands for an absent answer.
struct ConversionCase {
    const char* name;
    std::string (*convert)(std::string_view);
    // Owns its characters, unlike a view, so it can hold the 256-character inputs built in the
    // table and a text with a NUL inside.
    std::string input;
    const char* expected;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

// Folds an absent answer into the word "none" so it fits the table. An actual result spelled
// "none" would look the same, so no case should produce one.
std::string or_none(const std::optional<std::string>& v) {
    return v ? *v : "none";
}
std::string last(std::string_view p) {
    const std::optional<std::string_view> component = last_path_component(p);
    return component ? std::string(*component) : "none";
}
std::string from_path(std::string_view p) {
    return or_none(model_id_from_path(p));
}
std::string from_cast_id(std::string_view id) {
    return or_none(model_id_from_cast_id(id));
}
// Needs no or_none: this conversion returns a plain string and marks a blank id with an empty one,
// where the opposite direction gives an absent value.
std::string to_cast_id(std::string_view id) {
    return cast_id_from_model_id(id);
}
std::string display(std::string_view id) {
    return display_for_cast_id(id);
}
std::string single(std::string_view id) {
    return is_single_path_component(id) ? "yes" : "no";
}

class VoiceIdentifiers : public testing::TestWithParam<ConversionCase> {};

// The quotes in the message make leading and trailing blanks visible, which matter in many of
// these inputs.
TEST_P(VoiceIdentifiers, Convert) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(c.convert(c.input), c.expected) << '"' << c.input << '"';
}

using namespace std::string_literals;

// A final "." is skipped, so "C:/voices/Alto/." gives ALTO, but a final ".." gives no answer
// instead of falling back to the folder before it. Drive roots and a bare UNC share name no folder
// either. Upper-casing touches ASCII letters alone, so "ọ" stays as it is. Dropping the prefix
// from "vudazide.../../x" leaves "../../X", text that is_single_path_component answers with no.
// The s suffix on "a\0b" keeps the characters after the NUL; a plain literal would end at "a". A
// single component may have 255 characters, not 256.
INSTANTIATE_TEST_SUITE_P(
    score_casts, VoiceIdentifiers,
    testing::Values(
        ConversionCase{"LastKeepsCase", last, "D:\\other\\VOICE1", "VOICE1"},
        ConversionCase{"LastKeepsLowerCase", last, "/models/voice1/", "voice1"},
        ConversionCase{"LastUntrimmed", last, "/models/ alto ", " alto "},
        ConversionCase{"LastRoot", last, "/", "none"},
        ConversionCase{"LastParent", last, "x/..", "none"},
        ConversionCase{"PathTrailingSlash", from_path, "C:/voices/Alto/", "ALTO"},
        ConversionCase{"PathBackslashes", from_path, "C:\\voices\\Alto\\", "ALTO"},
        ConversionCase{"PathMixedAndDoubled", from_path, "C:\\voices//alto_v2\\\\", "ALTO_V2"},
        ConversionCase{"PathDotSkipped", from_path, "C:/voices/Alto/.", "ALTO"},
        ConversionCase{"PathParentLast", from_path, "C:/voices/..", "none"},
        ConversionCase{"PathParentInside", from_path, "voices/../Tenor", "TENOR"},
        ConversionCase{"PathEmpty", from_path, "", "none"},
        ConversionCase{"PathDriveRoot", from_path, "C:/", "none"},
        ConversionCase{"PathDriveOnly", from_path, "C:", "none"},
        ConversionCase{"PathRootOnly", from_path, "\\", "none"},
        ConversionCase{"PathUncShareOnly", from_path, "\\\\server\\share\\", "none"},
        ConversionCase{"PathUncFolder", from_path, "\\\\server\\share\\Bass", "BASS"},
        ConversionCase{"PathTrimmedWhole", from_path, " \t/models/soprano \u00a0", "SOPRANO"},
        ConversionCase{"PathComponentTrimmed", from_path, "/models/ soprano /", "SOPRANO"},
        ConversionCase{"PathBlankComponent", from_path, "/models/\u3000/", "none"},
        ConversionCase{"PathAsciiUpperOnly", from_path, "/m/giọng", "GIọNG"},
        ConversionCase{"CastIdTrimmedLower", to_cast_id, " Alto ", "vudazide.alto"},
        ConversionCase{"CastIdBlank", to_cast_id, " \t", ""},
        ConversionCase{"ModelIdPrefixOnly", from_cast_id, "vudazide.", "none"},
        ConversionCase{"ModelIdPrefixCaseSensitive", from_cast_id, "Vudazide.alto",
                       "VUDAZIDE.ALTO"},
        ConversionCase{"ModelIdReferenceAudio", from_cast_id, " velmora.reference_audio ", "none"},
        ConversionCase{"ModelIdCustom", from_cast_id, "my.voice", "MY.VOICE"},
        ConversionCase{"ModelIdTrimmedAfterPrefix", from_cast_id, "vudazide. tenor ", "TENOR"},
        ConversionCase{"ModelIdKeepsTraversal", from_cast_id, "vudazide.../../x", "../../X"},
        ConversionCase{"DisplayBlank", display, " \t", "(unassigned)"},
        ConversionCase{"DisplayUntrimmed", display, " vudazide.alto", " vudazide.alto (custom)"},
        ConversionCase{"SingleName", single, "ALTO", "yes"},
        ConversionCase{"SingleEmpty", single, "", "no"},
        ConversionCase{"SingleDot", single, ".", "no"},
        ConversionCase{"SingleDotDot", single, "..", "no"},
        ConversionCase{"SingleTripleDot", single, "...", "yes"},
        ConversionCase{"SingleSlash", single, "../../X", "no"},
        ConversionCase{"SingleBackslash", single, "a\\b", "no"},
        ConversionCase{"SingleColon", single, "C:X", "no"},
        ConversionCase{"SingleNul", single, "a\0b"s, "no"},
        ConversionCase{"Single255", single, std::string(255, 'a'), "yes"},
        ConversionCase{"Single256", single, std::string(256, 'a'), "no"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cast id is lower case, so the original spelling is lost on the way: "Tenor.2" becomes
// "vudazide.tenor.2" and returns as "TENOR.2". The second dot survives because just the prefix is
// taken off.
TEST(score_casts, CastIdBackToModelIdGivesUpperCase) {
    for (auto [id, upper] : {std::pair{"ALTO", "ALTO"}, std::pair{"alto_v2", "ALTO_V2"},
                             std::pair{"Tenor.2", "TENOR.2"}}) {
        EXPECT_EQ(model_id_from_cast_id(cast_id_from_model_id(id)), upper) << id;
    }
}

}  // namespace
}  // namespace velmora::score::voices

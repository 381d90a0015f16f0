/*
 * Checks stem file naming with tables of inputs and expected outcomes. Rendering one name yields
 * either the text or a StemTemplateError, and both sides are flattened to a string so that a row
 * can expect either. Separate tables cover the helpers that clean a substituted value and
 * recognise device names. Naming a whole list of channels is tested on top of that, for order, ids
 * and collisions. The last table fixes the wording of the errors.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <variant>
#include <vector>

#include "velmora/stem_export/stem_name.hpp"
#include "velmora/stem_export/stem_template_error.hpp"

namespace velmora::stem_export {
namespace {

using Error = StemTemplateError;
using Expected = std::variant<std::string, Error>;

// Has no channel number in it, so two channels with the same name collide under it; the collision
// rows below depend on that.
constexpr std::string_view kDefaultTemplate = "{{project}} - {{channel}}.wav";

// The prefix keeps the two outcomes apart: a file name that happened to read like an error text
// still would not compare equal to that error.
std::string describe(const std::expected<std::string, Error>& result) {
    return result ? "name " + *result : "error " + result.error().display();
}

// Must use the same prefixes as the overload above, since the tests compare the two strings. The
// variant has two alternatives, so when get_if returns null the value is an Error.
std::string describe(const Expected& expected) {
    if (const auto* name = std::get_if<std::string>(&expected)) {
        return "name " + *name;
    }
    return "error " + std::get<Error>(expected).display();
}

TEST(StemNames, RendersTheExampleTable) {
    // A colon is judged by its place: "C:x" and "a:b" have it right after a single first letter
    // and count as absolute, while "ab:c" merely holds a forbidden character. Endings are removed
    // repeatedly and in any case before one ".wav" is added, so "x.WAV.wav" gives "x.wav" and
    // ".wav" alone leaves nothing.
    const struct {
        std::string template_text;
        std::string project;
        std::string channel;
        // Reaches the name only through {{channel_number}}, written in decimal without padding: 10
        // gives "10.wav".
        std::uint8_t number;
        Expected expected;
    } rows[] = {
        {std::string(kDefaultTemplate), "My Song", "Voice 1", 1, "My Song - Voice 1.wav"},
        {"{{channel_number}}", "P", "C", 10, "10.wav"},
        {"{{channel}}", "P", "Lead/Alt", 3, "Lead_Alt.wav"},
        {"{{channel}}", "P", "Lead...", 3, "Lead.wav"},
        {"{{channel}}", "P", "\tName", 3, "_Name.wav"},
        {"x.WAV.wav", "P", "C", 1, "x.wav"},
        {"x.wav. ", "P", "C", 1, "x.wav"},
        {"{{ project }}", "P", "C", 1, Error::UnknownExpression{" project "}},
        {"{{}}", "P", "C", 1, Error::UnknownExpression{""}},
        {"{{project", "P", "C", 1, Error::UnbalancedExpression{}},
        {"{{project}}}", "P", "C", 1, Error::UnbalancedExpression{}},
        {"a{b{{project}}", "P", "C", 1, "a{bP.wav"},
        {"/stems/x", "P", "C", 1, Error::AbsolutePath{}},
        {"\\x", "P", "C", 1, Error::AbsolutePath{}},
        {"C:x", "P", "C", 1, Error::AbsolutePath{}},
        {"a:b", "P", "C", 1, Error::AbsolutePath{}},
        {"a/b", "P", "C", 1, Error::PathSeparators{}},
        {"a\\b", "P", "C", 1, Error::PathSeparators{}},
        {"ab:c", "P", "C", 1, Error::PathSeparators{}},
        {"a*b", "P", "C", 1, Error::PathSeparators{}},
        {"", "P", "C", 1, Error::EmptyFileName{}},
        {".wav", "P", "C", 1, Error::EmptyFileName{}},
        {"   ", "P", "C", 1, Error::EmptyFileName{}},
        {"...", "P", "C", 1, Error::EmptyFileName{}},
        {"{{channel}}", "P", "con", 1, Error::ReservedName{"con"}},
        {"Com3.final", "P", "C", 1, Error::ReservedName{"Com3.final"}},
        {"Com0", "P", "C", 1, "Com0.wav"},
        {"Console", "P", "C", 1, "Console.wav"},
    };
    for (const auto& row : rows) {
        const auto result =
            render_stem_name(row.template_text, {row.project, row.channel, row.number});
        EXPECT_EQ(describe(result), describe(row.expected)) << row.template_text;
    }
}

TEST(StemNames, RenderChecksInOrder) {
    // Several rows break two rules at once, and the expected error shows which check runs first. A
    // slash is found in the raw template, so "a/{{nope}}" reports the separator; a star is only
    // found after expansion, so "{{nope}}*" reports the unknown expression.
    const struct {
        std::string template_text;
        std::string channel;
        Expected expected;
    } rows[] = {
        // Raw template checks come before expansion.
        {"/{{nope}}", "C", Error::AbsolutePath{}},
        {"a/{{nope}}", "C", Error::PathSeparators{}},
        // Expressions are matched exactly.
        {"{{Project}}", "C", Error::UnknownExpression{"Project"}},
        {"{{channel_number }}", "C", Error::UnknownExpression{"channel_number "}},
        {"{{{project}}", "C", Error::UnknownExpression{"{project"}},
        {"{{a{{channel}}", "C", Error::UnbalancedExpression{}},
        {"{{nope}}*", "C", Error::UnknownExpression{"nope"}},
        // Stray braces only count after the last expression.
        {"}{{channel}}", "C", "}C.wav"},
        {"{{channel}}}x", "C", Error::UnbalancedExpression{}},
        {"{{channel}}{x", "C", Error::UnbalancedExpression{}},
        {"x}", "C", Error::UnbalancedExpression{}},
        {"{x", "C", Error::UnbalancedExpression{}},
        // Literal characters no file name may hold, controls included.
        {"a\tb", "C", Error::PathSeparators{}},
        {"a\x7F", "C", Error::PathSeparators{}},
        {"a\xC2\x85", "C", Error::PathSeparators{}},  // U+0085, also white space
        {"a\xC2\x9F", "C", Error::PathSeparators{}},
        {"\"q\"", "C", Error::PathSeparators{}},
        {"a<b", "C", Error::PathSeparators{}},
        {"a>b", "C", Error::PathSeparators{}},
        {"a?b", "C", Error::PathSeparators{}},
        {"a|b", "C", Error::PathSeparators{}},
        {"a\xC2\xA0", "C", "a.wav"},  // U+00A0 is trimmed
        // Substituted values are cleaned before these checks.
        {"{{channel}}", "a*b|c\"d\xC2\x85", "a_b_c_d_.wav"},
        // Trimming and the ".wav" endings.
        {"\xE3\x80\x80 x .wav. .WAV ", "C", "x.wav"},
        {".hidden", "C", ".hidden.wav"},
        {"x.wave", "C", "x.wave.wav"},
        {"{{channel}}.wav", "  ", Error::EmptyFileName{}},
        {"{{channel}}", ".wav.Wav", Error::EmptyFileName{}},
        // Reserved names keep their rendered case and lose ".wav".
        {"{{channel}}.wav", "Nul", Error::ReservedName{"Nul"}},
        {"LPT9 .wav. .wav", "C", Error::ReservedName{"LPT9"}},
        {"LPT9 . wav", "C", Error::ReservedName{"LPT9 . wav"}},
        {"{{channel}}", "com10", "com10.wav"},
    };
    for (const auto& row : rows) {
        // The project and number are fixed because no row here expands either of them.
        const auto result = render_stem_name(row.template_text, {"P", row.channel, 2});
        // PrintToString escapes control and other unprintable bytes, so a failing row such as the
        // one with a tab can be told from its neighbours.
        EXPECT_EQ(describe(result), describe(row.expected))
            << testing::PrintToString(row.template_text);
    }
}

TEST(StemNames, SanitizeSubstitutionReplacesThenTrims) {
    // Replacement works per character, not per byte: the five bytes after "a" in the row with
    // U+007F, U+0080 and U+009F become three underscores. White space is trimmed at both ends but
    // dots only at the end, so "...hidden" keeps its dots. A byte that is not valid UTF-8 passes
    // through unchanged.
    const struct {
        std::string value;
        std::string cleaned;
    } rows[] = {
        {"", ""},
        {"Lead/Alt", "Lead_Alt"},
        {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
        {"\tName", "_Name"},
        {"Name\n", "Name_"},
        {"\xC2\x85Name", "_Name"},  // U+0085 is replaced before the trim sees it
        {"a\x7F\xC2\x80\xC2\x9F", "a___"},
        {"  Lead  ", "Lead"},
        {"\xE3\x80\x80Lead\xC2\xA0", "Lead"},
        {"Lead...", "Lead"},
        {"Lead . . ", "Lead"},
        {"...hidden", "...hidden"},
        {"...", ""},
        {" . ", ""},
        {"Gi\xE1\xBB\x8Dng ca", "Gi\xE1\xBB\x8Dng ca"},
        {"bad\xFF", "bad\xFF"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sanitize_substitution(row.value), row.cleaned)
            << testing::PrintToString(row.value);
    }
}

TEST(StemNames, WindowsDeviceNames) {
    // What counts is the text before the first dot, without its trailing spaces and in any case:
    // "NUL .x" is NUL. A leading space or dot prevents the match. COM and LPT need exactly one
    // digit, and 0 does not qualify, nor does the superscript one in the last COM row.
    const struct {
        std::string name;
        bool device;
    } rows[] = {
        {"CON", true},       {"con", true},     {"Prn", true},      {"AUX", true},
        {"NUL", true},       {"con.txt", true}, {"NUL .x", true},   {"Com3.final", true},
        {"COM1", true},      {"lpt9", true},    {"LPT5.a.b", true}, {"CON ", true},
        {"CON. .wav", true}, {"COM0", false},   {"LPT0", false},    {"COM10", false},
        {"COM", false},      {"LPT", false},    {"Console", false}, {"CONX", false},
        {" CON", false},     {".CON", false},   {"", false},        {"COM\xC2\xB9", false},
        {"COMA", false},     {"NUL_", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(is_windows_device_name(row.name), row.device) << testing::PrintToString(row.name);
    }
}

TEST(StemNames, NamesEveryChannelInOrder) {
    // The jump from 3 to 16 shows that the id follows the channel number and not the position in
    // the list: the third entry becomes "voice-16".
    const std::vector<StemChannel> channels = {{1, "Voice 1"}, {3, "Voice 3"}, {16, "Lead"}};
    const auto names = name_stems(kDefaultTemplate, "Song", channels);
    // Has to stop the test on failure, because the list is dereferenced below. The streamed error
    // is only evaluated when the check fails, which is the only time it exists.
    ASSERT_TRUE(names) << names.error().display();
    const std::vector<StemName> expected = {
        {"voice-1", "Song - Voice 1.wav"},
        {"voice-3", "Song - Voice 3.wav"},
        {"voice-16", "Song - Lead.wav"},
    };
    EXPECT_EQ(*names, expected);
    // No channels is a success with an empty list, not an error.
    EXPECT_EQ(name_stems(kDefaultTemplate, "Song", {}), std::vector<StemName>{});
}

TEST(StemNames, CollisionsAndTheFirstError) {
    // Names are compared without regard to case, after cleaning and trimming, and the error
    // carries the earlier channel's name as rendered: "LEAD" followed by "lead" reports "Song -
    // LEAD.wav". The clash need not be between neighbours.
    const struct {
        std::string template_text;
        std::vector<StemChannel> channels;
        Error error;
    } rows[] = {
        {std::string(kDefaultTemplate),
         {{1, "Lead"}, {2, "Lead"}},
         Error::DuplicateName{"Song - Lead.wav"}},
        {std::string(kDefaultTemplate),
         {{1, "Lead"}, {2, "LEAD"}},
         Error::DuplicateName{"Song - Lead.wav"}},
        {std::string(kDefaultTemplate),
         {{1, "LEAD"}, {2, "Alto"}, {5, "lead"}},
         Error::DuplicateName{"Song - LEAD.wav"}},
        {std::string(kDefaultTemplate),
         {{1, "\xC3\x84"}, {2, "\xC3\xA4"}},  // Ä, ä
         Error::DuplicateName{"Song - \xC3\x84.wav"}},
        {std::string(kDefaultTemplate),
         {{1, "\xC4\xB0"}, {2, "i\xCC\x87"}},  // İ lower-cases to i and U+0307
         Error::DuplicateName{"Song - \xC4\xB0.wav"}},
        {std::string(kDefaultTemplate),
         {{1, "a/b"}, {2, "a:b"}},  // both clean to a_b
         Error::DuplicateName{"Song - a_b.wav"}},
        {"{{channel}}", {{1, "Lead"}, {2, "Lead."}}, Error::DuplicateName{"Lead.wav"}},
        // The first failure ends the naming, whichever kind it is.
        {std::string(kDefaultTemplate),
         {{1, "Lead"}, {2, "LEAD"}, {3, "bad\x01"}},
         Error::DuplicateName{"Song - Lead.wav"}},
        {"{{channel}}", {{1, "Lead"}, {2, "con"}, {3, "lead"}}, Error::ReservedName{"con"}},
        {"{{chanel}}", {{1, "Lead"}}, Error::UnknownExpression{"chanel"}},
    };
    for (const auto& row : rows) {
        const auto names = name_stems(row.template_text, "Song", row.channels);
        // Must end the test when naming succeeds, since reading error() from a result that holds a
        // value is undefined.
        ASSERT_FALSE(names) << row.error.display();
        // Compares the errors themselves and not their texts, so both the kind and the name it
        // carries must match.
        EXPECT_EQ(names.error(), row.error) << names.error().display();
    }

    // The channel number tells them apart, as the message suggests.
    const std::vector<StemChannel> leads = {{1, "Lead"}, {2, "LEAD"}};
    const auto numbered = name_stems("{{project}} - {{channel}} {{channel_number}}", "Song", leads);
    ASSERT_TRUE(numbered) << numbered.error().display();
    // Case is ignored only for the comparison; the second channel's name keeps its capitals.
    EXPECT_EQ(numbered->at(1).file_name, "Song - LEAD 2.wav");
}

TEST(StemNames, ErrorTexts) {
    // The expected texts are plain strings, not format strings, so the double braces here are
    // exactly what the user sees. An empty expression still shows its braces.
    const struct {
        Error error;
        std::string text;
    } rows[] = {
        {Error::UnbalancedExpression{}, "stem template contains an unbalanced expression"},
        {Error::UnknownExpression{" project "}, "unknown stem template expression `{{ project }}`"},
        {Error::UnknownExpression{""}, "unknown stem template expression `{{}}`"},
        {Error::PathSeparators{}, "stem template cannot contain path separators"},
        {Error::AbsolutePath{}, "stem template cannot be an absolute path"},
        {Error::EmptyFileName{}, "stem filename is empty"},
        {Error::ReservedName{"con"}, "stem filename `con` is reserved on Windows"},
        {Error::DuplicateName{"Song - Lead.wav"},
         "Two stems resolve to \"Song - Lead.wav\". Add {{channel_number}} to the template."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.display(), row.text);
        EXPECT_EQ(fmt::format("{}", row.error), row.text);
        // The direct call, the fmt formatter and the conversion to a general failure must agree on
        // the wording, and the conversion must yield exactly one message.
        EXPECT_EQ(base::to_failure(row.error).messages(), std::vector<std::string>{row.text});
    }
}

}  // namespace
}  // namespace velmora::stem_export

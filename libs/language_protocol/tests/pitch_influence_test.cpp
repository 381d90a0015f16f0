/*
 * Checks PitchInfluencePolicy in four parts: its validation bounds, its equality, and its RON and
 * JSON forms. The cases start from or compare with one valid sample policy, which the validation
 * and equality tests alter in one respect at a time. The text tests cover named, unnamed and
 * positional spellings, along with the exact failure messages. Reading and validation are separate
 * steps: a value that fits its number type is read even when validate() would refuse it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "velmora/language/json_form.hpp"
#include "velmora/language/policy.hpp"
#include "velmora/language/ron_form.hpp"

namespace velmora::language {
namespace {

// NaN makes every ordered comparison false, so a check written as "below the minimum or above the
// maximum" would let it through. The NaN cases guard against that form.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A valid policy: two contours (tones 2 and 5), every number inside its range.
PitchInfluencePolicy sample_policy() {
    PitchInfluencePolicy p;
    p.id = "vi-tones";
    p.version = "1.0.0";
    p.label = "Vietnamese tones";
    p.recommended_amount = 0.35f;
    p.compression = 0.1f;
    // The order is attack 80, release 120, plateau 80, then the four easing numbers.
    p.envelope = {80.0f, 120.0f, 80.0f, {0.0f, 0.0f, 0.58f, 1.0f}};
    // Cases reach into this by index. The first contour has three points and the second only two,
    // so points[2] exists only in contours[0], and the final point of contours[1] is points[1].
    p.contours = {
        {2, {{0.0f, -0.5f}, {0.25f, 0.1f}, {1.0f, 0.58f}}},
        {5, {{0.0f, 0.0f}, {1.0f, -1.0f}}},
    };
    return p;
}

// ---- validation --------------------------------------------------------------

struct PolicyCase {
    const char* name;
    // Applied to a fresh sample policy, so no case sees another's change.
    std::function<void(PitchInfluencePolicy&)> mutate;
    // What validate() must decide after the change.
    bool valid;
};

void PrintTo(const PolicyCase& c, std::ostream* os) {
    *os << c.name;
}

using Points = std::vector<PitchInfluencePoint>;

// Rows come mostly as a value on a limit, which passes, and one just past it, which fails. Tones
// run from 0 to 5 without repeats, and envelope times from 0 to 2000. In the text rows a string of
// Unicode white space, such as U+00A0 or U+3000, counts as blank. U+200B does not, because Unicode
// does not class it as white space.
const PolicyCase policy_cases[] = {
    {"sample", [](PitchInfluencePolicy&) {}, true},
    {"no contours", [](PitchInfluencePolicy& p) { p.contours.clear(); }, true},
    {"two points -1 and 1",
     [](PitchInfluencePolicy& p) {
         // The smallest contour that passes: two points, at positions 0 and 1, with values on both
         // limits.
         p.contours = {{0, {{0.0f, -1.0f}, {1.0f, 1.0f}}}};
     },
     true},
    {"one point",
     [](PitchInfluencePolicy& p) {
         // A single point cannot be both the first at position 0 and the last at position 1.
         p.contours = {{0, {{0.0f, 0.0f}}}};
     },
     false},
    {"no points",
     [](PitchInfluencePolicy& p) {
         p.contours = {{0, {}}};
     },
     false},
    {"last position 0.999",
     [](PitchInfluencePolicy& p) { p.contours[1].points[1].position = 0.999f; }, false},
    {"first position 0.001",
     [](PitchInfluencePolicy& p) { p.contours[1].points[0].position = 0.001f; }, false},
    {"positions 0, 0.5, 0.5, 1",
     [](PitchInfluencePolicy& p) {
         // The ends are correct here, so the case fails only because 0.5 is repeated: positions
         // must rise strictly.
         p.contours[0].points = Points{{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}};
     },
     false},
    {"positions 0, 0.75, 0.25, 1",
     [](PitchInfluencePolicy& p) {
         // Again only the inner order is wrong, as 0.25 follows 0.75.
         p.contours[0].points = Points{{0.0f, 0.0f}, {0.75f, 0.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
     },
     false},
    {"positions 0, 0.25, 1",
     [](PitchInfluencePolicy& p) {
         // The counterpart to the two failing lists above: the same replacement with rising
         // positions passes.
         p.contours[0].points = Points{{0.0f, 0.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
     },
     true},
    {"inner position above 1",
     [](PitchInfluencePolicy& p) {
         // 1.5 lies outside the range and also makes the closing 1.0 a step backwards.
         p.contours[0].points = Points{{0.0f, 0.0f}, {1.5f, 0.0f}, {1.0f, 0.0f}};
     },
     false},
    {"tones 5 and 0", [](PitchInfluencePolicy& p) { p.contours[0].tone = 0; }, true},
    {"tone 6", [](PitchInfluencePolicy& p) { p.contours[1].tone = 6; }, false},
    {"tone 255", [](PitchInfluencePolicy& p) { p.contours[1].tone = 255; }, false},
    {"tone 2 twice", [](PitchInfluencePolicy& p) { p.contours[1].tone = 2; }, false},
    {"value -1 and 1",
     [](PitchInfluencePolicy& p) {
         // Both limits of the value range are allowed; the next two rows go past them by 0.01.
         p.contours[0].points[0].value = -1.0f;
         p.contours[0].points[2].value = 1.0f;
     },
     true},
    {"value -1.01", [](PitchInfluencePolicy& p) { p.contours[0].points[1].value = -1.01f; }, false},
    {"value 1.01", [](PitchInfluencePolicy& p) { p.contours[0].points[1].value = 1.01f; }, false},
    {"value NaN", [](PitchInfluencePolicy& p) { p.contours[1].points[1].value = kNaN; }, false},
    {"position NaN", [](PitchInfluencePolicy& p) { p.contours[0].points[1].position = kNaN; },
     false},
    {"last position NaN", [](PitchInfluencePolicy& p) { p.contours[1].points[1].position = kNaN; },
     false},
    {"attack 2000", [](PitchInfluencePolicy& p) { p.envelope.attack_ms = 2000.0f; }, true},
    {"attack 2000.5", [](PitchInfluencePolicy& p) { p.envelope.attack_ms = 2000.5f; }, false},
    {"release 2000.5", [](PitchInfluencePolicy& p) { p.envelope.release_ms = 2000.5f; }, false},
    {"plateau 2000.5", [](PitchInfluencePolicy& p) { p.envelope.plateau_ms = 2000.5f; }, false},
    {"times 0",
     [](PitchInfluencePolicy& p) {
         // Zero is a legal duration for all three times, even together, while the next row's -0.5
         // is not.
         p.envelope.attack_ms = p.envelope.release_ms = p.envelope.plateau_ms = 0.0f;
     },
     true},
    {"attack -0.5", [](PitchInfluencePolicy& p) { p.envelope.attack_ms = -0.5f; }, false},
    {"release infinite", [](PitchInfluencePolicy& p) { p.envelope.release_ms = kInf; }, false},
    {"plateau NaN", [](PitchInfluencePolicy& p) { p.envelope.plateau_ms = kNaN; }, false},
    {"easing 0 and 1",
     [](PitchInfluencePolicy& p) {
         // Easing numbers may sit exactly on 0 or 1. The rows after this one leave that range in
         // different elements, so checking only the first is not enough.
         p.envelope.easing = {0.0f, 1.0f, 0.0f, 1.0f};
     },
     true},
    {"easing negative", [](PitchInfluencePolicy& p) { p.envelope.easing[3] = -0.01f; }, false},
    {"easing 1.01", [](PitchInfluencePolicy& p) { p.envelope.easing[0] = 1.01f; }, false},
    {"easing NaN", [](PitchInfluencePolicy& p) { p.envelope.easing[2] = kNaN; }, false},
    {"amount 1 and compression 0",
     [](PitchInfluencePolicy& p) {
         // Both fields include their limits. In the next row nextafter gives the smallest float
         // above 1, so the limit has no tolerance.
         p.recommended_amount = 1.0f;
         p.compression = 0.0f;
     },
     true},
    {"amount just above 1",
     [](PitchInfluencePolicy& p) { p.recommended_amount = std::nextafter(1.0f, 2.0f); }, false},
    {"amount NaN", [](PitchInfluencePolicy& p) { p.recommended_amount = kNaN; }, false},
    {"compression -0.01", [](PitchInfluencePolicy& p) { p.compression = -0.01f; }, false},
    {"compression -inf", [](PitchInfluencePolicy& p) { p.compression = -kInf; }, false},
    {"label of three spaces", [](PitchInfluencePolicy& p) { p.label = "   "; }, false},
    {"label of a tab", [](PitchInfluencePolicy& p) { p.label = "\t"; }, false},
    {"label of a no-break space", [](PitchInfluencePolicy& p) { p.label = "\u00A0"; }, false},
    {"label of an ideographic space and a line feed",
     [](PitchInfluencePolicy& p) { p.label = "\u3000\n"; }, false},
    {"label ' a '", [](PitchInfluencePolicy& p) { p.label = " a "; }, true},
    {"label of a zero-width space", [](PitchInfluencePolicy& p) { p.label = "\u200B"; }, true},
    {"empty id", [](PitchInfluencePolicy& p) { p.id.clear(); }, false},
    {"blank version", [](PitchInfluencePolicy& p) { p.version = " \r\n"; }, false},
};

class PitchInfluenceValidation : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(PitchInfluenceValidation, ChecksEveryBound) {
    const PolicyCase& c = GetParam();
    PitchInfluencePolicy policy = sample_policy();
    c.mutate(policy);
    // Taken after the change and before validate(), to show that checking for blank text leaves
    // the stored label untouched, as with " a ".
    const PitchInfluencePolicy before = policy;
    const ValidationResult result = policy.validate();
    if (c.valid) {
        EXPECT_TRUE(result) << result.error().display();
    } else {
        ASSERT_FALSE(result);
        // Each broken bound gives this same error kind and text, with nothing to say which field
        // was wrong.
        EXPECT_TRUE(result.error().is<ValidationError::InvalidPitchInfluencePolicy>());
        EXPECT_EQ(result.error().display(), "invalid pitch influence policy");
        // Formatting through fmt must agree with display().
        EXPECT_EQ(fmt::format("{}", result.error()), "invalid pitch influence policy");
    }
    if (!std::isnan(policy.recommended_amount)) {
        EXPECT_EQ(policy.label, before.label);  // nothing trimmed
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PitchInfluenceValidation, ::testing::ValuesIn(policy_cases));

// ---- equality ------------------------------------------------------------------

TEST(PitchInfluenceEquality, ComparesFieldByFieldAndFloatsNumerically) {
    const PitchInfluencePolicy p = sample_policy();
    EXPECT_EQ(p, sample_policy());

    PitchInfluencePolicy zero = p;
    zero.compression = 0.0f;
    PitchInfluencePolicy negative_zero = p;
    negative_zero.compression = -0.0f;
    // 0.0f and -0.0f have different bits but compare equal, so a bytewise comparison of policies
    // would fail here.
    EXPECT_EQ(zero, negative_zero);

    // The std::function element type is needed because each lambda has a type of its own, and a
    // plain braced list could not hold them together.
    for (const auto& mutate : std::initializer_list<std::function<void(PitchInfluencePolicy&)>>{
             [](PitchInfluencePolicy& q) { q.contours[1].points[1].value = kNaN; },
             [](PitchInfluencePolicy& q) { q.envelope.easing[1] = kNaN; },
             [](PitchInfluencePolicy& q) { q.recommended_amount = kNaN; },
         }) {
        PitchInfluencePolicy with_nan = p;
        mutate(with_nan);
        const PitchInfluencePolicy copy = with_nan;
        // NaN is not equal to itself, so a policy holding one differs even from its own copy. The
        // three cases put it in a point, in the easing array and in a top-level field.
        EXPECT_NE(copy, with_nan);
    }

    // One small change each, at different depths. Swapping the contours shows that their order
    // counts, and the added space shows that labels are compared without trimming.
    for (const auto& mutate : std::initializer_list<std::function<void(PitchInfluencePolicy&)>>{
             [](PitchInfluencePolicy& q) { q.label += " "; },
             [](PitchInfluencePolicy& q) { q.contours[0].tone = 3; },
             [](PitchInfluencePolicy& q) { q.contours[0].points.pop_back(); },
             [](PitchInfluencePolicy& q) { std::swap(q.contours[0], q.contours[1]); },
             [](PitchInfluencePolicy& q) { q.contours.pop_back(); },
             [](PitchInfluencePolicy& q) { q.envelope.plateau_ms = 80.5f; },
         }) {
        PitchInfluencePolicy other = p;
        mutate(other);
        EXPECT_NE(other, p);
    }
}

// ---- RON -------------------------------------------------------------------------

std::string policy_ron(const std::optional<PitchInfluencePolicy>& p, ron::WriterConfig config) {
    auto text = to_ron_text(p, std::move(config));
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function
    // returning a string. On failure the empty string goes back, and the caller's comparison fails
    // too.
    EXPECT_TRUE(text) << text.error().to_string();
    return text ? *text : std::string();
}

TEST(PitchInfluenceRon, WritesTheWrapperAndNamesAsTheWriterAsks) {
    EXPECT_EQ(policy_ron(std::nullopt, ron::WriterConfig::compact()), "None");
    // The compact form has no record names and no spaces. Easing is a tuple in parentheses while
    // contours and points are lists in brackets, and whole numbers keep their ".0".
    EXPECT_EQ(
        policy_ron(sample_policy(), ron::WriterConfig::compact()),
        R"(Some((id:"vi-tones",version:"1.0.0",label:"Vietnamese tones",)"
        R"(recommendedAmount:0.35,compression:0.1,)"
        R"(envelope:(attackMs:80.0,releaseMs:120.0,plateauMs:80.0,easing:(0.0,0.0,0.58,1.0)),)"
        R"(contours:[(tone:2,points:[(position:0.0,value:-0.5),(position:0.25,value:0.1),)"
        R"((position:1.0,value:0.58)]),(tone:5,points:[(position:0.0,value:0.0),)"
        R"((position:1.0,value:-1.0)])])))");

    // An empty label and an empty list are written as they stand: "" and [] on one line, without a
    // line break inside the brackets.
    PitchInfluencePolicy empty = sample_policy();
    empty.contours.clear();
    empty.label.clear();
    const std::string named = policy_ron(empty, ron::WriterConfig::score());
    // The score form adds record names, CRLF line ends, two-space indents and trailing commas.
    // Some( adds no indent level of its own, so the fields start at two spaces and both closing
    // parentheses share the last line.
    EXPECT_EQ(named,
              "Some(PitchInfluencePolicy(\r\n"
              "  id: \"vi-tones\",\r\n"
              "  version: \"1.0.0\",\r\n"
              "  label: \"\",\r\n"
              "  recommendedAmount: 0.35,\r\n"
              "  compression: 0.1,\r\n"
              "  envelope: PitchInfluenceEnvelope(\r\n"
              "    attackMs: 80.0,\r\n"
              "    releaseMs: 120.0,\r\n"
              "    plateauMs: 80.0,\r\n"
              "    easing: (0.0, 0.0, 0.58, 1.0),\r\n"
              "  ),\r\n"
              "  contours: [],\r\n"
              "))");
}

TEST(PitchInfluenceRon, NamedAndUnnamedFormsReadEqual) {
    const PitchInfluencePolicy p = sample_policy();
    const std::string named = policy_ron(p, ron::WriterConfig::score());
    const std::string unnamed = policy_ron(p, ron::WriterConfig::stored());
    // These two checks make sure that the texts really differ in their record names; otherwise
    // reading both to equal values would prove nothing.
    ASSERT_NE(named.find("PitchInfluencePoint("), std::string::npos);
    ASSERT_EQ(unnamed.find("PitchInfluence"), std::string::npos);
    auto a = from_ron_text<std::optional<PitchInfluencePolicy>>(named);
    auto b = from_ron_text<std::optional<PitchInfluencePolicy>>(unnamed);
    ASSERT_TRUE(a) << a.error().to_string();
    ASSERT_TRUE(b) << b.error().to_string();
    // Guards the double dereference below: the outer layer is the read result, the inner one the
    // optional policy.
    ASSERT_TRUE(a->has_value());
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(**a, p);
    // The shortest texts read back to the same bits.
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*a)->envelope.easing[2]),
              std::bit_cast<std::uint32_t>(0.58f));
    // 0.35 has no exact binary form, so the reader must round its text to the same float as the
    // compiler does for the literal.
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*a)->recommended_amount),
              std::bit_cast<std::uint32_t>(0.35f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*a)->compression), std::bit_cast<std::uint32_t>(0.1f));

    // "None" is a successful read of an absent policy, not a failure.
    auto none = from_ron_text<std::optional<PitchInfluencePolicy>>("None");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

struct RonReadCase {
    // The whole document, including the Some( ) wrapper; a bare record is refused with "Expected
    // option".
    const char* input;
    const char* error;  // nullptr: the read succeeds; else the message (no position)
};

void PrintTo(const RonReadCase& c, std::ostream* os) {
    *os << c.input;
}

// These are macros because adjacent string literals are joined at compile time, which does not
// work with variables. ENVELOPE ends without a comma and HEAD with one, so rows add the separators
// after ENVELOPE themselves. The whole numbers here are also accepted for float fields.
#define ENVELOPE "envelope: (attackMs: 1, releaseMs: 2, plateauMs: 3, easing: (0, 0.5, 1, 1))"
#define HEAD R"(id: "i", version: "v", label: "l", recommendedAmount: 0.5, compression: 1, )"

// The accepted rows show that fields may come in another order, that an unknown field with a
// nested value is skipped, and that named and unnamed points may share one list. The refused rows
// cover a wrong record name, missing and repeated fields, an easing tuple of the wrong size or
// bracket kind, and 256, one more than an 8-bit tone can hold.
const RonReadCase ron_read_cases[] = {
    {"Some((" HEAD ENVELOPE ", contours: []))", nullptr},
    {"Some((contours: [], " ENVELOPE ", compression: 1, recommendedAmount: 0.5, label: \"l\", "
     "version: \"v\", id: \"i\", later: [1, (x: 2)]))",
     nullptr},
    {"Some(PitchInfluencePolicy(" HEAD ENVELOPE
     ", contours: [PitchInfluenceContour(tone: 2, points: [PitchInfluencePoint(position: 0, "
     "value: 0), (position: 1, value: 0)])]))",
     nullptr},
    {"Some(Policy(" HEAD ENVELOPE ", contours: []))",
     "Expected struct `PitchInfluencePolicy` but found `Policy`"},
    {"Some((" HEAD ENVELOPE "))",
     "Unexpected missing field named `contours` in `PitchInfluencePolicy`"},
    {"Some((" HEAD ENVELOPE ", contours: [], id: \"j\"))",
     "Unexpected duplicate field named `id` in `PitchInfluencePolicy`"},
    {"Some((" HEAD "envelope: (attackMs: 1, releaseMs: 2, plateauMs: 3, easing: (0, 0.5, 1)), "
     "contours: []))",
     "Expected a tuple of 4 elements but found 3 elements"},
    {"Some((" HEAD "envelope: (attackMs: 1, releaseMs: 2, plateauMs: 3, easing: [0, 0.5, 1, 1]), "
     "contours: []))",
     "Expected opening `(`"},
    {"Some((" HEAD "envelope: (attackMs: 1, releaseMs: 2, easing: (0, 0, 0, 0)), contours: []))",
     "Unexpected missing field named `plateauMs` in `PitchInfluenceEnvelope`"},
    {"Some((" HEAD ENVELOPE ", contours: [(tone: 256, points: [])]))", "Integer is out of bounds"},
    {"Some((" HEAD ENVELOPE ", contours: [(tone: 1)]))",
     "Unexpected missing field named `points` in `PitchInfluenceContour`"},
    {"(" HEAD ENVELOPE ", contours: [])", "Expected option"},
};

class PitchInfluenceRonRead : public ::testing::TestWithParam<RonReadCase> {};

TEST_P(PitchInfluenceRonRead, ReadsOrFailsNamingTheRecord) {
    const RonReadCase& c = GetParam();
    auto p = from_ron_text<std::optional<PitchInfluencePolicy>>(c.input);
    if (c.error == nullptr) {
        ASSERT_TRUE(p) << p.error().to_string();
        // Only the presence of a policy is checked here; the values are compared in the round-trip
        // test above.
        EXPECT_TRUE(p->has_value());
    } else {
        ASSERT_FALSE(p);
        // message() leaves out the position, so rows need no line and column.
        EXPECT_EQ(p.error().message(), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PitchInfluenceRonRead, ::testing::ValuesIn(ron_read_cases));

// ---- JSON ------------------------------------------------------------------------

#define JENVELOPE \
    R"("envelope": {"attackMs": 80, "releaseMs": 1.2e2, "plateauMs": 80.0, "easing": [0, 0, 0.58, 1]})"
// Ends with a comma and a space, unlike JENVELOPE and JCONTOURS, so rows must put their own comma
// after those two.
#define JHEAD \
    R"("id": "vi-tones", "version": "1.0.0", "label": "Vietnamese tones", "recommendedAmount": 0.35, "compression": 0.1, )"
// Mixes both spellings on purpose: the first contour is an object holding an array point, the
// second consists of arrays only. Together they hold the same contours as sample_policy().
#define JCONTOURS \
    R"("contours": [{"tone": 2, "points": [{"position": 0, "value": -0.5}, [0.25, 0.1], {"position": 1, "value": 0.58}]}, [5, [[0, 0], [1, -1]]]])"

struct JsonCase {
    const char* input;
    // nullptr: reads as the sample policy; "absent": reads as no policy; else
    // the failure's message (no position).
    const char* error;
};

void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.input;
}

// Arrays must have the exact length: six of the seven policy elements give "invalid length 6",
// while an eighth gives "trailing characters". Objects may reorder keys and carry unknown ones. A
// repeated `id` is reported although other fields are missing too, so the repeat is noticed first.
// Null stands for an absent policy only at the top level and is an error for the fields tried
// here.
const JsonCase json_cases[] = {
    {"null", "absent"},
    {" \n null ", "absent"},
    {"{" JHEAD JENVELOPE ", " JCONTOURS "}", nullptr},
    {"{" JCONTOURS ", " JENVELOPE R"(, "unknown": {"x": [1, null]}, )" JHEAD R"("more": null})",
     nullptr},
    {R"(["vi-tones", "1.0.0", "Vietnamese tones", 0.35, 0.1, [80, 120, 80, [0, 0, 0.58, 1]], )"
     R"([[2, [[0, -0.5], [0.25, 0.1], [1, 0.58]]], [5, [[0, 0], [1, -1]]]]])",
     nullptr},
    {R"(["vi-tones", "1.0.0", "Vietnamese tones", 0.35, 0.1, [80, 120, 80, [0, 0, 0.58, 1]]])",
     "invalid length 6, expected struct PitchInfluencePolicy with 7 elements"},
    {R"(["vi-tones", "1.0.0", "Vietnamese tones", 0.35, 0.1, [80, 120, 80, [0, 0, 0.58, 1]], [], 1])",
     "trailing characters"},
    {"{" JHEAD R"("envelope": {"attackMs": 80, "releaseMs": 120, "plateauMs": 80}, )" JCONTOURS "}",
     "missing field `easing`"},
    {"{" JHEAD
     R"("envelope": {"attackMs": 80, "releaseMs": 120, "plateauMs": 80, "easing": [0, 0, 1]}, )" JCONTOURS
     "}",
     "invalid length 3, expected an array of length 4"},
    {"{" JHEAD
     R"("envelope": {"attackMs": 80, "releaseMs": 120, "plateauMs": 80, "easing": [0, 0, 1, 1, 1]}, )" JCONTOURS
     "}",
     "trailing characters"},
    {"{" JHEAD
     R"("envelope": {"attackMs": 80, "releaseMs": 120, "plateauMs": 80, "easing": null}, )" JCONTOURS
     "}",
     "invalid type: null, expected an array of length 4"},
    {"{" JHEAD R"("envelope": [80, 120, 80], )" JCONTOURS "}",
     "invalid length 3, expected struct PitchInfluenceEnvelope with 4 elements"},
    {"{" JHEAD R"("envelope": 5, )" JCONTOURS "}",
     "invalid type: integer `5`, expected struct PitchInfluenceEnvelope"},
    {"{" JHEAD JENVELOPE R"(, "contours": [{"tone": 300, "points": []}]})",
     "invalid value: integer `300`, expected u8"},
    {"{" JHEAD JENVELOPE R"(, "contours": [{"tone": -1, "points": []}]})",
     "invalid value: integer `-1`, expected u8"},
    {"{" JHEAD JENVELOPE R"(, "contours": [{"tone": 2.0, "points": []}]})",
     "invalid type: floating point `2.0`, expected u8"},
    {"{" JHEAD JENVELOPE R"(, "contours": [{"tone": 2, "points": [[0, 0, 1]]}]})",
     "trailing characters"},
    {"{" JHEAD JENVELOPE R"(, "contours": [{"tone": 2, "points": [[0]]}]})",
     "invalid length 1, expected struct PitchInfluencePoint with 2 elements"},
    {"{" JHEAD JENVELOPE R"(, "contours": [{"tone": 2, "points": [{"position": 0}]}]})",
     "missing field `value`"},
    {"{" JHEAD JENVELOPE R"(, "contours": null})", "invalid type: null, expected a sequence"},
    {R"({"id": "i", "label": "l", "recommendedAmount": 0.5, "compression": 1, )" JENVELOPE "}",
     "missing field `version`"},
    {R"({"id": "i", "id": "j"})", "duplicate field `id`"},
    {R"({"id": null})", "invalid type: null, expected a string"},
    {"{" JHEAD
     R"("envelope": {"attackMs": null, "releaseMs": 120, "plateauMs": 80, "easing": [0, 0, 1, 1]}, )" JCONTOURS
     "}",
     "invalid type: null, expected f32"},
    {"[]", "invalid length 0, expected struct PitchInfluencePolicy with 7 elements"},
    {R"("policy")", R"(invalid type: string "policy", expected struct PitchInfluencePolicy)"},
};

class PitchInfluenceJsonRead : public ::testing::TestWithParam<JsonCase> {};

TEST_P(PitchInfluenceJsonRead, ReadsOrFailsExactly) {
    const JsonCase& c = GetParam();
    auto p = from_json_text<std::optional<PitchInfluencePolicy>>(c.input);
    // The null check has to come first: building a string_view from a null pointer is undefined,
    // and || skips the right side when the left is true.
    if (c.error == nullptr || std::string_view(c.error) == "absent") {
        ASSERT_TRUE(p) << p.error().to_string();
        if (c.error == nullptr) {
            ASSERT_TRUE(p->has_value());
            // All accepted spellings must give the same policy, so a field read from the wrong
            // array position shows up here.
            EXPECT_EQ(**p, sample_policy());
        } else {
            EXPECT_FALSE(p->has_value());
        }
    } else {
        ASSERT_FALSE(p);
        // The message field holds the text without line and column.
        EXPECT_EQ(p.error().message, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PitchInfluenceJsonRead, ::testing::ValuesIn(json_cases));

TEST(PitchInfluenceJsonRead, NarrowsNumbersToTheNearestFloat) {
    // Reads a plain policy and not an optional one. The envelope is given as an array in the order
    // attack, release, plateau, easing.
    auto p = from_json_text<PitchInfluencePolicy>(
        R"({"id": "i", "version": "v", "label": "l", "recommendedAmount": 0.58, )"
        R"("compression": 1e-1, "envelope": [0.35, 2000.5, 1.00000001, [0.1, 0.58, 0.35, 1]], )"
        R"("contours": [{"tone": 9, "points": []}]})");
    ASSERT_TRUE(p) << p.error().to_string();
    auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    EXPECT_EQ(bits(p->recommended_amount), bits(0.58f));
    EXPECT_EQ(bits(p->compression), bits(0.1f));
    EXPECT_EQ(bits(p->envelope.attack_ms), bits(0.35f));
    // 2000.5 is exact as a float and lies above the limit of 2000, yet it is read unchanged, since
    // reading checks no ranges.
    EXPECT_EQ(bits(p->envelope.release_ms), bits(2000.5f));
    // Floats just above 1 are about 0.00000012 apart, so 1.00000001 rounds down to exactly 1.
    EXPECT_EQ(bits(p->envelope.plateau_ms), bits(1.0f));
    EXPECT_EQ(p->envelope.easing, (std::array<float, 4>{0.1f, 0.58f, 0.35f, 1.0f}));
    // A tone of 9 reads; only validation refuses it.
    EXPECT_EQ(p->contours.at(0).tone, 9);
    // Apart from the tone, the release time of 2000.5 and the empty point list would each be
    // enough to fail.
    EXPECT_FALSE(p->validate());
}

}  // namespace
}  // namespace velmora::language

/*
 * Pins down how a vocal cast behaves, from its default values and shown name through changes of
 * model and plugin layers to comparison by value, and how a document hands out its casts by
 * channel. Text answers, model path changes and layer operations are tables: a row holds the input
 * and the expected outcome, and one test body checks every row. The row's name becomes part of the
 * test's name. The other tests stand alone, and no test leaves state behind for another.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "velmora/score/cast.hpp"
#include "velmora/score/document.hpp"

namespace velmora::score {
namespace {

TEST(score_casts, DefaultCastValues) {
    const VocalCast c;
    EXPECT_EQ(c.name, "");
    EXPECT_EQ(c.gain, 1.0f);
    EXPECT_EQ(c.pan, 0.0f);
    EXPECT_EQ(c.language, LanguageId::from("vi"));
    EXPECT_FALSE(c.selected_f0_artifact);
    EXPECT_FALSE(c.pitch_influence_policy);
    EXPECT_EQ(c.vietnamese_tone_shape.compression, 1.0f);
    EXPECT_EQ(c.vietnamese_tone_shape.attack_ms, 80.0f);
    EXPECT_EQ(c.vietnamese_tone_shape.release_ms, 120.0f);
    EXPECT_EQ(c.vietnamese_tone_shape.plateau_ms, 80.0f);
    EXPECT_EQ(c.vietnamese_tone_shape.easing, (std::array<float, 4>{0.0f, 0.0f, 0.58f, 1.0f}));
    EXPECT_TRUE(c.plugin_parameters.empty());
    EXPECT_FALSE(c.plugin_layers_explicit);
}

TEST(score_casts, DefaultCastsAreNamedByChannel) {
    const std::vector<VocalCast> casts = default_casts();
    ASSERT_EQ(casts.size(), 16u);
    for (std::size_t i = 0; i < casts.size(); ++i) {
        VocalCast expected;
        expected.name = "Cast " + std::to_string(i + 1);
        // Comparing whole casts shows that the name is the only field that differs from a plain
        // cast: index 0 is `Cast 1`, index 15 is `Cast 16`.
        EXPECT_EQ(casts[i], expected);
    }
}

TEST(score_casts, ReferenceAudioCast) {
    // The blanks around the name must survive, so the name is stored as given.
    const VocalCast c = VocalCast::reference_audio(" Take 1 ");
    VocalCast expected;
    expected.name = " Take 1 ";
    expected.cast_id = "velmora.reference_audio";
    EXPECT_EQ(c, expected);
    EXPECT_TRUE(c.is_reference_audio());
}

// ---- text answers ------------------------------------------------------------

struct TextCase {
    const char* name;
    // Computed while the table is built, so the test body only compares two finished strings.
    std::string actual;
    std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup and shows a failing row by its name
// instead of dumping its bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

VocalCast cast_named(std::string name, std::string cast_id) {
    VocalCast c;
    c.name = std::move(name);
    c.cast_id = std::move(cast_id);
    return c;
}

// Channels count from 0 but the fallback text counts from 1, so channel 3 is expected as `Voice
// 4`.
std::string display(const VocalCast& c, std::uint8_t channel) {
    return c.display_name(MidiChannel{channel});
}
// Turns the yes-or-no answer into text, so that it fits the same table as the display names.
std::string reference(std::string cast_id) {
    return cast_named("", std::move(cast_id)).is_reference_audio() ? "yes" : "no";
}

// Holds no state; it only binds the row type to the parameterised test.
class CastTexts : public testing::TestWithParam<TextCase> {};

TEST_P(CastTexts, Exact) {
    EXPECT_EQ(GetParam().actual, GetParam().expected);
}

// The name rows fix an order of choice: a name that isn't blank is shown untouched, else the cast
// id is shown as custom, and only without either does the channel decide. The reference rows show
// that a trailing tab is ignored while letter case counts. GoogleTest needs the row names to be
// unique and made of letters, digits and underscores, since the lambda at the end hands them over
// as test names.
INSTANTIATE_TEST_SUITE_P(
    score_casts, CastTexts,
    testing::Values(
        TextCase{"BlankNameNoCastId", display(cast_named("  ", ""), 3), "Voice 4"},
        TextCase{"BlankNameLastChannel", display(cast_named("", ""), 15), "Voice 16"},
        TextCase{"BlankNameModelCast", display(cast_named("  ", "vudazide.alto"), 3),
                 "vudazide.alto (custom)"},
        TextCase{"BlankNameReferenceCast", display(cast_named("", "velmora.reference_audio"), 0),
                 "velmora.reference_audio (custom)"},
        TextCase{"NameUntrimmed", display(cast_named(" Lead ", "vudazide.alto"), 0), " Lead "},
        TextCase{"ReferenceTrailingTab", reference("velmora.reference_audio\t"), "yes"},
        TextCase{"ReferenceCaseSensitive", reference("Velmora.reference_audio"), "no"},
        TextCase{"ReferenceOtherId", reference("vudazide.alto"), "no"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(score_casts, PluginParameterLookupIsExact) {
    VocalCast c;
    c.plugin_parameters["fx"]["mix"] = json::Value(0.5);
    // An assertion that stops the test, because the next line dereferences the pointer.
    ASSERT_NE(c.plugin_parameter("fx", "mix"), nullptr);
    EXPECT_EQ(*c.plugin_parameter("fx", "mix"), json::Value(0.5));
    // A missing plugin and a missing key both answer with a null pointer; neither key is trimmed
    // or folded in case.
    EXPECT_EQ(c.plugin_parameter("fx ", "mix"), nullptr);
    EXPECT_EQ(c.plugin_parameter("fx", "Mix"), nullptr);
    EXPECT_EQ(c.plugin_parameter("other", "mix"), nullptr);
}

// ---- align_with_model_path -------------------------------------------------------

struct AlignCase {
    const char* name;
    const char* cast_name;
    const char* cast_id;
    const char* path;
    const char* expected_name;
    const char* expected_cast_id;
};

void PrintTo(const AlignCase& c, std::ostream* os) {
    *os << c.name;
}

class CastAlignWithModelPath : public testing::TestWithParam<AlignCase> {};

// The name follows the model when it is blank or equals, apart from letter case, the model id in
// the old cast id. Any other name counts as typed by the user and stays, while the cast id changes
// all the same.
TEST_P(CastAlignWithModelPath, RenamesOnlyAFollowingName) {
    const AlignCase& c = GetParam();
    VocalCast cast = cast_named(c.cast_name, c.cast_id);
    // A marker value: aligning must leave the stored path alone, so setting it is left to the
    // caller.
    cast.model_path = "unchanged";
    cast.align_with_model_path(c.path);
    EXPECT_EQ(cast.name, c.expected_name);
    EXPECT_EQ(cast.cast_id, c.expected_cast_id);
    EXPECT_EQ(cast.model_path, "unchanged");
}

// In the first row `vudazide.alto` stands for model `ALTO`, which the name matches, so
// `C:/voices/Tenor` changes both name and cast id. The match takes in blanks: ` ALTO` is not
// `ALTO` and is kept. `C:/` has no component after the drive, so there is no new model and both
// fields stay as they were.
INSTANTIATE_TEST_SUITE_P(
    score_casts, CastAlignWithModelPath,
    testing::Values(
        AlignCase{"NameFollowedModel", "ALTO", "vudazide.alto", "C:/voices/Tenor", "TENOR",
                  "vudazide.tenor"},
        AlignCase{"NameOtherCase", "alto", "vudazide.alto", "C:/voices/Tenor/", "TENOR",
                  "vudazide.tenor"},
        AlignCase{"NameTyped", "My alto", "vudazide.alto", "C:\\voices\\Tenor", "My alto",
                  "vudazide.tenor"},
        AlignCase{"NameBlank", " ", "", "/v/bass_2", "BASS_2", "vudazide.bass_2"},
        AlignCase{"NameWithoutPreviousModel", "Lead", "", "/v/bass", "Lead", "vudazide.bass"},
        AlignCase{"NameUntrimmedMatchOnly", " ALTO", "vudazide.alto", "/v/Tenor", " ALTO",
                  "vudazide.tenor"},
        AlignCase{"NoLastComponent", "ALTO", "vudazide.alto", "C:/", "ALTO", "vudazide.alto"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- layer operations ---------------------------------------------------------

using track::PluginLayer;

struct LayerCase {
    const char* name;
    std::vector<PluginLayer> before;
    // A plain function pointer, so the lambdas in the table must not capture; whatever they report
    // goes through the second argument.
    void (*apply)(VocalCast&, std::vector<bool>&);
    std::vector<PluginLayer> after;
    bool explicit_after;
    // The operations' return values in call order; empty for rows that only call
    // `ensure_plugin_layer`, from which no answer is collected.
    std::vector<bool> answers;
};

void PrintTo(const LayerCase& c, std::ostream* os) {
    *os << c.name;
}

class CastPluginLayers : public testing::TestWithParam<LayerCase> {};

TEST_P(CastPluginLayers, ChangeListAndFlag) {
    const LayerCase& c = GetParam();
    VocalCast cast;
    // Only the list is preset. The explicit flag starts out false, so a row that expects true
    // shows that the operation itself set it.
    cast.plugin_layers = c.before;
    std::vector<bool> answers;
    c.apply(cast, answers);
    EXPECT_EQ(cast.plugin_layers, c.after);
    EXPECT_EQ(cast.plugin_layers_explicit, c.explicit_after);
    EXPECT_EQ(answers, c.answers);
}

// The ids are distinct and `c` alone is disabled, so a reorder that mixed up the enabled flags
// would be noticed.
const std::vector<PluginLayer> kThree{{"a", true}, {"b", true}, {"c", false}};

// The flag and the answer are independent: reordering or enabling marks the list as explicit even
// when nothing changes and the answer is false. Ensuring a layer with a blank id is the one
// operation here that leaves the flag unset.
INSTANTIATE_TEST_SUITE_P(
    score_casts, CastPluginLayers,
    testing::Values(
        LayerCase{"EnsureBlankTouchesNothing",
                  kThree,
                  [](VocalCast& c, std::vector<bool>&) { c.ensure_plugin_layer(" \t", true); },
                  kThree,
                  false,
                  {}},
        LayerCase{"EnsureTwiceAppendsOnce",
                  {},
                  [](VocalCast& c, std::vector<bool>&) {
                      c.ensure_plugin_layer("fx", false);
                      // The layer exists by now, so its enabled state stays false although true is
                      // passed.
                      c.ensure_plugin_layer("fx", true);
                  },
                  {{"fx", false}},
                  true,
                  {}},
        LayerCase{"EnsureKeepsIdUntrimmed",
                  {},
                  [](VocalCast& c, std::vector<bool>&) { c.ensure_plugin_layer(" fx", true); },
                  {{" fx", true}},
                  true,
                  {}},
        LayerCase{
            "ReorderEmptySetsFlag",
            {},
            [](VocalCast& c, std::vector<bool>& a) { a.push_back(c.reorder_plugin_layer("a", 0)); },
            {},
            true,
            {false}},
        LayerCase{
            "ReorderMissing",
            kThree,
            [](VocalCast& c, std::vector<bool>& a) { a.push_back(c.reorder_plugin_layer("z", 0)); },
            kThree,
            true,
            {false}},
        LayerCase{"ReorderFirstTo99",
                  kThree,
                  [](VocalCast& c, std::vector<bool>& a) {
                      // A target beyond the end is capped to the last position: a, b, c becomes b,
                      // c, a.
                      a.push_back(c.reorder_plugin_layer("a", 99));
                  },
                  {{"b", true}, {"c", false}, {"a", true}},
                  true,
                  {true}},
        LayerCase{
            "ReorderLastToFront",
            kThree,
            [](VocalCast& c, std::vector<bool>& a) { a.push_back(c.reorder_plugin_layer("c", 0)); },
            {{"c", false}, {"a", true}, {"b", true}},
            true,
            {true}},
        LayerCase{
            "ReorderOwnPosition",
            kThree,
            [](VocalCast& c, std::vector<bool>& a) { a.push_back(c.reorder_plugin_layer("b", 1)); },
            kThree,
            true,
            {false}},
        LayerCase{"SetEnabledAppendsThenChanges",
                  {},
                  [](VocalCast& c, std::vector<bool>& a) {
                      // The answer tells whether an existing layer changed. Appending `fx` gives
                      // false, switching it off gives true, and switching it off again gives
                      // false.
                      a.push_back(c.set_plugin_layer_enabled("fx", true));
                      a.push_back(c.set_plugin_layer_enabled("fx", false));
                      a.push_back(c.set_plugin_layer_enabled("fx", false));
                  },
                  {{"fx", false}},
                  true,
                  {false, true, false}},
        LayerCase{"SetEnabledBlankSetsFlagOnly",
                  kThree,
                  [](VocalCast& c, std::vector<bool>& a) {
                      // A blank id adds no layer and answers false, yet still marks the list as
                      // explicit, unlike `ensure_plugin_layer`.
                      a.push_back(c.set_plugin_layer_enabled("", true));
                  },
                  kThree,
                  true,
                  {false}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the document's casts -------------------------------------------------------

TEST(score_casts, CastMutFillsToSixteenWithBlankCasts) {
    ScoreDocument doc;
    doc.casts.resize(3);
    doc.casts[2].name = "third";
    // The reference points into the document's vector, so it holds only until that vector next
    // reallocates.
    VocalCast& last = doc.cast_mut(MidiChannel{15});
    last.name = "last";
    ASSERT_EQ(doc.casts.size(), 16u);
    EXPECT_EQ(doc.casts[2].name, "third");
    // Indices 3 to 14 were neither present before nor asked for, so they must be plain default
    // casts.
    for (std::size_t i = 3; i < 15; ++i) {
        EXPECT_EQ(doc.casts[i], VocalCast{}) << i;
    }
    EXPECT_EQ(doc.casts[15].name, "last");
}

TEST(score_casts, CastMutKeepsCastsBeyondSixteen) {
    ScoreDocument doc;
    doc.casts.resize(20);
    doc.casts[19].name = "beyond";
    // Channel 200 is capped to index 15, not to the last of the 20 casts, and the longer list is
    // not cut back to sixteen.
    doc.cast_mut(MidiChannel{200}).name = "capped";
    ASSERT_EQ(doc.casts.size(), 20u);
    EXPECT_EQ(doc.casts[15].name, "capped");
    EXPECT_EQ(doc.casts[19].name, "beyond");
    // Comparing addresses proves that the cast is handed out in place; writes to a copy would be
    // lost.
    EXPECT_EQ(&doc.cast_mut(MidiChannel{4}), &doc.casts[4]);
}

// NaN is unequal even to itself, so the plain `==` of floats would call two casts that both hold
// it different.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A policy with one contour of two points.
language::PitchInfluencePolicy& policy_of(VocalCast& c) {
    // The policy is created only when absent, so several edits to one cast build on each other.
    // Two points are needed because a row below writes to `points[1]`.
    if (!c.pitch_influence_policy) {
        c.pitch_influence_policy.emplace();
        c.pitch_influence_policy->contours.push_back({.tone = 1, .points = {{}, {}}});
    }
    return *c.pitch_influence_policy;
}

// A NaN on both sides is the same value, at every depth; on one side, or a
// different value anywhere, is a difference.
TEST(score_casts, SameValuesTakesNaNOnBothSidesAlike) {
    // `edit` is applied to the second cast, and to the first as well when `on_both` is set; `same`
    // is the answer then expected.
    struct Case {
        const char* name;
        void (*edit)(VocalCast&);
        bool on_both;
        bool same;
    };
    const Case cases[] = {
        {"gain NaN, both", [](VocalCast& c) { c.gain = kNaN; }, true, true},
        {"gain NaN, one", [](VocalCast& c) { c.gain = kNaN; }, false, false},
        {"tone weight and shape NaN, both",
         [](VocalCast& c) {
             c.vietnamese_tone_weight = kNaN;
             c.vietnamese_tone_shape.easing[2] = kNaN;
         },
         true, true},
        {"tone shape NaN, one", [](VocalCast& c) { c.vietnamese_tone_shape.plateau_ms = kNaN; },
         false, false},
        {"policy NaN, both",
         [](VocalCast& c) {
             language::PitchInfluencePolicy& p = policy_of(c);
             p.envelope.easing[0] = kNaN;
             p.contours[0].points[1].value = kNaN;
         },
         true, true},
        {"plugin parameter NaN deep, both",
         [](VocalCast& c) {
             // Puts the NaN in an object inside an array, so the comparison has to descend through
             // nested JSON values to reach it.
             c.plugin_parameters["p"]["k"] = json::Array{
                 json::Value(1),
                 json::Value(
                     json::Object{{"x", json::Value(std::numeric_limits<double>::quiet_NaN())}})};
         },
         true, true},
        {"plugin parameter NaN, one",
         [](VocalCast& c) {
             c.plugin_parameters["p"]["k"] = json::Value(std::numeric_limits<double>::quiet_NaN());
         },
         false, false},
        {"policy NaN, one", [](VocalCast& c) { policy_of(c).compression = kNaN; }, false, false},
    };
    // Both casts are new for each row, so no edit carries over to the next.
    for (const Case& c : cases) {
        VocalCast a;
        VocalCast b;
        c.edit(b);
        if (c.on_both) {
            c.edit(a);
        }
        EXPECT_EQ(same_values(a, b), c.same) << c.name;
        // Asked in both orders, since the answer must not depend on which side holds the NaN.
        EXPECT_EQ(same_values(b, a), c.same) << c.name;
    }
    VocalCast a;
    a.gain = kNaN;
    // The copy brings the NaN along, so after the next line the name is the only real difference.
    VocalCast b = a;
    b.name = "renamed";
    EXPECT_FALSE(same_values(a, b)) << "a NaN on both sides hides no other difference";
}

}  // namespace
}  // namespace velmora::score

// The one record of post-pitch settings: its start values, its builders (once
// of onnx::LoadOptions) and the parsed form a loaded voice keeps (once
// onnx::PitchHookSettings, carried by the model set and the pitch model).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/hooks/post_pitch_config.hpp"
#include "velmora/json/value.hpp"

namespace {

namespace qh = quorvantel::hooks;
using velmora::language::PitchInfluencePolicy;

// Builds an equal policy on each call, so a test can compare a stored one with a fresh one. The
// contour has two points because the copy test changes the second.
PitchInfluencePolicy demo_policy() {
    PitchInfluencePolicy policy;
    policy.id = "demo";
    policy.version = "1";
    policy.label = "Demo";
    policy.recommended_amount = 0.5f;
    policy.compression = 1.0f;
    policy.contours.push_back({.tone = 2, .points = {{0.0f, 0.0f}, {1.0f, -0.5f}}});
    return policy;
}

// A new record asks for no processing: the optional settings are empty, influence is off and the
// lists hold nothing. Only the tone shape starts with values, ready for when a weight is set.
TEST(PostPitchConfig, StartValues) {
    const qh::PostPitchConfig config;
    EXPECT_FALSE(config.pitch_expression || config.tone_weight);
    EXPECT_FALSE(config.influence_enabled);
    EXPECT_EQ(config.influence_amount, 0.0f);
    EXPECT_FALSE(config.influence_policy.has_value());
    EXPECT_EQ(config.tone_shape, velmora::track::VietnameseToneShape::defaults());
    EXPECT_EQ(config.tone_shape.easing, (std::array{0.0f, 0.0f, 0.58f, 1.0f}));
    EXPECT_TRUE(config.plugin_layers.empty());
    EXPECT_TRUE(config.plugin_parameters.empty());
}

// The builder returns a changed copy. It limits the amount to 0 to 1 whether or not influence is
// on, and it overwrites the policy even when none is passed.
TEST(PostPitchConfig, PitchInfluencePolicyClampsTheAmountAndReplacesThePolicy) {
    qh::PostPitchConfig base;
    base.influence_policy = demo_policy();
    struct Case {
        bool enabled;
        float amount;
        float stored;
        bool with_policy;
    };
    // 2 is stored as 1 and -0.5 as 0, while 0.7 survives with influence off. The last two cases
    // pass no policy and must clear the one in base; being enabled without a policy is accepted.
    const std::vector<Case> cases{{true, 2.0f, 1.0f, true},
                                  {true, -0.5f, 0.0f, true},
                                  {false, 0.7f, 0.7f, false},
                                  {true, 1.0f, 1.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        std::optional<PitchInfluencePolicy> policy;
        if (c.with_policy) {
            policy = demo_policy();
            // Base holds version 1, so version 2 in the result shows that the policy was replaced
            // and not kept.
            policy->version = "2";
        }
        const auto config = base.with_influence_policy(c.enabled, c.amount, policy);
        EXPECT_EQ(config.influence_enabled, c.enabled);
        EXPECT_EQ(config.influence_amount, c.stored);
        EXPECT_EQ(config.influence_policy, policy);
    }
    // NaN is stored as it is and not turned into 0 or 1, so code that reads the amount must expect
    // it. isnan is needed because NaN is not equal to itself.
    const auto nan = base.with_influence_policy(true, std::numeric_limits<float>::quiet_NaN(), {});
    EXPECT_TRUE(std::isnan(nan.influence_amount));
    // The source keeps its own settings.
    EXPECT_FALSE(base.influence_enabled);
    EXPECT_EQ(base.influence_policy, demo_policy());
}

// The new list takes the place of the old one and is not merged with it: two layers followed by
// one leave one, and an empty list clears them all. Base keeps its two.
TEST(PostPitchConfig, PluginLayersAreReplaced) {
    const qh::PostPitchConfig base =
        qh::PostPitchConfig{}.with_plugin_layers({{"fx.vibrato", true}, {"fx.drift", false}});
    const auto replaced = base.with_plugin_layers({{"fx.breath", true}});
    ASSERT_EQ(replaced.plugin_layers.size(), 1u);
    EXPECT_EQ(replaced.plugin_layers[0].package_id, "fx.breath");
    EXPECT_EQ(base.plugin_layers.size(), 2u);
    EXPECT_TRUE(base.with_plugin_layers({}).plugin_layers.empty());
}

// A weight is limited to 0 to 1 but always stored, so a weight of 0 differs from no weight at all.
TEST(PostPitchConfig, ToneWeightIsClampedButNaNPasses) {
    const qh::PostPitchConfig base;
    struct Case {
        float weight;
        float stored;
    };
    const std::vector<Case> cases{
        {1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {-0.0f, -0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        const auto config = base.with_tone_weight(c.weight);
        // Stops the test before an empty optional is read on the next check.
        ASSERT_TRUE(config.tone_weight.has_value());
        EXPECT_EQ(*config.tone_weight, c.stored);
    }
    const auto nan = base.with_tone_weight(std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(nan.tone_weight.has_value());
    EXPECT_TRUE(std::isnan(*nan.tone_weight));
    EXPECT_FALSE(base.tone_weight.has_value());
}

// Changes one value inside the map, the list, the optional policy and the tone shape of a copy. If
// any of them were shared, the change would show up in the source.
TEST(PostPitchConfig, CopiesAreIndependent) {
    qh::PostPitchConfig config;
    config.tone_shape.attack_ms = 40.0f;
    // Each builder works on the result of the one before, so each has to carry over the other
    // fields. The attack of 40 set above must still be there at the end.
    config = config.with_plugin_parameters({{"fx.vibrato", {{"depth", velmora::json::Value(0.5)}}}})
                 .with_plugin_layers({{"fx.vibrato", true}})
                 .with_influence_policy(true, 0.5f, demo_policy());
    qh::PostPitchConfig copy = config;
    EXPECT_EQ(copy, config);
    // The key exists already, so this replaces the value in the copy and adds no entry.
    copy.plugin_parameters["fx.vibrato"]["depth"] = velmora::json::Value(0.9);
    copy.plugin_layers[0].enabled = false;
    copy.influence_policy->contours[0].points[1].value = 0.25f;
    copy.tone_shape.attack_ms = 90.0f;
    EXPECT_NE(copy, config);
    EXPECT_EQ(config.plugin_parameters.at("fx.vibrato").at("depth"), velmora::json::Value(0.5));
    EXPECT_TRUE(config.plugin_layers[0].enabled);
    EXPECT_EQ(config.influence_policy, demo_policy());
    EXPECT_EQ(config.tone_shape.attack_ms, 40.0f);
}

// settings() hands out pointers to the record's policy, layers and parameters, so the record must
// outlive the settings and its policy must not be cleared meanwhile.
TEST(PostPitchConfig, SettingsBorrowTheRecord) {
    auto config = qh::PostPitchConfig{}
                      .with_influence_policy(true, 0.4f, demo_policy())
                      .with_tone_weight(0.5f)
                      .with_plugin_layers({{"fx.vibrato", false}});
    config.tone_shape.release_ms = 60.0f;
    // The plan is passed in by the caller because the record holds only the expression text; null
    // here means no plan.
    const auto settings = config.settings(nullptr);
    EXPECT_EQ(settings.influence_policy, &*config.influence_policy);
    EXPECT_EQ(settings.influence_amount, 0.4f);
    EXPECT_EQ(settings.tone_weight, 0.5f);
    EXPECT_EQ(settings.tone_shape, config.tone_shape);
    // The one layer is switched off, yet the list is still passed on: settings() does not filter
    // by the enabled flag.
    EXPECT_EQ(settings.plugin_layers, &config.plugin_layers);
    EXPECT_EQ(settings.plugin_parameters, &config.plugin_parameters);
    EXPECT_EQ(settings.expression_plan, nullptr);
    // Influence switched off, or no layers: none in the settings.
    EXPECT_EQ(
        config.with_influence_policy(false, 0.4f, demo_policy()).settings(nullptr).influence_policy,
        nullptr);
    // An empty layer list becomes null, while the empty parameter map above still gives a pointer.
    // The record is a temporary that ends with this statement, so its settings must not be kept.
    EXPECT_EQ(config.with_plugin_layers({}).settings(nullptr).plugin_layers, nullptr);
}

// from_config copies the record and parses its expression text, if there is one, into a plan. A
// JSON list gives labels, and an object with notes gives an authored plan.
TEST(PostPitchRun, ParsesTheExpressionText) {
    struct Case {
        std::string name;
        std::optional<std::string> expression;
        std::size_t labels;    // entries of a label-list plan
        std::size_t authored;  // notes of an authored plan
        bool has_plan;
    };
    // The empty object in the label list counts as an entry, so that case has two labels.
    const std::vector<Case> cases{
        {"absent", std::nullopt, 0, 0, false},
        {"labels", R"([{"start_cents":0,"end_cents":100},{}])", 2, 0, true},
        {"authored", R"({"notes":[{"note_id":"n-1","vibrato_depth_cents":20}]})", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qh::PostPitchConfig config;
        config.pitch_expression = c.expression;
        auto run = qh::PostPitchRun::from_config(config);
        ASSERT_TRUE(run.has_value()) << run.error().display();
        EXPECT_EQ(run->config, config);
        // Absent text is a success without a plan, not an error, and the cases without one stop
        // here before the plan is read.
        ASSERT_EQ(run->expression_plan.has_value(), c.has_plan);
        if (!c.has_plan) {
            continue;
        }
        EXPECT_EQ(*run->expression_plan, *qh::PitchExpressionPlan::parse(*c.expression));
        const auto* labels = run->expression_plan->labels();
        const auto* authored = run->expression_plan->authored();
        // A plan has one form only, and the accessor of the other returns null. Null counts as 0
        // here, which matches the 0 in that column of the case.
        EXPECT_EQ(labels ? labels->size() : 0u, c.labels);
        EXPECT_EQ(authored ? authored->notes.size() : 0u, c.authored);
    }
    // A plan that does not parse fails with the reader's own error.
    for (std::string_view text : {"[1,", "", R"({"notes":[{"note_id":""}]})"}) {
        SCOPED_TRACE(text);
        qh::PostPitchConfig config;
        config.pitch_expression = std::string(text);
        auto run = qh::PostPitchRun::from_config(config);
        ASSERT_FALSE(run.has_value());
        // Parsing the same text directly gives the error to expect, so the test keeps no message
        // of its own and from_config must pass the error on unchanged.
        const auto expected = qh::PitchExpressionPlan::parse(text);
        ASSERT_FALSE(expected.has_value());
        EXPECT_EQ(run.error(), expected.error()) << run.error().debug();
    }
}

}  // namespace

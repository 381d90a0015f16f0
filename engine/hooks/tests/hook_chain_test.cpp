/*
 * Tests how a chain of post-pitch hooks is chosen, ordered, keyed and run. Settings go through
 * PluginRuntime::resolve, which either fails with a timing error or yields the hooks in the order
 * influence, tone, expression. The resulting chain gives a cache key and changes a phrase's F0
 * frames in place, each hook working on what the one before it left. Other tests start from a
 * track definition and check that its key names the chain a render would run. The last ones cover
 * a hook failing in mid-run and seeded random phrases.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hook_chain_fixture.hpp"
#include "quorvantel/hooks/arithmetic.hpp"
#include "quorvantel/hooks/chain.hpp"
#include "quorvantel/hooks/pitch_influence.hpp"
#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/hooks/vietnamese_tone.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugin/cache_key.hpp"

namespace {

using namespace hook_chain_fixture;
namespace vj = velmora::json;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<std::string> ids(const qh::PluginRuntime& chain) {
    std::vector<std::string> out;
    for (const auto& p : chain.plugins()) {
        out.emplace_back(p->id());
    }
    return out;
}

// Frames are compared as bit patterns because NaN is unequal to itself as a float and -0.0 equals
// 0.0. With bits, an untouched NaN counts as equal and a changed sign of zero is noticed.
std::vector<std::uint32_t> bits(std::span<const float> frames) {
    std::vector<std::uint32_t> out;
    for (const float f : frames) {
        out.push_back(std::bit_cast<std::uint32_t>(f));
    }
    return out;
}

const std::string kInfluence = "vendor-pitch-influence";
const std::string kTone = "vietnamese-tonal";
const std::string kExpression = "pitch-expression";

// Walks through the settings that switch a hook on, leave it out or make resolving fail, and
// through which error wins when two apply.
TEST(hook_chain, Resolve) {
    const auto policy = demo_policy();
    auto nameless = demo_policy();
    // An id made only of spaces is enough to make the policy invalid.
    nameless.id = "  ";
    const auto plan = two_notes();
    const std::vector<vt::PluginLayer> layers = {{"a", true}, {"b", false}};
    vt::VietnameseToneShape long_attack;
    long_attack.attack_ms = 3000.0f;
    vt::VietnameseToneShape bad_easing;
    bad_easing.easing[0] = -0.1f;
    vt::VietnameseToneShape negative_zero;
    // Negative zero compares equal to zero, so it has to pass the lower bound of a range, unlike
    // the -0.1 above.
    negative_zero.easing = {-0.0f, -0.0f, 1.0f, 1.0f};
    negative_zero.compression = -0.0f;

    const char* amount_error = "invalid timing: pitch influence amount must be between 0 and 1";
    const char* policy_error = "invalid timing: invalid pitch influence policy";
    const char* weight_error = "invalid timing: Vietnamese tone weight must be between 0 and 1";
    const char* shape_error =
        "invalid timing: Vietnamese tone shape has invalid attack, release, plateau, or easing";

    // With error null, resolve must succeed and give exactly the ids in chain. Otherwise only the
    // error text is compared and chain is ignored.
    struct Case {
        const char* name;
        qh::PostPitchSettings settings;
        std::vector<std::string> chain;
        const char* error = nullptr;
    };
    // Starts from default settings, in which nothing is switched on, so each case shows only what
    // it changes.
    const auto with = [](auto change) {
        qh::PostPitchSettings s;
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"weight 0, no plan", with([](auto& s) { s.tone_weight = 0.0f; }), {}},
        {"layers only", with([&](auto& s) { s.plugin_layers = &layers; }), {}},
        {"amount without policy", with([](auto& s) { s.influence_amount = 0.7f; }), {}},
        {"amount 1e-8",
         with([&](auto& s) {
             // The amount is positive but too small to count, so the hook is left out without an
             // error.
             s.influence_policy = &policy;
             s.influence_amount = 1e-8f;
         }),
         {}},
        {"amount EPS",
         with([&](auto& s) {
             // The bound itself still counts as off, and an amount has to lie above kEps to bring
             // the hook in. The tone weight behaves the same way further down.
             s.influence_policy = &policy;
             s.influence_amount = qh::kEps;
         }),
         {}},
        {"amount NaN",
         with([&](auto& s) {
             // A NaN amount is treated as no amount, whereas a NaN weight is an error. Changing
             // the order or form of the amount's tests could turn this case into a failure.
             s.influence_policy = &policy;
             s.influence_amount = kNaN;
         }),
         {}},
        {"amount 1",
         with([&](auto& s) {
             s.influence_policy = &policy;
             s.influence_amount = 1.0f;
         }),
         {kInfluence}},
        {"amount 1.5",
         with([&](auto& s) {
             s.influence_policy = &policy;
             s.influence_amount = 1.5f;
         }),
         {},
         amount_error},
        {"amount +inf",
         with([&](auto& s) {
             // Infinity is not treated like NaN: it is above 1 and fails as out of range.
             s.influence_policy = &policy;
             s.influence_amount = kInf;
         }),
         {},
         amount_error},
        {"invalid policy",
         with([&](auto& s) {
             // The same nameless policy is used twice. It fails here because the amount is in use,
             // and passes below at amount 0, where it is not looked at.
             s.influence_policy = &nameless;
             s.influence_amount = 0.7f;
         }),
         {},
         policy_error},
        {"invalid policy at no amount",
         with([&](auto& s) {
             s.influence_policy = &nameless;
             s.influence_amount = 0.0f;
         }),
         {}},
        {"weight 0 tests the shape",
         with([&](auto& s) {
             // A weight that is present, even 0, has its shape tested although no tone hook
             // results. In the next case the weight is absent and the same shape goes unnoticed.
             s.tone_weight = 0.0f;
             s.tone_shape = long_attack;
         }),
         {},
         shape_error},
        {"no weight tests no shape", with([&](auto& s) { s.tone_shape = long_attack; }), {}},
        {"weight -0.0", with([](auto& s) { s.tone_weight = -0.0f; }), {}},
        {"weight EPS", with([](auto& s) { s.tone_weight = qh::kEps; }), {}},
        {"weight 1", with([](auto& s) { s.tone_weight = 1.0f; }), {kTone}},
        {"negative zeros in the shape",
         with([&](auto& s) {
             s.tone_weight = 0.5f;
             s.tone_shape = negative_zero;
         }),
         {kTone}},
        {"weight 0.5, easing -0.1",
         with([&](auto& s) {
             s.tone_weight = 0.5f;
             s.tone_shape = bad_easing;
         }),
         {},
         shape_error},
        {"weight 1.5", with([](auto& s) { s.tone_weight = 1.5f; }), {}, weight_error},
        {"weight -0.1", with([](auto& s) { s.tone_weight = -0.1f; }), {}, weight_error},
        {"weight NaN", with([](auto& s) { s.tone_weight = kNaN; }), {}, weight_error},
        {"amount fails before weight",
         with([&](auto& s) {
             // Both values are out of range, and the amount's error is the one reported, so
             // influence is checked before tone.
             s.influence_policy = &policy;
             s.influence_amount = 2.0f;
             s.tone_weight = 2.0f;
         }),
         {},
         amount_error},
        {"plan", with([&](auto& s) { s.expression_plan = &plan; }), {kExpression}},
        {"all three in order",
         with([&](auto& s) {
             // The settings are filled in from last hook to first, to show that the chain's order
             // does not come from here. The layers add no hook.
             s.expression_plan = &plan;
             s.tone_weight = 0.5f;
             s.influence_policy = &policy;
             s.influence_amount = 0.7f;
             s.plugin_layers = &layers;
         }),
         {kInfluence, kTone, kExpression}},
    };
    for (const auto& c : cases) {
        const auto chain = qh::PluginRuntime::resolve(c.settings);
        if (c.error != nullptr) {
            ASSERT_FALSE(chain) << c.name;
            EXPECT_EQ(chain.error().display(), c.error) << c.name;
            continue;
        }
        // The streamed text is evaluated only when the assertion fails, so error() is not read
        // from a successful result.
        ASSERT_TRUE(chain) << c.name << ": " << chain.error().display();
        EXPECT_EQ(ids(*chain), c.chain) << c.name;
        // No hooks means an empty key, not a key for an empty list.
        if (c.chain.empty()) {
            EXPECT_EQ(chain->cache_key(), "") << c.name;
        }
    }
}

TEST(hook_chain, ResolveCopiesWhatHooksKeep) {
    auto policy = demo_policy();
    auto plan = std::optional<qh::PitchExpressionPlan>(two_notes());
    qh::PostPitchSettings s;
    s.influence_policy = &policy;
    s.influence_amount = 0.7f;
    // The plan sits in an optional so that it can be destroyed below while the chain still exists.
    s.expression_plan = &*plan;
    const auto chain = qh::PluginRuntime::resolve(s);
    ASSERT_TRUE(chain);
    const std::string key = chain->cache_key();
    // The key is worked out from what the hooks hold. If a hook had kept the pointer from the
    // settings, it would now read the new id or a destroyed plan.
    policy.id = "changed";
    plan.reset();
    EXPECT_EQ(chain->cache_key(), key);
}

// A hook that only has a place in the chain.
class Placed final : public qh::Plugin {
  public:
    Placed(std::int32_t order, std::string id, std::string tag)
        : order_(order), id_(std::move(id)), tag_(std::move(tag)) {}
    // The view points into id_, so it is valid only as long as the hook lives.
    std::string_view id() const override { return id_; }
    std::int32_t order() const override { return order_; }
    // Returns the tag, which tells two hooks with the same order and id apart once they are
    // sorted.
    std::string configuration() const override { return tag_; }
    vj::Object cache_config() const override { return {}; }
    std::expected<std::uint64_t, quorvantel::error::Error> post_pitch(
        const qh::PostPitchContext&, std::span<float>) const override {
        return 0;
    }

  private:
    std::int32_t order_;
    std::string id_;
    std::string tag_;
};

// Hooks are sorted by order, then by the bytes of their ids, and equal ones keep their places. A
// stable result matters because the cache key and the run both follow the chain's order.
TEST(hook_chain, SortsByOrderThenIdBytesStably) {
    std::vector<std::unique_ptr<qh::Plugin>> chain;
    // Order -5 puts "3" first. Among the hooks of order 40 the bytes give "B", "a", "a", "ab", "b"
    // and then the accented letter, whose first byte 0xC3 is above all ASCII. The two hooks named
    // "a" stay as "2" before "5".
    const std::vector<std::tuple<std::int32_t, const char*, const char*>> placed = {
        {40, "b", "1"}, {40, "a", "2"}, {-5, "z", "3"},        {40, "ab", "4"},
        {40, "a", "5"}, {40, "B", "6"}, {40, "\xc3\xa9", "7"},
    };
    chain.reserve(placed.size());
    for (const auto& [order, id, tag] : placed) {
        chain.push_back(std::make_unique<Placed>(order, id, tag));
    }
    qh::sort_chain(chain);
    std::vector<std::string> tags;
    tags.reserve(chain.size());
    for (const auto& p : chain) {
        tags.push_back(p->configuration());
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"3", "6", "2", "5", "4", "1", "7"}));
}

// Pins the exact JSON and cache fragment of each hook. A change to a key name, a number's text or
// a version shows up here, and it would also change the keys of existing definitions.
TEST(hook_chain, GoldenFragments) {
    struct Case {
        const char* name;
        std::unique_ptr<qh::Plugin> hook;
        std::string json;
        std::string fragment;
    };
    auto policy = demo_policy();
    // The joined keys below pick fragments by position, 0 for expression, 1 for tone and 2 for
    // influence, so the order of these entries matters.
    std::vector<Case> cases;
    cases.push_back({"expression", std::make_unique<qh::PitchExpressionPlugin>(two_notes()),
                     R"({"plan":"authored:2"})",
                     "pitch-expression@1.0.0:"
                     "caf54833ab8ce91accf29f2e1d091977d9c78947f7d2bf577a164718b0ffe048"});
    cases.push_back(
        {"tone", std::make_unique<qh::VietnameseTonePlugin>(vt::VietnameseToneShape{}, 0.5f),
         R"({"attackMs":80.0,"compression":1.0,"easing":[0.0,0.0,0.5799999833106995,1.0],)"
         R"("plateauMs":80.0,"releaseMs":120.0,"weight":0.5})",
         "vietnamese-tonal@1.0.0:"
         "a519982fdc0070ad1640fb8a8dc9f4ed28ff9ceebc5fe76cc3ff865eed570f7d"});
    cases.push_back({"influence", std::make_unique<qh::PitchInfluencePlugin>(policy, 0.7f),
                     R"({"amount":0.699999988079071,"policyId":"demo","policyVersion":"1"})",
                     "vendor-pitch-influence@1.0.0:"
                     "a2ce1aa3f0b9588dd1631f63e291c68d90ff1afb8ea56784cc875c67c6c783d3"});
    for (const auto& c : cases) {
        const auto config = c.hook->cache_config();
        // Floats are written after widening to double, so 0.7f appears as 0.699999988079071.
        // Storing the amount as a double would change both the text and the fragment.
        EXPECT_EQ(vj::to_compact(config), c.json) << c.name;
        EXPECT_EQ(velmora::plugin::plugin_cache_fragment(c.hook->id(), c.hook->version(), config),
                  c.fragment)
            << c.name;
    }
    EXPECT_EQ(vj::to_compact(cases[0].hook->cache_config()).size(), 21U);

    // A definition asking for all three joins, in chain order, the hooks its
    // render runs: with a pitch-influence policy the tone weight is not used
    // (issue 38's one rule), so influence and expression.
    EXPECT_EQ(qh::post_pitch_cache_key_from_definition(all_three()),
              cases[2].fragment + "|" + cases[0].fragment);
    // Without a policy the tone hook joins before the expression.
    auto tone_and_expression = all_three();
    // The weight of 0.5 was in the definition all along and takes effect only now that the policy
    // is gone.
    tone_and_expression.pitch_influence_policy.reset();
    EXPECT_EQ(qh::post_pitch_cache_key_from_definition(tone_and_expression),
              cases[1].fragment + "|" + cases[0].fragment);
}

// The one rule for the post-pitch chain: the key is taken from the chain the
// render runs.
TEST(hook_chain, KeyNamesTheChainTheRenderRuns) {
    const auto ids = [](const qh::PluginRuntime& chain) {
        std::vector<std::string> out;
        for (const auto& p : chain.plugins()) {
            out.emplace_back(p->id());
        }
        return out;
    };
    const auto plan = two_notes();
    // Both an influence policy and a tone weight.
    const vt::VocalTrackDefinition def = all_three();
    // These two checks guard the premise: without both a policy and a positive weight, the rest
    // would not show which of them wins.
    ASSERT_TRUE(def.pitch_influence_policy.has_value());
    ASSERT_GT(def.vietnamese_tone_weight, 0.0f);

    const auto render = qh::PostPitchConfig::from_definition(def);
    // Keep leaves out-of-range values as they are where the default clamps them. All values of
    // this definition are in range, so both give the same configuration.
    const auto keyed = qh::PostPitchConfig::from_definition(def, qh::OutOfRange::Keep);
    EXPECT_EQ(render, keyed);
    // The policy switches the tone hook off altogether. Its shape also goes back to the defaults,
    // so an unused shape cannot make two configurations differ or fail the resolve.
    EXPECT_FALSE(render.tone_weight.has_value());
    EXPECT_EQ(render.tone_shape, vt::VietnameseToneShape::defaults());
    const auto chain = qh::PluginRuntime::resolve(render.settings(&plan));
    ASSERT_TRUE(chain);
    EXPECT_EQ(ids(*chain),
              (std::vector<std::string>{"vendor-pitch-influence", "pitch-expression"}));
    EXPECT_EQ(qh::post_pitch_cache_key_from_definition(def), chain->cache_key());

    // A setting the render ignores does not change the key.
    auto other_weight = def;
    // Both the weight and the shape are changed, since either of them leaking into the
    // configuration would give a second key for the same sound.
    other_weight.vietnamese_tone_weight = 0.9f;
    other_weight.vietnamese_tone_shape.attack_ms = 10.0f;
    EXPECT_EQ(qh::PostPitchConfig::from_definition(other_weight), render);
    EXPECT_EQ(qh::post_pitch_cache_key_from_definition(other_weight),
              qh::post_pitch_cache_key_from_definition(def));

    // Without a policy the tone weight runs and is keyed.
    auto no_policy = def;
    no_policy.pitch_influence_policy.reset();
    auto no_policy_other = no_policy;
    // The same change of weight as above now has to change the key, because the tone hook runs.
    no_policy_other.vietnamese_tone_weight = 0.9f;
    EXPECT_NE(qh::post_pitch_cache_key_from_definition(no_policy),
              qh::post_pitch_cache_key_from_definition(no_policy_other));
    const auto tone =
        qh::PluginRuntime::resolve(qh::PostPitchConfig::from_definition(no_policy).settings(&plan));
    ASSERT_TRUE(tone);
    EXPECT_EQ(ids(*tone), (std::vector<std::string>{"vietnamese-tonal", "pitch-expression"}));
    EXPECT_EQ(qh::post_pitch_cache_key_from_definition(no_policy), tone->cache_key());

    // Out of range: the render clamps, the key and the check keep it.
    auto loud = no_policy;
    // For the render 1.5 becomes 1.0. With Keep it stays 1.5, which resolve refuses, and a
    // definition that does not resolve has an empty key.
    loud.vietnamese_tone_weight = 1.5f;
    EXPECT_EQ(qh::PostPitchConfig::from_definition(loud).tone_weight, 1.0f);
    EXPECT_EQ(qh::PostPitchConfig::from_definition(loud, qh::OutOfRange::Keep).tone_weight, 1.5f);
    EXPECT_EQ(qh::post_pitch_cache_key_from_definition(loud), "");
}

// Checks the key straight from a definition, including definitions that cannot be resolved.
TEST(hook_chain, DefinitionKeys) {
    const std::string expression =
        "pitch-expression@1.0.0:caf54833ab8ce91accf29f2e1d091977d9c78947f7d2bf577a164718b0ffe048";
    struct Case {
        const char* name;
        vt::VocalTrackDefinition def;
        std::string key;
    };
    const auto with = [](auto change) {
        vt::VocalTrackDefinition def;
        change(def);
        return def;
    };
    const std::string two = std::string(kTwoNotes);
    // An empty key stands both for nothing to run and for a definition that fails. The empty list
    // "[]" is neither: it is a plan without entries, which still adds the expression hook and is
    // keyed as legacy:0, while an empty text adds none.
    const std::vector<Case> cases = {
        {"defaults", {}, ""},
        {"expression only", with([&](auto& d) { d.pitch_expression = two; }), expression},
        {"influence disabled, weight 0, expression", with([&](auto& d) {
             // The policy and its amount are set but the enabled flag is left off, so only the
             // expression hook is keyed.
             d.pitch_expression = two;
             d.pitch_influence_policy = demo_policy();
             d.pitch_influence_amount = 0.7f;
         }),
         expression},
        {"invalid expression JSON", with([](auto& d) { d.pitch_expression = "[{"; }), ""},
        {"duplicate note ids", with([](auto& d) {
             d.pitch_expression = R"({"notes":[{"note_id":"a"},{"note_id":"a"}]})";
         }),
         ""},
        {"empty expression text", with([](auto& d) { d.pitch_expression = ""; }), ""},
        {"empty label list", with([](auto& d) { d.pitch_expression = "[]"; }),
         velmora::plugin::plugin_cache_fragment("pitch-expression", "1.0.0",
                                                vj::Object{{"plan", "legacy:0"}})},
        {"bad shape fails resolve", with([&](auto& d) {
             // The weight is not set here, yet the shape is still tested. Its failure takes away
             // the whole key, including the valid expression's part.
             d.pitch_expression = two;
             d.vietnamese_tone_shape.release_ms = 2000.5f;
         }),
         ""},
        {"enabled influence with bad amount", with([&](auto& d) {
             // Unlike the disabled case above, the flag is on, so the amount of 1.01 is tested and
             // leaves no key at all.
             d.pitch_expression = two;
             d.pitch_influence_enabled = true;
             d.pitch_influence_policy = demo_policy();
             d.pitch_influence_amount = 1.01f;
         }),
         ""},
        {"layers and parameters change nothing", with([&](auto& d) {
             d.pitch_expression = two;
             d.plugin_layers = {{"x", true}};
             d.plugin_parameters["x"]["gain"] = vj::Value(2);
         }),
         expression},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qh::post_pitch_cache_key_from_definition(c.def), c.key) << c.name;
    }

    // Parameter maps filled in different orders key alike.
    auto a = all_three();
    auto b = all_three();
    a.plugin_parameters["p"]["x"] = vj::Value(1);
    a.plugin_parameters["q"]["y"] = vj::Value("z");
    b.plugin_parameters["q"]["y"] = vj::Value("z");
    b.plugin_parameters["p"]["x"] = vj::Value(1);
    EXPECT_EQ(qh::post_pitch_cache_key_from_definition(a),
              qh::post_pitch_cache_key_from_definition(b));
}

// The check reports why a definition is refused, where the key function gives only an empty string
// for the same inputs.
TEST(hook_chain, CheckDefinition) {
    struct Case {
        const char* name;
        vt::VocalTrackDefinition def;
        const char* error;  // null: valid
    };
    const auto with = [](auto change) {
        vt::VocalTrackDefinition def;
        change(def);
        return def;
    };
    // The expression text fails in three stages: "{" is not JSON, "3" is JSON but neither kind of
    // plan, and the repeated note id is a well-formed plan that breaks a rule. Only the first two
    // errors name the JSON.
    const std::vector<Case> cases = {
        {"defaults", {}, nullptr},
        {"all three", all_three(), nullptr},
        {"empty expression text", with([](auto& d) { d.pitch_expression = ""; }), nullptr},
        {"invalid expression JSON", with([](auto& d) { d.pitch_expression = "{"; }),
         "invalid timing: pitch expression JSON: EOF while parsing an object at line 1 column 2"},
        {"neither form", with([](auto& d) { d.pitch_expression = "3"; }),
         "invalid timing: pitch expression JSON: data did not match any variant of untagged "
         "enum PitchExpressionPlan"},
        {"duplicate note ids", with([](auto& d) {
             d.pitch_expression = R"({"notes":[{"note_id":"a"},{"note_id":"a"}]})";
         }),
         "invalid timing: pitch expression contains an empty or duplicate authored note ID"},
        {"bad weight", with([](auto& d) { d.vietnamese_tone_weight = 2.0f; }),
         "invalid timing: Vietnamese tone weight must be between 0 and 1"},
        {"bad shape at weight 0", with([](auto& d) { d.vietnamese_tone_shape.plateau_ms = -1.0f; }),
         "invalid timing: Vietnamese tone shape has invalid attack, release, plateau, or easing"},
        {"invalid policy when enabled", with([](auto& d) {
             // A default-constructed policy is invalid. It is an error only with the flag on, and
             // the next case has the same policy and amount without it.
             d.pitch_influence_enabled = true;
             d.pitch_influence_amount = 0.5f;
             d.pitch_influence_policy = vl::PitchInfluencePolicy{};
         }),
         "invalid timing: invalid pitch influence policy"},
        {"invalid policy when disabled", with([](auto& d) {
             d.pitch_influence_amount = 0.5f;
             d.pitch_influence_policy = vl::PitchInfluencePolicy{};
         }),
         nullptr},
    };
    for (const auto& c : cases) {
        const auto checked = qh::check_post_pitch_definition(c.def);
        if (c.error == nullptr) {
            EXPECT_TRUE(checked) << c.name << ": " << checked.error().display();
        } else {
            ASSERT_FALSE(checked) << c.name;
            EXPECT_EQ(checked.error().display(), c.error) << c.name;
        }
    }
    // 100,000 levels of nesting fail as an ordinary JSON error.
    vt::VocalTrackDefinition deep;
    deep.pitch_expression = std::string(100000, '[');
    const auto checked = qh::check_post_pitch_definition(deep);
    ASSERT_FALSE(checked);
    // Only the start of the message is compared, so the parser may word its nesting error as it
    // likes.
    EXPECT_TRUE(checked.error().display().starts_with("invalid timing: pitch expression JSON: "))
        << checked.error().display();
    EXPECT_EQ(qh::post_pitch_cache_key_from_definition(deep), "");
}

qh::PluginRuntime resolve_all(const vl::PitchInfluencePolicy& policy,
                              const qh::PitchExpressionPlan& plan) {
    // The result is dereferenced at once, so the policy and plan have to be valid. The settings
    // are a temporary, and the chain does not need them once it is resolved.
    return *qh::PluginRuntime::resolve(all_hooks(policy, plan));
}

// Checks the three reports of a run, and that running the chain equals running its hooks one after
// another.
TEST(hook_chain, RunReportsEveryHook) {
    const auto policy = demo_policy();
    const auto plan = two_notes();
    const auto chain = resolve_all(policy, plan);
    auto phrase = sung_phrase();
    // The run overwrites the frames in place, so the input is copied first for the comparisons and
    // for the second pass.
    const auto before = phrase.f0;
    const auto context = phrase.context();

    const auto reports = chain.run_post_pitch(context, phrase.f0);
    ASSERT_TRUE(reports) << reports.error().display();
    ASSERT_EQ(reports->size(), 3U);
    // The configuration text is written for people and rounds its numbers, 0.7f to 0.700 and a
    // weight of 0.5 to 50.00%. The key is made from cache_config instead.
    const std::vector<std::tuple<std::string, std::int32_t, std::string>> expected = {
        {kInfluence, 20, "policy=demo@1 amount=0.700"},
        {kTone, 30,
         "weight=50.00% compression=100.00% attack=80ms release=120ms plateau=80ms "
         "cubic-bezier(0.00,0.00,0.58,1.00)"},
        {kExpression, 40, "authored-notes=2"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& r = (*reports)[i];
        const auto& [id, order, configuration] = expected[i];
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.name, id);
        EXPECT_EQ(r.kind, "native");
        EXPECT_EQ(r.version, "1.0.0");
        EXPECT_EQ(r.order, order);
        EXPECT_EQ(r.configuration, configuration);
        // The elapsed time may be zero on a fast machine, but each hook has to move at least one
        // frame of this phrase.
        EXPECT_GT(r.affected_frames, 0U) << id;
        EXPECT_GE(r.elapsed_ms, 0.0) << id;
    }
    EXPECT_NE(bits(before), bits(phrase.f0));

    // Each hook sees what the one before it left: running them one by one
    // over a copy gives the same frames.
    auto copy = before;
    for (const auto& p : chain.plugins()) {
        ASSERT_TRUE(p->post_pitch(context, copy));
    }
    EXPECT_EQ(bits(copy), bits(phrase.f0));

    // An empty chain reports nothing and changes nothing.
    const auto empty = qh::PluginRuntime::resolve({});
    ASSERT_TRUE(empty);
    auto untouched = before;
    const auto none = empty->run_post_pitch(context, untouched);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(bits(untouched), bits(before));
}

// A failing hook ends the run with its error and nothing is rolled back, so a caller that needs
// the original frames has to keep its own copy.
TEST(hook_chain, FailingMiddleHookKeepsEarlierWrites) {
    const auto policy = demo_policy();
    const auto plan = two_notes();
    const auto chain = resolve_all(policy, plan);
    auto phrase = sung_phrase();
    // The tone hook needs exactly one score pitch per label; influence reads
    // the ones the alignment names and runs.
    phrase.phrase.score_f0.push_back(300.0f);
    // Taken only after the extra pitch is added, so that the context covers all five of them.
    const auto context = phrase.context();
    auto expected = phrase.f0;
    // Works out the expected frames by running the influence hook alone on a copy.
    ASSERT_TRUE(chain.plugins()[0]->post_pitch(context, expected));
    // If influence had changed nothing, the last comparison could not tell kept writes from undone
    // ones.
    ASSERT_NE(bits(expected), bits(phrase.f0));

    const auto result = chain.run_post_pitch(context, phrase.f0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "invalid timing: VIE tone hook requires matching nonempty labels, score F0, "
              "alignment, and F0");
    // Equality with the influence-only frames shows two things: the tone hook failed before
    // writing, and the expression hook after it did not run.
    EXPECT_EQ(bits(phrase.f0), bits(expected));
}

// Runs the chain over 200 random phrases, checks the range of the frames it moved, then breaks the
// alignment of each phrase that has frames.
TEST(hook_chain, SeededRandomPhrases) {
    const auto policy = demo_policy();
    const auto plan = two_notes();
    const auto chain = resolve_all(policy, plan);
    std::mt19937 rng(110);
    // Gives a number from 0 to n - 1, so n must be positive. The fixed seed lets a failing round
    // be repeated.
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Holds values at or past the edges of usable pitch: not finite, zero, negative, just under 40
    // Hz and above 2000 Hz. The picks below use 8, the length of this list.
    const float specials[] = {kNaN, kInf, -kInf, 0.0f, 39.9f, -120.0f, 2600.0f, 1e30f};
    for (int round = 0; round < 200; ++round) {
        std::vector<SungLabel> sung;
        const int labels = 1 + pick(10);
        for (int l = 0; l < labels; ++l) {
            // About one score pitch in ten is a special value, and the rest lie between 50 and
            // 1949 Hz.
            const float hz =
                pick(10) == 0 ? specials[pick(8)] : 50.0f + static_cast<float>(pick(1900));
            // Tones run from 0 to 2 while the policy has a contour only for tone 1, and the marks
            // span -120 to 120 cents. A label may have no frames at all, since pick(25) can give
            // 0.
            sung.push_back({tone_context(pick(3), 1 + pick(3), pick(241) - 120),
                            pick(2) == 0 ? "n1" : "n2", static_cast<std::size_t>(pick(25)), hz,
                            static_cast<float>(pick(1600) - 800)});
        }
        Sung p = sing(sung);
        // About one frame in eight is then overwritten, so bad values also fall in the middle of
        // runs.
        for (float& f : p.f0) {
            if (pick(8) == 0) {
                f = specials[pick(8)];
            }
        }
        const auto before = p.f0;
        auto context = p.context();
        const auto reports = chain.run_post_pitch(context, p.f0);
        ASSERT_TRUE(reports) << round << ": " << reports.error().display();
        for (std::size_t j = 0; j < before.size(); ++j) {
            // Frames whose bits did not change are skipped, because special values may stay as
            // they are. The limits apply only to frames that a hook wrote.
            if (std::bit_cast<std::uint32_t>(before[j]) == std::bit_cast<std::uint32_t>(p.f0[j])) {
                continue;
            }
            // A hook may move a frame only if it was voiced to begin with, and the result must lie
            // from 40 to 2000 Hz, both ends included.
            EXPECT_TRUE(qh::is_voiced(before[j])) << round << " frame " << j << " " << before[j];
            EXPECT_GE(p.f0[j], 40.0f) << round << " frame " << j;
            EXPECT_LE(p.f0[j], 2000.0f) << round << " frame " << j;
        }

        // A frame pointing outside the labels: a hook that fails on it
        // leaves its buffer bit-identical.
        auto& alignment = p.phrase.alignment;
        // All labels may have drawn zero frames, and pick(0) would then divide by zero.
        if (!alignment.empty()) {
            // Valid label indexes end at labels - 1, so labels + 1 is out of range. The context
            // taken earlier reads the phrase's own alignment, so the hooks see this change without
            // a new context.
            alignment[static_cast<std::size_t>(pick(static_cast<int>(alignment.size())))] =
                labels + 1;
            int failed = 0;
            for (const auto& hook : chain.plugins()) {
                // Each hook gets a fresh copy of the input, so that one hook's writes cannot hide
                // or cause a difference in the next.
                auto frames = before;
                if (!hook->post_pitch(context, frames)) {
                    ++failed;
                    EXPECT_EQ(bits(before), bits(frames)) << round << " " << hook->id();
                }
            }
            EXPECT_GE(failed, 2) << round;  // influence and tone check every frame
        }
    }
}

}  // namespace

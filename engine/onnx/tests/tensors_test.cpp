/*
 * Tests how tensors go into and come out of a run, and the hook that observes runs. tensor_ref
 * wraps the caller's memory as a Value; extract_finite looks up a named output and gives its
 * dimensions and values only if every float is finite. Most tests pass a wrapped tensor straight
 * back as a run's output, so extraction can be checked without a model. The hook test runs a real
 * session, since only a successful run reaches the hook.
 */
#include "quorvantel/onnx/tensors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/onnx/session.hpp"
#include "support.hpp"

namespace quorvantel::onnx {
namespace {

// Builds the result of a run by hand. Names and values are parallel vectors, so an output's name
// and its tensor must be added together.
RunOutputs one_output(std::string name, Value value) {
    RunOutputs outputs;
    outputs.names.push_back(std::move(name));
    outputs.values.push_back(std::move(value));
    return outputs;
}

TEST(ModelContract, ExtractFinite) {
    ASSERT_TRUE(test::initialize_real_runtime());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> data;
        std::size_t rows;
        std::size_t cols;
        std::optional<error::Error> failure;
    };
    // The subnormal 1e-40 and -0.0 are finite and must pass. A single NaN or an infinity of either
    // sign refuses the whole tensor. Zero rows are no error: the result has dimensions {0, 4} and
    // no values.
    const std::vector<Case> cases = {
        {"finite", {1.0F, -2.5F, 0.0F, 3.0F, 1e-40F, -0.0F}, 2, 3, std::nullopt},
        {"one NaN", {1.0F, nan, 2.0F}, 1, 3, error::NonFiniteOutput{"melspec"}},
        {"infinity", {-inf}, 1, 1, error::NonFiniteOutput{"melspec"}},
        {"zero elements", {}, 0, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tensor borrows c.data, which stays alive because cases outlives the loop body.
        auto tensor = tensor_ref("melspec", View2<float>{c.data.data(), c.rows, c.cols});
        ASSERT_TRUE(tensor.has_value()) << tensor.error().display();
        auto extracted =
            extract_finite("melspec", one_output("higgs", std::move(*tensor)), "higgs");
        if (c.failure) {
            ASSERT_FALSE(extracted.has_value());
            EXPECT_EQ(extracted.error(), *c.failure);
            continue;
        }
        ASSERT_TRUE(extracted.has_value()) << extracted.error().display();
        EXPECT_EQ(extracted->dimensions,
                  (std::vector<std::int64_t>{static_cast<std::int64_t>(c.rows),
                                             static_cast<std::int64_t>(c.cols)}));
        EXPECT_EQ(extracted->values, c.data);
    }
}

TEST(ModelContract, ExtractFiniteRefusals) {
    ASSERT_TRUE(test::initialize_real_runtime());
    std::vector<float> floats = {1.0F};
    auto tensor = tensor_ref("vocoder", View2<float>{floats.data(), 1, 1});
    ASSERT_TRUE(tensor.has_value());
    // The only output is called "output", so asking for "wave" must fail on the name before any
    // data is read.
    auto missing = extract_finite("vocoder", one_output("output", std::move(*tensor)), "wave");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(),
              error::Error(error::OutputShape{"vocoder", "output `wave`", "missing"}));

    std::vector<std::int64_t> integers = {1, 2};
    auto ints = tensor_ref("vocoder", View2<std::int64_t>{integers.data(), 1, 2});
    ASSERT_TRUE(ints.has_value());
    // The name matches this time, so the element type is what fails: integers are refused, not
    // converted to float.
    auto wrong = extract_finite("vocoder", one_output("output", std::move(*ints)), "output");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), error::Error(error::Inference{
                                 "vocoder", "Cannot extract Tensor<f32> from Tensor<i64>"}));
}

TEST(ModelContract, TensorRefSharesTheCallersMemory) {
    ASSERT_TRUE(test::initialize_real_runtime());
    std::vector<float> data = {1.0F, 2.0F};
    auto tensor = tensor_ref("pitch", View2<float>{data.data(), 1, 2});
    ASSERT_TRUE(tensor.has_value());
    void* raw = nullptr;
    ASSERT_EQ(current_runtime()->api->GetTensorMutableData(tensor->get(), &raw), nullptr);
    // Equal addresses prove that nothing was copied, so the caller must keep the buffer alive as
    // long as the tensor.
    EXPECT_EQ(raw, data.data());

    // The width is 2^63, one more than a signed dimension can hold. The buffer has only two
    // floats, so the call must refuse the width without reading them.
    auto too_wide = tensor_ref(
        "pitch",
        View2<float>{data.data(), 1,
                     static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) + 1});
    ASSERT_FALSE(too_wide.has_value());
    EXPECT_TRUE(too_wide.error().is<error::Inference>());
}

// What the run hook saw of one run.
struct SeenRun {
    std::string stage;
    // Kept only to compare addresses; the record does not own the session.
    const Session* session = nullptr;
    std::vector<std::string> names;
    // Borrowed pointers in the order of names. They are valid only while the test's own inputs
    // live.
    std::vector<const OrtValue*> values;
    std::uint64_t run_ns = 0;
};

// A plain function cannot capture anything, so the list to fill arrives through context.
void record_run(void* context, std::string_view stage, const Session& session,
                std::span<const char* const> names, std::span<const Value> inputs,
                std::uint64_t run_ns) {
    // The cast is right only if set_run_hook was given a pointer to exactly this vector type.
    auto& runs = *static_cast<std::vector<SeenRun>*>(context);
    SeenRun run{std::string(stage), &session, {}, {}, run_ns};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Names are copied into strings, so the record does not depend on the caller's arrays
        // after the run.
        run.names.emplace_back(names[i]);
        run.values.push_back(inputs[i].get());
    }
    runs.push_back(std::move(run));
}

// The hook sees each successful run with its own session and inputs, and
// nothing once it is cleared or when the run fails.
TEST(ModelContract, RunHookSeesEverySuccessfulRun) {
    ASSERT_TRUE(test::initialize_real_runtime());
    auto session = load_session_with_options(
        "timing", std::filesystem::path(VELMORA_TESTVOICE_DIR) / "basic" / "t.bin", 1,
        ComputeProvider::Cpu, std::nullopt);
    ASSERT_TRUE(session.has_value()) << session.error().display();
    const std::vector<std::int64_t> ids = {1, 2, 3};
    const std::vector<float> hz = {0.0F, 220.0F, 440.0F};
    const std::vector<float> seconds = {0.1F, 0.2F, 0.3F};
    const std::vector<std::int64_t> ordinals = {0, 0, 0};
    std::vector<Value> inputs;
    // The inputs stand in the order of names below: the value at each index belongs to the name at
    // the same index.
    inputs.push_back(*tensor_ref("timing", View2<std::int64_t>{ids.data(), 1, 3}));
    inputs.push_back(*tensor_ref("timing", View2<float>{hz.data(), 1, 3}));
    inputs.push_back(*tensor_ref("timing", View2<float>{seconds.data(), 1, 3}));
    inputs.push_back(*tensor_ref("timing", View2<std::int64_t>{ordinals.data(), 1, 3}));
    const std::vector<const char*> names = {"electron", "muon", "tau", "selectron"};
    const std::vector<const char*> outputs = {"gluon"};

    std::vector<SeenRun> runs;
    // The hook stays set across calls and holds a pointer to the local runs, so it must be cleared
    // before runs goes out of scope.
    detail::set_run_hook(record_run, &runs);
    ASSERT_TRUE(run_session("timing", *session, names, inputs, outputs).has_value());
    // Only the last name is wrong, so the run fails although its four tensors are the same as
    // before.
    const std::vector<const char*> wrong = {"electron", "muon", "tau", "lepton"};
    EXPECT_FALSE(run_session("timing", *session, wrong, inputs, outputs).has_value());
    // Cleared before the third run, which succeeds and would otherwise be recorded too.
    detail::set_run_hook(nullptr, nullptr);
    ASSERT_TRUE(run_session("timing", *session, names, inputs, outputs).has_value());

    // Of the three runs only the first was both successful and observed.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].stage, "timing");
    EXPECT_EQ(runs[0].session, &*session);
    EXPECT_EQ(runs[0].names, (std::vector<std::string>{"electron", "muon", "tau", "selectron"}));
    ASSERT_EQ(runs[0].values.size(), 4u);
    // The hook must receive the very tensor that was passed in, not a copy of it.
    EXPECT_EQ(runs[0].values[1], inputs[1].get());
    EXPECT_GT(runs[0].run_ns, 0u);
}

}  // namespace
}  // namespace quorvantel::onnx

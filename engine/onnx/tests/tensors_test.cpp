#include "quorvantel/onnx/tensors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

namespace quorvantel::onnx {
namespace {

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
    const std::vector<Case> cases = {
        {"finite", {1.0F, -2.5F, 0.0F, 3.0F, 1e-40F, -0.0F}, 2, 3, std::nullopt},
        {"one NaN", {1.0F, nan, 2.0F}, 1, 3, error::NonFiniteOutput{"melspec"}},
        {"infinity", {-inf}, 1, 1, error::NonFiniteOutput{"melspec"}},
        {"zero elements", {}, 0, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
    auto missing = extract_finite("vocoder", one_output("output", std::move(*tensor)), "wave");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(),
              error::Error(error::OutputShape{"vocoder", "output `wave`", "missing"}));

    std::vector<std::int64_t> integers = {1, 2};
    auto ints = tensor_ref("vocoder", View2<std::int64_t>{integers.data(), 1, 2});
    ASSERT_TRUE(ints.has_value());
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
    EXPECT_EQ(raw, data.data());

    auto too_wide = tensor_ref(
        "pitch",
        View2<float>{data.data(), 1,
                     static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) + 1});
    ASSERT_FALSE(too_wide.has_value());
    EXPECT_TRUE(too_wide.error().is<error::Inference>());
}

}  // namespace
}  // namespace quorvantel::onnx

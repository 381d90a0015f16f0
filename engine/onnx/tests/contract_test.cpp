/*
 * Holds model declarations against stage contracts in two ways: real sessions opened from the test
 * voices, and hand-built declarations given straight to the outlet check. Both tests walk a table
 * of cases in which an absent message means the contract must pass. Otherwise the whole error is
 * compared, so the exact wording and the stage are part of what is pinned down. The last test
 * covers the element names that such messages print.
 */
#include "quorvantel/onnx/contract.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

namespace quorvantel::onnx {
namespace {

namespace fs = std::filesystem;

const fs::path kVoices = VELMORA_TESTVOICE_DIR;

TEST(ModelContract, SessionsAgainstTheirContracts) {
    // Every row opens a session, so without a runtime the test ends here instead of failing row by
    // row.
    ASSERT_TRUE(test::initialize_real_runtime());
    struct Case {
        fs::path file;
        // Borrowed: the contract functions return references, and the rows only store the address
        // of what they refer to.
        const ModelContractTable* table;
        std::optional<std::string> message;  // nullopt: passes
    };
    // A wrong count makes the message list each declared input in full. The extra one here is
    // `lepton`, at the end; P and F are symbolic axis names from the model.
    const std::string seven =
        "expected 6 input(s), declared 7: [\"electron: Tensor<i64>(1, P)\", \"muon: "
        "Tensor<f32>(1, P)\", \"tau: Tensor<f32>(1, P)\", \"selectron: Tensor<f32>(1, P)\", "
        "\"smuon: Tensor<i64>(1, P)\", \"stau: Tensor<i64>(1, F)\", \"lepton: Tensor<f32>(1, P)\"]";
    // A fixed last axis of 80 is refused while a symbolic one passes, because a dynamic axis
    // satisfies a fixed size. The last two rows pair a sound model with another stage's table:
    // s.bin declares seven inputs where pitch takes six, and p.bin six where the vocoder takes
    // one.
    const std::vector<Case> cases = {
        {kVoices / "basic" / "t.bin", &timing_contract(), std::nullopt},
        {kVoices / "basic" / "p.bin", &pitch_contract(), std::nullopt},
        {kVoices / "basic" / "s.bin", &melspec_contract(), std::nullopt},
        {kVoices / "basic" / "v.bin", &vocoder_contract(), std::nullopt},
        {kVoices / "variants" / "pitch_seventh_input.bin", &pitch_contract(), seven},
        {kVoices / "variants" / "melspec_last_axis_80.bin", &melspec_contract(),
         "output `higgs` axis 2 expected dynamic or 100, declared 80"},
        {kVoices / "variants" / "melspec_last_axis_symbolic.bin", &melspec_contract(),
         std::nullopt},
        {kVoices / "variants" / "timing_selectron_f32.bin", &timing_contract(),
         "input `selectron` expected i64 rank 2, declared Tensor<f32>(1, P)"},
        {kVoices / "variants" / "pitch_photon_2d.bin", &pitch_contract(),
         "output `photon` expected f32 rank 1, declared Tensor<f32>(1, F)"},
        {kVoices / "basic" / "s.bin", &pitch_contract(),
         "expected 6 input(s), declared 7: [\"electron: Tensor<i64>(1, P)\", \"muon: "
         "Tensor<f32>(1, P)\", \"tau: Tensor<f32>(1, P)\", \"selectron: Tensor<f32>(1, P)\", "
         "\"smuon: Tensor<i64>(1, P)\", \"stau: Tensor<i64>(1, F)\", \"photon: Tensor<f32>(1, "
         "F)\"]"},
        {kVoices / "basic" / "p.bin", &vocoder_contract(),
         "expected 1 input(s), declared 6: [\"electron: Tensor<i64>(1, P)\", \"muon: "
         "Tensor<f32>(1, P)\", \"tau: Tensor<f32>(1, P)\", \"selectron: Tensor<f32>(1, P)\", "
         "\"smuon: Tensor<i64>(1, P)\", \"stau: Tensor<i64>(1, F)\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        // The stage comes from the same table as the contract, so the expected error can be built
        // from the row alone.
        auto session = load_session_with_options(c.table->stage, c.file, 1, ComputeProvider::Cpu,
                                                 std::nullopt);
        ASSERT_TRUE(session.has_value()) << session.error().display();
        auto checked =
            validate_contract(c.table->stage, *session, c.table->inputs, c.table->outputs);
        if (!c.message) {
            EXPECT_TRUE(checked.has_value()) << checked.error().display();
            // Needed before the failure checks, which dereference the message.
            continue;
        }
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), error::Error(error::ModelContract{c.table->stage, *c.message}));
    }
}

TEST(ModelContract, OutletChecksInOrder) {
    // Each pair is an axis and its size: axis 0 must be 1 and axis 2 must be 100. Axis 1 has no
    // entry, which is why a 7 there passes in the first row.
    static constexpr std::array<FixedDimension, 2> kFixed = {{{0, 1}, {2, 100}}};
    const std::array<ContractEntry, 2> entries = {{
        {"a", ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, 2, {}},
        {"b", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, 3, kFixed},
    }};
    // Filled in by hand because it is no tensor: it has a name and a printable description, and
    // the remaining fields keep their defaults.
    DeclaredValue sequence;
    sequence.name = "b";
    sequence.description = "Sequence<Tensor<f32>(dyn)>";
    struct Case {
        const char* name;
        std::vector<DeclaredValue> declared;
        std::optional<std::string> message;
    };
    const auto i64 = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    const auto f32 = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    // Each failing row shows which check speaks first. With only `a` declared, `b` is missing too,
    // yet the count is reported; a `b` of shape (1, 100) is refused for its rank before axis 2 is
    // considered. A -1 axis prints its symbolic name if it has one and `dyn` if not, hence (1, P)
    // in one message and (1, dyn) in another.
    const std::vector<Case> cases = {
        {"passes, order free",
         {declared_tensor("b", f32, {-1, 7, 100}), declared_tensor("a", i64, {1, -1}, {"", "P"})},
         std::nullopt},
        {"count first",
         {declared_tensor("a", i64, {1, -1}, {"", "P"})},
         "expected 2 output(s), declared 1: [\"a: Tensor<i64>(1, P)\"]"},
        {"missing",
         {declared_tensor("a", i64, {1, 1}), declared_tensor("c", f32, {1, 1, 100})},
         "missing output `b`"},
        {"not a tensor",
         {declared_tensor("a", i64, {1, 1}), sequence},
         "output `b` is not a tensor"},
        {"rank",
         {declared_tensor("a", i64, {1, 1}), declared_tensor("b", f32, {1, 100})},
         "output `b` expected f32 rank 3, declared Tensor<f32>(1, 100)"},
        {"element",
         {declared_tensor("a", f32, {1, -1}), declared_tensor("b", f32, {1, 1, 100})},
         "output `a` expected i64 rank 2, declared Tensor<f32>(1, dyn)"},
        {"first axis",
         {declared_tensor("a", i64, {1, 1}), declared_tensor("b", f32, {2, 1, 100})},
         "output `b` axis 0 expected dynamic or 1, declared 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stage and the word "output" are passed in by the caller, and both come back in the
        // expected error.
        auto checked = validate_outlet_contract("melspec", "output", c.declared, entries);
        if (!c.message) {
            EXPECT_TRUE(checked.has_value()) << checked.error().display();
            continue;
        }
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), error::Error(error::ModelContract{"melspec", *c.message}));
    }
}

TEST(ModelContract, ElementNamesFollowTheTypeCodes) {
    EXPECT_EQ(element_name(ONNX_TENSOR_ELEMENT_DATA_TYPE_COMPLEX64), "c64");
    EXPECT_EQ(element_name(ONNX_TENSOR_ELEMENT_DATA_TYPE_COMPLEX128), "c128");
    EXPECT_EQ(element_name(ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16), "bf16");
    EXPECT_EQ(element_name(ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT8E4M3FN), "f8_e4m3fn");
    EXPECT_EQ(element_name(ONNX_TENSOR_ELEMENT_DATA_TYPE_INT4), "i4");
    EXPECT_EQ(element_name(ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING), "String");
}

}  // namespace
}  // namespace quorvantel::onnx

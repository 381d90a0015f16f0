#pragma once

#include <onnxruntime_c_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/session.hpp"

// The tensor contracts of the four voice models and their check against a
// session's declared inputs and outputs.
namespace quorvantel::onnx {

// The short name of an element type ("f32", "i64", "c64", "bf16", ...),
// chosen by the type's code.
std::string_view element_name(ONNXTensorElementDataType element);

struct FixedDimension {
    std::size_t axis = 0;
    std::int64_t size = 0;
};

// One tensor a model must declare: its name, element type, rank and the
// axes of fixed size (the other axes may have any size).
struct ContractEntry {
    std::string_view name;
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    std::size_t rank = 0;
    std::span<const FixedDimension> fixed;
};

struct ModelContractTable {
    std::string_view stage;
    std::string_view file;
    std::span<const ContractEntry> inputs;
    std::span<const ContractEntry> outputs;
};

// The contracts of t.bin, p.bin, s.bin and v.bin.
const ModelContractTable& timing_contract();
const ModelContractTable& pitch_contract();
const ModelContractTable& melspec_contract();
const ModelContractTable& vocoder_contract();

// The names of the first N entries of one side of a contract, in contract
// order, as a session run takes them. The tables' names are literals, so each
// text ends in a NUL; entries beyond the side's length are null.
template <std::size_t N>
std::array<const char*, N> tensor_names(std::span<const ContractEntry> entries) {
    std::array<const char*, N> names{};
    for (std::size_t i = 0; i < N && i < entries.size(); ++i) {
        names[i] = entries[i].name.data();
    }
    return names;
}

// A value a session declares, as its type information tells it.
struct DeclaredValue {
    std::string name;
    bool is_tensor = false;
    // Tensors: the element type and per axis the size (-1 when dynamic) and
    // the symbolic name (empty when it has none).
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::vector<std::int64_t> dimensions;
    std::vector<std::string> symbolic;
    // The whole type description ("Tensor<i64>(1, P)", "Sequence<...>").
    std::string description;

    bool operator==(const DeclaredValue&) const = default;
};

// The description of a tensor type: "Tensor<f32>(1, frames, dyn)".
std::string tensor_description(ONNXTensorElementDataType element,
                               std::span<const std::int64_t> dimensions,
                               std::span<const std::string> symbolic);

// The description of any type the runtime reports ("Tensor<f32>(dyn)",
// "Sequence<Tensor<i64>(dyn)>", "Map<i64, Tensor<f32>()>", "Option<...>").
// A failure to read the type is ModelContract for the stage.
std::expected<std::string, error::Error> type_description(std::string_view stage,
                                                          const OrtTypeInfo* info);

// A declared tensor with its description filled in.
DeclaredValue declared_tensor(std::string name, ONNXTensorElementDataType element,
                              std::vector<std::int64_t> dimensions,
                              std::vector<std::string> symbolic = {});

// The session's inputs (`side` "input") or outputs ("output") in its order.
std::expected<std::vector<DeclaredValue>, error::Error> declared_values(std::string_view stage,
                                                                        const Session& session,
                                                                        std::string_view side);

// One side: the exact count first, then each entry in contract order
// (missing, not a tensor, element and rank, each fixed axis). Every failure
// is ModelContract for the stage.
std::expected<void, error::Error> validate_outlet_contract(std::string_view stage,
                                                           std::string_view side,
                                                           std::span<const DeclaredValue> declared,
                                                           std::span<const ContractEntry> entries);

// The inputs, then the outputs of the session.
std::expected<void, error::Error> validate_contract(std::string_view stage, const Session& session,
                                                    std::span<const ContractEntry> inputs,
                                                    std::span<const ContractEntry> outputs);

}  // namespace quorvantel::onnx

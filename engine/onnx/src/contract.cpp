/*
 * Compares what a loaded ONNX session declares with fixed tables of names, element types, ranks
 * and pinned axis sizes, one input and one output table per stage. `validate_contract` reads each
 * side through `declared_values`, which turns the runtime's type info into `DeclaredValue`
 * records, and passes them to `validate_outlet_contract`. The first mismatch or runtime failure
 * ends the check and comes back as a `ModelContract` error that carries the stage. Types other
 * than dense tensors are turned into text by `describe`, so error messages can still show them.
 */
#include "quorvantel/onnx/contract.hpp"

#include <fmt/format.h>

#include <array>

#include "ort_status.hpp"

namespace quorvantel::onnx {

namespace {

constexpr auto kI64 = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
constexpr auto kF32 = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;

// Each inner pair is {axis, size}. `kMelFrames` therefore pins axis 0 to 1 and axis 2 to 100, and
// says nothing about axis 1, which may then have any declared size.
constexpr std::array<FixedDimension, 1> kBatchOne = {{{0, 1}}};
constexpr std::array<FixedDimension, 2> kMelFrames = {{{0, 1}, {2, 100}}};
constexpr std::array<FixedDimension, 2> kVocoderInput = {{{0, 1}, {2, 101}}};
constexpr std::span<const FixedDimension> kNone{};

// Entries read {name, element type, rank, pinned axes}. The validator looks them up by name, so
// their order here does not matter to it. Each pinned axis must be below the rank, because it is
// used as an index without a further check; the lists that reach axis 2 are paired with rank 3.
constexpr std::array<ContractEntry, 4> kTimingInputs = {{
    {"electron", kI64, 2, kBatchOne},
    {"muon", kF32, 2, kBatchOne},
    {"tau", kF32, 2, kBatchOne},
    {"selectron", kI64, 2, kBatchOne},
}};
constexpr std::array<ContractEntry, 1> kTimingOutputs = {{{"gluon", kF32, 2, kBatchOne}}};

// A name shared between stages does not imply a shared type: `selectron` is i64 in the timing
// table but f32 here.
constexpr std::array<ContractEntry, 6> kPitchInputs = {{
    {"electron", kI64, 2, kBatchOne},
    {"muon", kF32, 2, kBatchOne},
    {"tau", kF32, 2, kBatchOne},
    {"selectron", kF32, 2, kBatchOne},
    {"smuon", kI64, 2, kBatchOne},
    {"stau", kI64, 2, kBatchOne},
}};
constexpr std::array<ContractEntry, 1> kPitchOutputs = {{{"photon", kF32, 1, kNone}}};

// `photon` has rank 2 with a leading axis of 1 here, while the pitch output of that name has rank
// 1, so the two shapes differ even when the numbers are the same.
constexpr std::array<ContractEntry, 7> kMelspecInputs = {{
    {"electron", kI64, 2, kBatchOne},
    {"muon", kF32, 2, kBatchOne},
    {"tau", kF32, 2, kBatchOne},
    {"selectron", kF32, 2, kBatchOne},
    {"smuon", kI64, 2, kBatchOne},
    {"stau", kI64, 2, kBatchOne},
    {"photon", kF32, 2, kBatchOne},
}};
constexpr std::array<ContractEntry, 1> kMelspecOutputs = {{{"higgs", kF32, 3, kMelFrames}}};

// Axis 2 is pinned to 101, one more than the 100 of the melspec output, so that output does not
// match this input as it stands.
constexpr std::array<ContractEntry, 1> kVocoderInputs = {{{"input", kF32, 3, kVocoderInput}}};
constexpr std::array<ContractEntry, 1> kVocoderOutputs = {{{"output", kF32, 1, kNone}}};

// Type nesting deeper than this is shown as "..."; no voice model comes near.
constexpr int kDescriptionDepth = 16;

error::Error contract_error(std::string_view stage, std::string message) {
    return error::ModelContract{stage, std::move(message)};
}

// A runtime failure while reading the declared types.
error::Error runtime_contract_error(std::string_view stage, OrtStatus* status) {
    return contract_error(stage, detail::take_status_message(status));
}

// Releases type info that the runtime handed over, on whichever path the scope is left; `info`
// stays null, and nothing is released, if the call that fills it fails. The pointers from the
// CastTypeInfo calls are borrowed from this object and must not be released or used after it. Keep
// it a plain local, since a copy would release the same pointer twice.
struct TypeInfoGuard {
    OrtTypeInfo* info = nullptr;
    ~TypeInfoGuard() {
        if (info != nullptr) {
            detail::api().ReleaseTypeInfo(info);
        }
    }
};

std::expected<std::string, error::Error> describe(std::string_view stage, const OrtTypeInfo* info,
                                                  int depth);

// Asks for the rank first, because the two dimension calls fill arrays that the caller must size.
// The runtime reports an axis without a fixed size as -1, with its symbolic name, if it has one,
// at the same index of the second array.
std::expected<DeclaredValue, error::Error> tensor_value(std::string_view stage, std::string name,
                                                        const OrtTensorTypeAndShapeInfo* tensor) {
    const OrtApi& api = detail::api();
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::size_t count = 0;
    // The runtime's C API returns a null status on success, so a non-null pointer is what enters
    // the error branch.
    if (OrtStatus* s = api.GetTensorElementType(tensor, &element)) {
        return std::unexpected(runtime_contract_error(stage, s));
    }
    if (OrtStatus* s = api.GetDimensionsCount(tensor, &count)) {
        return std::unexpected(runtime_contract_error(stage, s));
    }
    std::vector<std::int64_t> dims(count);
    std::vector<const char*> names(count, nullptr);
    if (OrtStatus* s = api.GetDimensions(tensor, dims.data(), count)) {
        return std::unexpected(runtime_contract_error(stage, s));
    }
    if (OrtStatus* s = api.GetSymbolicDimensions(tensor, names.data(), count)) {
        return std::unexpected(runtime_contract_error(stage, s));
    }
    std::vector<std::string> symbolic;
    symbolic.reserve(count);
    for (const char* n : names) {
        // The names are copied because the runtime's pointers are valid only as long as the type
        // info they came from. Null becomes an empty string, which `tensor_description` treats as
        // unnamed.
        symbolic.emplace_back(n == nullptr ? "" : n);
    }
    return declared_tensor(std::move(name), element, std::move(dims), std::move(symbolic));
}

// Builds the text from the outside in, calling itself for the contained type. For a sequence of
// maps from i64 to a float tensor with dimensions {1, -1} and no axis names, the innermost call
// gives "Tensor<f32>(1, dyn)", the next "Map<i64, Tensor<f32>(1, dyn)>", and the outermost puts
// "Sequence<...>" around that. An error at any level is passed up in place of partial text.
std::expected<std::string, error::Error> describe(std::string_view stage, const OrtTypeInfo* info,
                                                  int depth) {
    // The outermost type has depth 0, so depths 0 to 16 are written out and a type at depth 17
    // becomes the dots. This bounds the recursion, whose depth is otherwise set by the model.
    if (depth > kDescriptionDepth) {
        return std::string("...");
    }
    const OrtApi& api = detail::api();
    ONNXType type = ONNX_TYPE_UNKNOWN;
    if (OrtStatus* s = api.GetOnnxTypeFromTypeInfo(info, &type)) {
        return std::unexpected(runtime_contract_error(stage, s));
    }
    auto fail = [&](OrtStatus* s) { return std::unexpected(runtime_contract_error(stage, s)); };
    switch (type) {
        case ONNX_TYPE_TENSOR:
        // Sparse tensors share the dense rendering, so their text also begins with "Tensor"; the
        // text alone does not tell the two apart.
        case ONNX_TYPE_SPARSETENSOR: {
            const OrtTensorTypeAndShapeInfo* tensor = nullptr;
            if (OrtStatus* s = api.CastTypeInfoToTensorInfo(info, &tensor)) {
                return fail(s);
            }
            // Only the description is used here, so the name is left empty.
            auto value = tensor_value(stage, {}, tensor);
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            return value->description;
        }
        case ONNX_TYPE_SEQUENCE: {
            const OrtSequenceTypeInfo* seq = nullptr;
            if (OrtStatus* s = api.CastTypeInfoToSequenceTypeInfo(info, &seq)) {
                return fail(s);
            }
            // The guard must live until the recursive call has returned, because that call reads
            // `inner.info`. The map and optional cases rely on the same order.
            TypeInfoGuard inner;
            if (OrtStatus* s = api.GetSequenceElementType(seq, &inner.info)) {
                return fail(s);
            }
            auto text = describe(stage, inner.info, depth + 1);
            if (!text) {
                return text;
            }
            return fmt::format("Sequence<{}>", *text);
        }
        case ONNX_TYPE_MAP: {
            const OrtMapTypeInfo* map = nullptr;
            if (OrtStatus* s = api.CastTypeInfoToMapTypeInfo(info, &map)) {
                return fail(s);
            }
            ONNXTensorElementDataType key = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
            if (OrtStatus* s = api.GetMapKeyType(map, &key)) {
                return fail(s);
            }
            TypeInfoGuard inner;
            if (OrtStatus* s = api.GetMapValueType(map, &inner.info)) {
                return fail(s);
            }
            auto text = describe(stage, inner.info, depth + 1);
            if (!text) {
                return text;
            }
            // The key is a bare element type in the runtime's API, so it is named directly; only
            // the value type can nest further.
            return fmt::format("Map<{}, {}>", element_name(key), *text);
        }
        case ONNX_TYPE_OPTIONAL: {
            const OrtOptionalTypeInfo* optional = nullptr;
            if (OrtStatus* s = api.CastTypeInfoToOptionalTypeInfo(info, &optional)) {
                return fail(s);
            }
            TypeInfoGuard inner;
            if (OrtStatus* s = api.GetOptionalContainedTypeInfo(optional, &inner.info)) {
                return fail(s);
            }
            auto text = describe(stage, inner.info, depth + 1);
            if (!text) {
                return text;
            }
            return fmt::format("Option<{}>", *text);
        }
        case ONNX_TYPE_UNKNOWN:
        case ONNX_TYPE_OPAQUE:
            break;
    }
    return std::string("Unknown");
}

}  // namespace

std::expected<std::string, error::Error> type_description(std::string_view stage,
                                                          const OrtTypeInfo* info) {
    return describe(stage, info, 0);
}

// Returns string literals, so the view stays valid for the life of the program. An element type
// without a case here gives "undefined", which keeps error messages printable.
std::string_view element_name(ONNXTensorElementDataType element) {
    switch (element) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
            return "f32";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
            return "u8";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
            return "i8";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
            return "u16";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
            return "i16";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
            return "i32";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
            return "i64";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING:
            return "String";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
            return "bool";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
            return "f16";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
            return "f64";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32:
            return "u32";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64:
            return "u64";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_COMPLEX64:
            return "c64";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_COMPLEX128:
            return "c128";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16:
            return "bf16";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT8E4M3FN:
            return "f8_e4m3fn";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT8E4M3FNUZ:
            return "f8_e4m3fnuz";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT8E5M2:
            return "f8_e5m2";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT8E5M2FNUZ:
            return "f8_e5m2fnuz";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT4:
            return "u4";
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT4:
            return "i4";
        default:
            break;
    }
    return "undefined";
}

// The table is a function-local constant with static storage, as are the arrays it is built from,
// so callers may keep the reference. The three functions below work the same way.
const ModelContractTable& timing_contract() {
    static constexpr ModelContractTable kTable{"timing", "t.bin", kTimingInputs, kTimingOutputs};
    return kTable;
}
const ModelContractTable& pitch_contract() {
    static constexpr ModelContractTable kTable{"pitch", "p.bin", kPitchInputs, kPitchOutputs};
    return kTable;
}
const ModelContractTable& melspec_contract() {
    static constexpr ModelContractTable kTable{"melspec", "s.bin", kMelspecInputs, kMelspecOutputs};
    return kTable;
}
const ModelContractTable& vocoder_contract() {
    static constexpr ModelContractTable kTable{"vocoder", "v.bin", kVocoderInputs, kVocoderOutputs};
    return kTable;
}

// Fixed sizes are printed as numbers, other axes by name or as "dyn". Dimensions {1, -1, 100} of
// type float with names {"", "n", ""} give "Tensor<f32>(1, n, 100)". `symbolic` may be shorter
// than `dimensions`, and a tensor of rank 0 gives "Tensor<f32>()".
std::string tensor_description(ONNXTensorElementDataType element,
                               std::span<const std::int64_t> dimensions,
                               std::span<const std::string> symbolic) {
    std::string out = fmt::format("Tensor<{}>(", element_name(element));
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        if (dimensions[i] >= 0) {
            out += fmt::format("{}", dimensions[i]);
        } else if (i < symbolic.size() && !symbolic[i].empty()) {
            out += symbolic[i];
        } else {
            out += "dyn";
        }
    }
    out += ')';
    return out;
}

DeclaredValue declared_tensor(std::string name, ONNXTensorElementDataType element,
                              std::vector<std::int64_t> dimensions,
                              std::vector<std::string> symbolic) {
    // Pads missing names with empty strings and cuts surplus ones, so the two vectors can be
    // indexed together.
    symbolic.resize(dimensions.size());
    DeclaredValue value;
    value.name = std::move(name);
    value.is_tensor = true;
    value.element = element;
    // Must come before the two moves below, which would leave nothing to describe.
    value.description = tensor_description(element, dimensions, symbolic);
    value.dimensions = std::move(dimensions);
    value.symbolic = std::move(symbolic);
    return value;
}

std::expected<std::vector<DeclaredValue>, error::Error> declared_values(std::string_view stage,
                                                                        const Session& session,
                                                                        std::string_view side) {
    const OrtApi& api = detail::api();
    // Any text other than "input" selects the outputs.
    const bool inputs = side == "input";
    auto fail = [&](OrtStatus* s) { return std::unexpected(runtime_contract_error(stage, s)); };
    // This is the runtime's shared default allocator; it is not owned here and must not be
    // released.
    OrtAllocator* allocator = nullptr;
    if (OrtStatus* s = api.GetAllocatorWithDefaultOptions(&allocator)) {
        return fail(s);
    }
    std::size_t count = 0;
    if (OrtStatus* s = inputs ? api.SessionGetInputCount(session.get(), &count)
                              : api.SessionGetOutputCount(session.get(), &count)) {
        return fail(s);
    }
    std::vector<DeclaredValue> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char* raw_name = nullptr;
        if (OrtStatus* s = inputs
                               ? api.SessionGetInputName(session.get(), i, allocator, &raw_name)
                               : api.SessionGetOutputName(session.get(), i, allocator, &raw_name)) {
            return fail(s);
        }
        std::string name = raw_name;
        // The runtime allocated the name with this allocator, so it has to go back to the same
        // one. Copying and freeing it at once means the early returns below have no name left to
        // release.
        allocator->Free(allocator, raw_name);
        TypeInfoGuard info;
        if (OrtStatus* s = inputs ? api.SessionGetInputTypeInfo(session.get(), i, &info.info)
                                  : api.SessionGetOutputTypeInfo(session.get(), i, &info.info)) {
            return fail(s);
        }
        ONNXType type = ONNX_TYPE_UNKNOWN;
        if (OrtStatus* s = api.GetOnnxTypeFromTypeInfo(info.info, &type)) {
            return fail(s);
        }
        // Only dense tensors take this branch. A sparse tensor goes on to `describe`, and
        // `is_tensor` is not set for it even though its text looks like a tensor's.
        if (type == ONNX_TYPE_TENSOR) {
            const OrtTensorTypeAndShapeInfo* tensor = nullptr;
            if (OrtStatus* s = api.CastTypeInfoToTensorInfo(info.info, &tensor)) {
                return fail(s);
            }
            auto value = tensor_value(stage, std::move(name), tensor);
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            values.push_back(std::move(*value));
            continue;
        }
        auto text = describe(stage, info.info, 0);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        DeclaredValue value;
        value.name = std::move(name);
        value.description = std::move(*text);
        values.push_back(std::move(value));
    }
    return values;
}

// Matches by name, so the order in which a model declares its values is irrelevant. Because the
// counts must be equal and the names within each table are distinct, finding every entry also
// shows that nothing extra was declared.
std::expected<void, error::Error> validate_outlet_contract(std::string_view stage,
                                                           std::string_view side,
                                                           std::span<const DeclaredValue> declared,
                                                           std::span<const ContractEntry> entries) {
    if (declared.size() != entries.size()) {
        // The full list goes into the message, since a wrong count alone does not say which value
        // is missing or extra. An output side with nothing declared against one entry reads
        // "expected 1 output(s), declared 0: []".
        std::string list = "[";
        for (std::size_t i = 0; i < declared.size(); ++i) {
            if (i > 0) {
                list += ", ";
            }
            list += fmt::format("\"{}: {}\"", declared[i].name, declared[i].description);
        }
        list += ']';
        return std::unexpected(
            contract_error(stage, fmt::format("expected {} {}(s), declared {}: {}", entries.size(),
                                              side, declared.size(), list)));
    }
    for (const ContractEntry& entry : entries) {
        const DeclaredValue* found = nullptr;
        for (const DeclaredValue& value : declared) {
            if (value.name == entry.name) {
                found = &value;
                break;
            }
        }
        if (found == nullptr) {
            return std::unexpected(
                contract_error(stage, fmt::format("missing {} `{}`", side, entry.name)));
        }
        if (!found->is_tensor) {
            return std::unexpected(
                contract_error(stage, fmt::format("{} `{}` is not a tensor", side, entry.name)));
        }
        // The rank has to be confirmed before the loop below, which indexes `dimensions` by the
        // table's axis numbers.
        if (found->element != entry.element || found->dimensions.size() != entry.rank) {
            return std::unexpected(contract_error(
                stage, fmt::format("{} `{}` expected {} rank {}, declared {}", side, entry.name,
                                   element_name(entry.element), entry.rank, found->description)));
        }
        for (const FixedDimension& fixed : entry.fixed) {
            const std::int64_t declared_size = found->dimensions[fixed.axis];
            // A dynamic axis, declared as -1, is accepted. With an entry of {2, 100}, a declared
            // -1 or 100 passes and 80 fails. Passing therefore does not prove the size a dynamic
            // axis will have at run time.
            if (declared_size != -1 && declared_size != fixed.size) {
                return std::unexpected(contract_error(
                    stage, fmt::format("{} `{}` axis {} expected dynamic or {}, declared {}", side,
                                       entry.name, fixed.axis, fixed.size, declared_size)));
            }
        }
    }
    return {};
}

std::expected<void, error::Error> validate_contract(std::string_view stage, const Session& session,
                                                    std::span<const ContractEntry> inputs,
                                                    std::span<const ContractEntry> outputs) {
    // Inputs are checked before outputs, so a model that is wrong on both sides reports only its
    // inputs.
    for (auto [side, entries] : {std::pair{std::string_view("input"), inputs},
                                 std::pair{std::string_view("output"), outputs}}) {
        auto declared = declared_values(stage, session, side);
        if (!declared) {
            return std::unexpected(std::move(declared.error()));
        }
        if (auto checked = validate_outlet_contract(stage, side, *declared, entries); !checked) {
            return checked;
        }
    }
    return {};
}

}  // namespace quorvantel::onnx

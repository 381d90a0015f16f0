/*
 * Wraps caller arrays as runtime tensors without copying them, runs a session on them, and reads
 * float outputs back after checking them. Input tensors borrow the caller's memory, so the arrays
 * must outlive the run. A run is answered from the session's memo when its key is found there;
 * otherwise the runtime computes it and the outputs may be kept for next time. Results can be
 * viewed in place, tied to the life of the run outputs, or copied out. The run hook is shared by
 * the whole process, while the count of memo answers is kept per thread.
 */
#include "quorvantel/onnx/tensors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ort_status.hpp"
#include "quorvantel/onnx/contract.hpp"
#include "quorvantel/onnx/inference_log.hpp"
#include "quorvantel/onnx/ort_error.hpp"
#include "quorvantel/onnx/run_memo.hpp"
#include "quorvantel/onnx/shape.hpp"
#include "velmora/base/finite.hpp"

namespace quorvantel::onnx {

namespace {

// The default processor memory, created once for the process.
const OrtMemoryInfo* cpu_memory() {
    // Initialization of a local static runs once even when threads race to it. Every input tensor
    // needs this object, so a failure ends the process instead of returning an error.
    static const OrtMemoryInfo* memory = [] {
        OrtMemoryInfo* info = nullptr;
        if (OrtStatus* status =
                detail::api().CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &info)) {
            detail::api().ReleaseStatus(status);
            std::fputs("failed to create default memory info\n", stderr);
            std::abort();
        }
        return info;
    }();
    return memory;
}

// A tensor of `shape` over `length` values of the caller's, which the shape
// must describe exactly.
template <class T>
std::expected<Value, error::Error> make_tensor(std::string_view stage, const T* data,
                                               std::size_t length,
                                               std::span<const std::int64_t> shape,
                                               ONNXTensorElementDataType element) {
    // Starting from 1 makes an empty shape a scalar that needs one value. Shape {2, 3} gives 6,
    // and a zero dimension gives 0, which matches an empty array.
    std::size_t elements = 1;
    for (const std::int64_t d : shape) {
        // The sign is tested first because the cast would turn -1 into a huge unsigned factor.
        if (d < 0 || __builtin_mul_overflow(elements, static_cast<std::uint64_t>(d), &elements)) {
            return std::unexpected(error::Error(error::Inference{
                stage, fmt::format("invalid tensor shape {}", shape_text(shape))}));
        }
    }
    // The runtime trusts the shape when it reads, so an array that is too short must be refused
    // here.
    if (elements != length) {
        return std::unexpected(error::Error(error::Inference{
            stage, fmt::format("tensor shape {} needs {} values, the array holds {}",
                               shape_text(shape), elements, length)}));
    }
    // The runtime takes the buffer size in bytes, and a wrapped product would describe a smaller
    // buffer than the shape needs.
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(length, sizeof(T), &bytes)) {
        return std::unexpected(
            error::Error(error::Inference{stage, "tensor size does not fit in memory"}));
    }
    OrtValue* value = nullptr;
    // The runtime does not write through an input tensor's data.
    if (OrtStatus* status = detail::api().CreateTensorWithDataAsOrtValue(
            cpu_memory(), const_cast<T*>(data), bytes, shape.data(), shape.size(), element,
            &value)) {
        return std::unexpected(inference_error(stage, status));
    }
    // The returned object owns the runtime's tensor handle but not the data under it, which stays
    // with the caller.
    return Value(value);
}

// Turns a two-dimensional view into a {rows, cols} tensor. Both sizes are range-checked before the
// signed conversion, so a failure names the dimension and not a negative shape.
template <class T>
std::expected<Value, error::Error> make_ref(std::string_view stage, View2<T> view,
                                            ONNXTensorElementDataType element) {
    constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    if (view.rows > kMax || view.cols > kMax) {
        return std::unexpected(error::Error(
            error::Inference{stage, "tensor dimension does not fit a signed 64-bit value"}));
    }
    std::size_t length = 0;
    // Two sizes that each fit can still overflow together: 2^40 rows by 2^40 columns would wrap to
    // 0 on a 64-bit machine.
    if (__builtin_mul_overflow(view.rows, view.cols, &length)) {
        return std::unexpected(
            error::Error(error::Inference{stage, "tensor size does not fit in memory"}));
    }
    const std::int64_t shape[2] = {static_cast<std::int64_t>(view.rows),
                                   static_cast<std::int64_t>(view.cols)};
    return make_tensor(stage, view.data, length, shape, element);
}

// A plain global without a lock. It and its context are written one after the other, so they must
// be set while no other thread is running a session.
detail::RunHook g_run_hook = nullptr;
void* g_run_hook_context = nullptr;
// One counter per thread, so a caller can compare it before and after its own work without seeing
// answers given to other threads.
thread_local std::uint64_t t_memo_answers = 0;

// Releases the type description on each way out of `view_finite`, including the early error
// returns. The null test covers a call that failed before filling the pointer.
struct TypeInfo {
    OrtTypeInfo* info = nullptr;
    ~TypeInfo() {
        if (info != nullptr) {
            detail::api().ReleaseTypeInfo(info);
        }
    }
};

// The same scope guard for the shape description, which is used by several calls that can each
// return early.
struct ShapeInfo {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    ~ShapeInfo() {
        if (info != nullptr) {
            detail::api().ReleaseTensorTypeAndShapeInfo(info);
        }
    }
};

}  // namespace

Value& Value::operator=(Value&& other) noexcept {
    // Without this test a self-move would release the handle and then store it again, leaving it
    // to be released twice.
    if (this != &other) {
        if (value_ != nullptr) {
            detail::api().ReleaseValue(value_);
        }
        value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
}

Value::~Value() {
    if (value_ != nullptr) {
        detail::api().ReleaseValue(value_);
    }
}

std::expected<Value, error::Error> tensor_ref(std::string_view stage, View2<float> view) {
    return make_ref(stage, view, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

std::expected<Value, error::Error> tensor_ref(std::string_view stage, View2<std::int64_t> view) {
    return make_ref(stage, view, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

std::expected<Value, error::Error> tensor_ref(std::string_view stage, std::span<const float> values,
                                              std::span<const std::int64_t> shape) {
    return make_tensor(stage, values.data(), values.size(), shape,
                       ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

std::expected<Value, error::Error> tensor_ref(std::string_view stage,
                                              std::span<const std::int64_t> values,
                                              std::span<const std::int64_t> shape) {
    return make_tensor(stage, values.data(), values.size(), shape,
                       ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

// Finds an output by name and checks, in order, that it is a tensor, readable from the processor,
// of float elements, with a consistent shape and finite values. The returned span points into the
// runtime's buffer, so `outputs` must stay alive while the view is used.
std::expected<FloatView, error::Error> view_finite(std::string_view stage,
                                                   const RunOutputs& outputs,
                                                   std::string_view name) {
    const OrtApi& api = detail::api();
    const OrtValue* value = nullptr;
    // Bounded by both arrays, so a name without a value counts as missing. The first match wins if
    // a name repeats.
    for (std::size_t i = 0; i < outputs.names.size() && i < outputs.values.size(); ++i) {
        if (outputs.names[i] == name) {
            value = outputs.values[i].get();
            break;
        }
    }
    if (value == nullptr) {
        return std::unexpected(
            error::Error(error::OutputShape{stage, fmt::format("output `{}`", name), "missing"}));
    }
    auto fail = [&](OrtStatus* s) { return std::unexpected(inference_error(stage, s)); };
    auto inference = [&](std::string message) {
        return std::unexpected(error::Error(error::Inference{stage, std::move(message)}));
    };

    ONNXType type = ONNX_TYPE_UNKNOWN;
    if (OrtStatus* s = api.GetValueType(value, &type)) {
        return fail(s);
    }
    // The memory and shape queries below apply to tensors, so other kinds of value leave here with
    // a description of what they are.
    if (type != ONNX_TYPE_TENSOR) {
        TypeInfo info;
        if (OrtStatus* s = api.GetTypeInfo(value, &info.info)) {
            return fail(s);
        }
        auto described = type_description(stage, info.info);
        if (!described) {
            return std::unexpected(std::move(described.error()));
        }
        return inference(fmt::format("Cannot extract a Tensor<f32> from {}", *described));
    }
    const OrtMemoryInfo* memory = nullptr;
    if (OrtStatus* s = api.GetTensorMemoryInfo(value, &memory)) {
        return fail(s);
    }
    // The device query returns no status, so the variable starts with a defined value.
    OrtMemoryInfoDeviceType device = OrtMemoryInfoDeviceType_CPU;
    api.MemoryInfoGetDeviceType(memory, &device);
    OrtMemType mem_type = OrtMemTypeDefault;
    if (OrtStatus* s = api.MemoryInfoGetMemType(memory, &mem_type)) {
        return fail(s);
    }
    // Memory of another device still passes when its type marks it as processor-accessible input
    // or output. Anything else cannot be read through a plain pointer.
    if (device != OrtMemoryInfoDeviceType_CPU && mem_type != OrtMemTypeCPUInput &&
        mem_type != OrtMemTypeCPUOutput) {
        const char* device_name = nullptr;
        if (OrtStatus* s = api.MemoryInfoGetName(memory, &device_name)) {
            return fail(s);
        }
        return inference(
            fmt::format("Cannot extract from value on device `{}`, which is not CPU accessible",
                        device_name == nullptr ? "" : device_name));
    }
    ShapeInfo shape;
    if (OrtStatus* s = api.GetTensorTypeAndShape(value, &shape.info)) {
        return fail(s);
    }
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    if (OrtStatus* s = api.GetTensorElementType(shape.info, &element)) {
        return fail(s);
    }
    // The data pointer is untyped, so this test is what makes the later cast to `const float*`
    // valid.
    if (element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        return inference(
            fmt::format("Cannot extract Tensor<f32> from Tensor<{}>", element_name(element)));
    }
    std::size_t rank = 0;
    if (OrtStatus* s = api.GetDimensionsCount(shape.info, &rank)) {
        return fail(s);
    }
    std::vector<std::int64_t> dims(rank);
    if (OrtStatus* s = api.GetDimensions(shape.info, dims.data(), rank)) {
        return fail(s);
    }
    void* raw = nullptr;
    if (OrtStatus* s = api.GetTensorMutableData(const_cast<OrtValue*>(value), &raw)) {
        return fail(s);
    }

    std::uint64_t product = 1;
    // A separate pass over all dimensions, so a negative one is reported as a shape error even
    // when the sizes before it would overflow the product.
    for (std::int64_t d : dims) {
        if (d < 0) {
            return std::unexpected(error::Error(
                error::OutputShape{stage, "non-negative dimensions", shape_text(dims)}));
        }
    }
    for (std::int64_t d : dims) {
        if (__builtin_mul_overflow(product, static_cast<std::uint64_t>(d), &product)) {
            return std::unexpected(
                error::Error(error::ArithmeticOverflow{"validate model output size"}));
        }
    }
    std::size_t count = 0;
    if (OrtStatus* s = api.GetTensorShapeElementCount(shape.info, &count)) {
        return fail(s);
    }
    // The runtime's own count becomes the length of the span, so it must agree with the dimensions
    // handed to the caller. A scalar has no dimensions and gives 1 on both sides.
    if (product != count) {
        return std::unexpected(
            error::Error(error::OutputShape{stage, fmt::format("{} tensor elements", product),
                                            fmt::format("{} tensor elements", count)}));
    }
    const std::span<const float> values(static_cast<const float*>(raw), count);
    if (!velmora::base::all_finite(values)) {
        return std::unexpected(error::Error(error::NonFiniteOutput{stage}));
    }
    return FloatView{std::move(dims), values};
}

// Takes the checked view and copies its values, so the result outlives `outputs`. Use
// `view_finite` where the copy is not needed.
std::expected<FloatTensor, error::Error> extract_finite(std::string_view stage,
                                                        const RunOutputs& outputs,
                                                        std::string_view name) {
    auto view = view_finite(stage, outputs, name);
    if (!view) {
        return std::unexpected(std::move(view.error()));
    }
    FloatTensor out;
    out.dimensions = std::move(view->dimensions);
    out.values.assign(view->values.begin(), view->values.end());
    return out;
}

// Runs the session or answers from its memo. The key covers the model identity, the input names
// and values, and the output names. Without a memo or a key, the lookup and the later insert are
// both skipped.
std::expected<RunOutputs, error::Error> run_session(std::string_view stage, const Session& session,
                                                    std::span<const char* const> input_names,
                                                    std::span<const Value> inputs,
                                                    std::span<const char* const> output_names) {
    // Names and inputs are paired by position, and whatever one list has beyond the other is left
    // out of the run.
    const std::size_t count = std::min(input_names.size(), inputs.size());
    RunMemo* memo = session.run_memo();
    std::optional<velmora::base::Digest32> key;
    if (memo != nullptr) {
        key = run_memo_key(session.model_identity(), input_names, inputs, output_names);
    }
    if (key) {
        // The shared pointer holds the entry while tensors are rebuilt from it. If that rebuild
        // fails, control falls through to a real run.
        if (const std::shared_ptr<const MemoOutputs> kept = memo->find(*key)) {
            if (auto values = runtime_values(*kept)) {
                std::size_t output_values = 0;
                for (const MemoTensor& tensor : *kept) {
                    // For the log only. 400 bytes of 4-byte elements count as 100 values; an
                    // element type without a known size counts its bytes.
                    output_values +=
                        tensor.bytes.size() / element_bytes(tensor.element).value_or(1);
                }
                velmora::base::log_event(velmora::base::LogLevel::Debug, kInferenceLogTarget,
                                         "ONNX inference answered from the run memo",
                                         {{"stage", stage}, {"output_values", output_values}});
                // This path returns before the hook and the inference clock, so a memo answer is
                // not reported as a run and leaves `inference_start` unset.
                ++t_memo_answers;
                RunOutputs outputs;
                outputs.names.assign(output_names.begin(), output_names.end());
                outputs.values = std::move(*values);
                return outputs;
            }
        }
    }
    std::vector<const OrtValue*> values;
    values.reserve(inputs.size());
    for (const Value& input : inputs) {
        values.push_back(input.get());
    }
    // Null entries ask the runtime to allocate the outputs itself.
    std::vector<OrtValue*> produced(output_names.size(), nullptr);
    const detail::RunHook hook = g_run_hook;
    RunOutputs outputs;
    outputs.inference_start = inference_started();
    const auto started = std::chrono::steady_clock::now();
    if (OrtStatus* status =
            detail::api().Run(session.get(), nullptr, input_names.data(), values.data(), count,
                              output_names.data(), output_names.size(), produced.data())) {
        // These handles have no owner yet, so any output made before the failure must be released
        // by hand.
        for (OrtValue* value : produced) {
            if (value != nullptr) {
                detail::api().ReleaseValue(value);
            }
        }
        return std::unexpected(inference_error(stage, status));
    }
    // Called after successful runs only. The elapsed time is taken first, so it leaves out the
    // hook's own work.
    if (hook != nullptr) {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        hook(g_run_hook_context, stage, session, input_names.first(count), inputs.first(count),
             static_cast<std::uint64_t>(
                 std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    }
    outputs.names.reserve(output_names.size());
    outputs.values.reserve(output_names.size());
    for (std::size_t i = 0; i < output_names.size(); ++i) {
        outputs.names.emplace_back(output_names[i]);
        // Ownership passes to the `Value` here, which releases the handle from now on.
        outputs.values.emplace_back(produced[i]);
    }
    // A key exists only if `memo` is not null, so the pointer needs no second test. Outputs that
    // cannot be copied into memo form are still returned, just not kept.
    if (key) {
        if (auto kept = memo_outputs(outputs.values)) {
            memo->insert(*key, std::move(*kept));
        }
    }
    return outputs;
}

std::uint64_t memo_answers_on_this_thread() {
    return t_memo_answers;
}

void detail::set_run_hook(RunHook hook, void* context) {
    g_run_hook = hook;
    g_run_hook_context = context;
}

}  // namespace quorvantel::onnx

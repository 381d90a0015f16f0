#pragma once

// Tensors around a session run: inputs over the caller's arrays, the run
// (answered from the session's run memo when it has one, run_memo.hpp) and
// the checked extraction of float outputs.

#include <onnxruntime_c_api.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/session.hpp"

namespace quorvantel::onnx {

// An owned runtime value, released when dropped.
class Value {
  public:
    Value() = default;
    explicit Value(OrtValue* value) : value_(value) {}
    Value(Value&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    Value& operator=(Value&& other) noexcept;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value();

    OrtValue* get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }

  private:
    OrtValue* value_ = nullptr;
};

// A row-major [rows, cols] array owned by the caller.
template <class T>
struct View2 {
    const T* data = nullptr;
    std::size_t rows = 0;
    std::size_t cols = 0;
};

// An input tensor over the caller's array, without copying: the array must
// stay alive and unchanged until the run that uses the tensor is over.
// Failures are Inference for the stage. When the runtime cannot describe
// processor memory at all the process stops.
std::expected<Value, error::Error> tensor_ref(std::string_view stage, View2<float> view);
std::expected<Value, error::Error> tensor_ref(std::string_view stage, View2<std::int64_t> view);

// The same over the whole of `values` with any shape; an array whose length
// is not the shape's element count is Inference for the stage.
std::expected<Value, error::Error> tensor_ref(std::string_view stage, std::span<const float> values,
                                              std::span<const std::int64_t> shape);
std::expected<Value, error::Error> tensor_ref(std::string_view stage,
                                              std::span<const std::int64_t> values,
                                              std::span<const std::int64_t> shape);

// The values a run produced, by output name.
struct RunOutputs {
    std::vector<std::string> names;
    std::vector<Value> values;
    // When the runtime's run started ("ONNX inference started" was logged
    // then); none when the session's run memo answered and nothing ran.
    std::optional<std::chrono::steady_clock::time_point> inference_start;
};

// An output's dimensions and an owned copy of its values.
struct FloatTensor {
    std::vector<std::int64_t> dimensions;
    std::vector<float> values;
    bool operator==(const FloatTensor&) const = default;
};

// An output's dimensions and a view of its values in the runtime's memory,
// valid while the outputs it was taken from live.
struct FloatView {
    std::vector<std::int64_t> dimensions;
    std::span<const float> values;
};

// The named output as finite 32-bit floats, not copied. In order: a missing
// output is OutputShape; anything but a processor-readable f32 tensor is
// Inference; a negative dimension is OutputShape, an overflowing size
// ArithmeticOverflow, a size unlike the value count OutputShape; a NaN or
// infinity is NonFiniteOutput.
std::expected<FloatView, error::Error> view_finite(std::string_view stage,
                                                   const RunOutputs& outputs,
                                                   std::string_view name);

// The same with the values copied once.
std::expected<FloatTensor, error::Error> extract_finite(std::string_view stage,
                                                        const RunOutputs& outputs,
                                                        std::string_view name);

// One run of the session: the inputs by name (as many as both lists hold)
// and the named outputs, in the order asked for. A session with a run memo
// is answered from it when the memo holds a run of the same model, inputs
// and outputs (nothing is logged then but a debug event, and the run hook is
// not called); otherwise "ONNX inference started" is logged, the runtime
// runs, and a memo keeps the outputs. A runtime failure is Inference for the
// stage; the inputs must outlive the call.
std::expected<RunOutputs, error::Error> run_session(std::string_view stage, const Session& session,
                                                    std::span<const char* const> input_names,
                                                    std::span<const Value> inputs,
                                                    std::span<const char* const> output_names);

// How many runs the run memo has answered on the calling thread. A phrase
// loop compares it around one phrase's run and reports an inference metric
// only when the memo did not answer: a memo answer is not an inference.
std::uint64_t memo_answers_on_this_thread();

namespace detail {
// Called after every successful run of run_session with the stage, the
// session, the inputs as run (names and values, equally many) and the
// nanoseconds the runtime's Run took; the values are the caller's and live
// only for the call. Benchmarks set it to record the runs; null by default.
// Not thread-safe to change while runs are in flight.
using RunHook = void (*)(void* context, std::string_view stage, const Session& session,
                         std::span<const char* const> input_names, std::span<const Value> inputs,
                         std::uint64_t run_ns);
void set_run_hook(RunHook hook, void* context);
}  // namespace detail

}  // namespace quorvantel::onnx

#pragma once

// The two log events around one model run, under the target every model run
// and the post-pitch chain log to.

#include <chrono>
#include <cstddef>
#include <string_view>

#include "quorvantel/progress/observer.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::onnx {

inline constexpr std::string_view kInferenceLogTarget = "quorvantel::onnx";

// The time a run starts, logged as "ONNX inference started".
inline std::chrono::steady_clock::time_point inference_started() {
    const auto start = std::chrono::steady_clock::now();
    velmora::base::log_event(velmora::base::LogLevel::Info, kInferenceLogTarget,
                             "ONNX inference started");
    return start;
}

// "ONNX inference completed" with the output's value count and the whole
// milliseconds since `start`.
inline void inference_completed(std::size_t output_values,
                                std::chrono::steady_clock::time_point start) {
    velmora::base::log_event(
        velmora::base::LogLevel::Info, kInferenceLogTarget, "ONNX inference completed",
        {{"output_values", output_values}, {"elapsed_ms", progress::elapsed_ms_since(start)}});
}

}  // namespace quorvantel::onnx

#pragma once

// Engine errors made from ONNX Runtime failures. Each takes ownership of the
// runtime's status, copies its message and releases it.

#include <onnxruntime_c_api.h>

#include <filesystem>
#include <string_view>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/session.hpp"

namespace quorvantel::onnx {

// `Inference` for the stage ("timing", "pitch", "melspec", "vocoder") with the
// runtime's message.
error::Error inference_error(std::string_view stage, OrtStatus* status);

// `ModelLoad` for the stage and model file with the runtime's message.
error::Error model_load_error(std::string_view stage, const std::filesystem::path& model_path,
                              OrtStatus* status);

// The same for a failed session-building step; the partly configured builder
// is released before the error is returned.
error::Error model_load_error(std::string_view stage, const std::filesystem::path& model_path,
                              OrtStatus* status, SessionBuilder&& builder);

}  // namespace quorvantel::onnx

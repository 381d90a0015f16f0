/*
 * Turns a failed ONNX Runtime status into the engine's inference or model load error. The status
 * is consumed, so callers must not use it afterwards.
 */
#include "quorvantel/onnx/ort_error.hpp"

#include <string>

#include "ort_status.hpp"

namespace quorvantel::onnx {

error::Error inference_error(std::string_view stage, OrtStatus* status) {
    return error::Inference{stage, detail::take_status_message(status)};
}

error::Error model_load_error(std::string_view stage, const std::filesystem::path& model_path,
                              OrtStatus* status) {
    return error::ModelLoad{stage, model_path, detail::take_status_message(status)};
}

error::Error model_load_error(std::string_view stage, const std::filesystem::path& model_path,
                              OrtStatus* status, SessionBuilder&& builder) {
    // The message is taken while the session builder still exists. The inner block then destroys
    // the moved builder before the error is returned.
    std::string message = detail::take_status_message(status);
    { SessionBuilder released = std::move(builder); }
    return error::ModelLoad{stage, model_path, std::move(message)};
}

}  // namespace quorvantel::onnx

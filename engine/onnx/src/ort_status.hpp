/*
 * Gives the ONNX wrappers the current runtime's C API table and turns a failed status into text.
 */
#pragma once

#include <onnxruntime_c_api.h>

#include <string>

#include "quorvantel/onnx/runtime.hpp"

namespace quorvantel::onnx::detail {

// The status's message; the status is released.
inline std::string take_status_message(OrtStatus* status) {
    if (status == nullptr) {
        return "unknown ONNX Runtime failure";
    }
    const Runtime* runtime = current_runtime();
    if (runtime == nullptr) {
        return "ONNX Runtime failure without an initialized runtime";
    }
    // The text belongs to the status, so it is copied before the release.
    std::string message = runtime->api->GetErrorMessage(status);
    runtime->api->ReleaseStatus(status);
    return message;
}

// Requires an initialized runtime, since the pointer is dereferenced without a check.
inline const OrtApi& api() {
    return *current_runtime()->api;
}

}  // namespace quorvantel::onnx::detail

#pragma once

#include <cstdint>
#include <string_view>

namespace quorvantel::onnx {

// The execution provider of one model. The four OpenVINO variants select the
// runtime in the `openvino` folder and the specialised model copies.
enum class ComputeProvider : std::uint8_t {
    Cpu,
    Cuda,
    OpenVinoCpu,
    OpenVinoGpu,
    OpenVinoNpu,
    OpenVinoAuto,
};

// The name used in log fields ("Cpu", "Cuda", "OpenVinoCpu", ...).
std::string_view diagnostic_name(ComputeProvider provider);

bool is_openvino(ComputeProvider provider);

}  // namespace quorvantel::onnx

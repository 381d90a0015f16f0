/*
 * Maps a compute provider to its diagnostic name and tells whether it runs through OpenVINO.
 */
#include "quorvantel/onnx/provider.hpp"

namespace quorvantel::onnx {

std::string_view diagnostic_name(ComputeProvider provider) {
    // Both switches list the enumerators without a default, which lets compilers warn when a new
    // one is not handled.
    switch (provider) {
        case ComputeProvider::Cpu:
            return "Cpu";
        case ComputeProvider::Cuda:
            return "Cuda";
        case ComputeProvider::OpenVinoCpu:
            return "OpenVinoCpu";
        case ComputeProvider::OpenVinoGpu:
            return "OpenVinoGpu";
        case ComputeProvider::OpenVinoNpu:
            return "OpenVinoNpu";
        case ComputeProvider::OpenVinoAuto:
            return "OpenVinoAuto";
    }
    // Reached only by a value that matches no case, which is then reported as the processor.
    return "Cpu";
}

bool is_openvino(ComputeProvider provider) {
    switch (provider) {
        case ComputeProvider::OpenVinoCpu:
        case ComputeProvider::OpenVinoGpu:
        case ComputeProvider::OpenVinoNpu:
        case ComputeProvider::OpenVinoAuto:
            return true;
        case ComputeProvider::Cpu:
        case ComputeProvider::Cuda:
            return false;
    }
    // A value that matches no case counts as not OpenVINO.
    return false;
}

}  // namespace quorvantel::onnx

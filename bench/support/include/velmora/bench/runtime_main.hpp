#pragma once

namespace velmora::bench {

// Runs the registered benchmarks with QUORVANTEL_ORT_LIB naming the build's
// ONNX Runtime library unless the environment names one already, so that a
// program that loads models runs on its own as well as under `make bench`.
int run_with_runtime(int argc, char** argv);

}  // namespace velmora::bench

#pragma once

namespace velmora::bench {

// Names the build's ONNX Runtime library in QUORVANTEL_ORT_LIB unless the
// environment names one already, so that a program that loads models runs on
// its own as well as under `make bench`.
void use_build_runtime();

// Runs the registered benchmarks after use_build_runtime().
int run_with_runtime(int argc, char** argv);

}  // namespace velmora::bench

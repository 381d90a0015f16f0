/*
 * Puts the runtime library's path in the environment, keeping a value already there, before
 * benchmarks run; an unrecognised argument returns 1 without running any.
 */
#include "velmora/bench/runtime_main.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace velmora::bench {

void use_build_runtime() {
    ::setenv("QUORVANTEL_ORT_LIB", VELMORA_ORT_LIBRARY, 0);
}

int run_with_runtime(int argc, char** argv) {
    use_build_runtime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace velmora::bench

#pragma once

// What several benchmark programs share: `RunTimesReporter` here (the console table, and each
// run's time kept for the ratios printed after it) and `run_with_runtime` (runtime_main.hpp, the
// entry point of the programs that load ONNX Runtime).
//
// The console table, and each run's real time kept under its name, so that
// a program can print the ratios its goals are stated in after the table.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::bench {

class RunTimesReporter : public benchmark::ConsoleReporter {
  public:
    RunTimesReporter();

    // With repetitions the median stands for the benchmark; a single run
    // stands for itself.
    void ReportRuns(const std::vector<Run>& runs) override;

    // The adjusted real time (in the benchmark's unit) of the run named
    // "<function>" or "<function>/<arguments>"; 0 when none ran.
    [[nodiscard]] double time(std::string_view name) const;
    // The same run's adjusted CPU time; 0 when none ran.
    [[nodiscard]] double cpu_time(std::string_view name) const;
    // The same run's counter `key` as the table shows it; 0 when none ran or
    // it has no such counter.
    [[nodiscard]] double counter(std::string_view name, std::string_view key) const;

  private:
    std::map<std::string, double, std::less<>> times_;
    std::map<std::string, double, std::less<>> cpu_times_;
    std::map<std::string, benchmark::UserCounters, std::less<>> counters_;
};

}  // namespace velmora::bench

/*
 * Prints the console table and, on the way, files each run's adjusted times and counters in three
 * maps under one shared key. The lookups read those maps once the benchmarks have run, and a later
 * run under the same key replaces the earlier one.
 */
#include "velmora/bench/run_times_reporter.hpp"

#include <unistd.h>

#include <string>

namespace velmora::bench {

RunTimesReporter::RunTimesReporter()
    : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

void RunTimesReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
            continue;
        }
        const std::string& args = run.run_name.args;
        // A function BM_X with argument 1000 is kept as "BM_X/1000", without arguments as "BM_X";
        // other parts of the run's name are left out.
        const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
        // A row that failed has no time: its ratios are not printed.
        if (run.error_occurred) {
            // Drops what an earlier run left under this name, so the lookups return 0.
            times_.erase(name);
            cpu_times_.erase(name);
            counters_.erase(name);
            continue;
        }
        times_[name] = run.GetAdjustedRealTime();
        cpu_times_[name] = run.GetAdjustedCPUTime();
        counters_[name] = run.counters;
    }
    // The table gets every run, including those skipped above.
    ConsoleReporter::ReportRuns(runs);
}

double RunTimesReporter::time(std::string_view name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? 0.0 : found->second;
}

double RunTimesReporter::cpu_time(std::string_view name) const {
    const auto found = cpu_times_.find(name);
    return found == cpu_times_.end() ? 0.0 : found->second;
}

double RunTimesReporter::counter(std::string_view name, std::string_view key) const {
    const auto found = counters_.find(name);
    if (found == counters_.end()) {
        return 0.0;
    }
    const auto value = found->second.find(std::string(key));
    return value == found->second.end() ? 0.0 : value->second.value;
}

}  // namespace velmora::bench

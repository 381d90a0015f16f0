// The piano roll's benchmarks, and the ratios their goals are stated in.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "velmora/bench/run_times_reporter.hpp"

namespace {

void print_ratio(const velmora::bench::RunTimesReporter& reporter, const char* measured,
                 const char* reference, const char* what, double goal) {
    const double m = reporter.time(measured);
    const double r = reporter.time(reference);
    if (m > 0 && r > 0) {
        std::printf("%s: %.2f (goal: at most %.1f)\n", what, m / r, goal);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio(reporter, "BM_HitTestEmptyGrid", "BM_ReferencePrecomputedBoxes",
                "hit test / precomputed boxes", 2.0);
    print_ratio(reporter, "BM_FrameSong", "BM_ReferenceFrameVisibleNotes",
                "song frame / frame of the visible notes", 2.0);
    print_ratio(reporter, "BM_FramePhones", "BM_ReferencePhonesVisible",
                "phones frame / frame of the visible events", 1.5);
    print_ratio(reporter, "BM_FramePitch", "BM_ReferencePitchCurveCut",
                "pitch frame / frame of the curve cut after the visible frames", 1.2);
    print_ratio(reporter, "BM_FrameTiming", "BM_ReferenceTimingVisible",
                "timing frame / frame of the visible events and rows", 1.5);
    print_ratio(reporter, "BM_FrameDense", "BM_ReferenceReplayedPrimitives",
                "dense frame / its primitives replayed", 1.5);
    print_ratio(reporter, "BM_MoveDrag", "BM_ReferenceMoveNotesRigid",
                "move drag frame / move_notes_rigid", 1.5);
    const double song = reporter.time("BM_FrameSong");
    // The division by 1e6 takes nanoseconds to milliseconds, so 850,000 prints as 0.850 ms.
    if (song > 0) {
        std::printf("song frame: %.3f ms (goal: under 1 ms)\n", song / 1e6);
    }
    benchmark::Shutdown();
    return 0;
}

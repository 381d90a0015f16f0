/*
 * Checks that a residency request passes on the voice and the optional definition as given, and
 * asks for the four model sections.
 */
#include "velmora/workers/jobs/component_residency.hpp"

#include <gtest/gtest.h>

namespace velmora::workers::jobs {
namespace {

TEST(RenderMetrics, ResidencyNamesTheFourSectionsInOrder) {
    using studio::ModelSection;
    // The vectors are compared element by element, so a different order fails just as a missing
    // section does.
    const std::vector<ModelSection> all = {ModelSection::Timing, ModelSection::Pitch,
                                           ModelSection::Acoustic, ModelSection::Vocoder};
    EXPECT_EQ(cast_component_residency("voice-1", std::nullopt),
              (studio::ModelSectionsRequest{"voice-1", std::nullopt, all}));
    EXPECT_EQ(cast_component_residency("voice-2", "def-9"),
              (studio::ModelSectionsRequest{"voice-2", "def-9", all}));
}

}  // namespace
}  // namespace velmora::workers::jobs

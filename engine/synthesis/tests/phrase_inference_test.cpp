/*
 * Checks which types the PhraseInference concept accepts, and that a function constrained by it
 * passes on a model's values and errors alike. The accept and reject checks run at compile time,
 * the calls at run time.
 */
#include <gtest/gtest.h>

#include "quorvantel/synthesis/phrase_inference.hpp"

namespace {

using namespace quorvantel;

// Answers one zero correction per label, or fails like a model set without
// a timing model.
struct ZeroTiming {
    bool has_timing = true;
    std::expected<std::vector<float>, error::Error> infer_timing(
        std::span<const score::Label> labels) const {
        if (!has_timing) {
            return std::unexpected(error::TimingModelUnavailable{});
        }
        return std::vector<float>(labels.size(), 0.0f);
    }
};

// Returns a plain vector, with no way to report an error, which is why the concept refuses it.
struct NotAModel {
    std::vector<float> infer_timing(std::span<const score::Label> labels) const {
        return std::vector<float>(labels.size());
    }
};

static_assert(synthesis::PhraseInference<ZeroTiming>);
// Holds because infer_timing is a const method.
static_assert(synthesis::PhraseInference<const ZeroTiming>);
static_assert(!synthesis::PhraseInference<NotAModel>);

// The model type is a template parameter, so a model needs no base class or virtual method.
template <synthesis::PhraseInference M>
std::expected<std::vector<float>, error::Error> corrections(M& model,
                                                            const std::vector<score::Label>& l) {
    return model.infer_timing(l);
}

TEST(RenderObserver, PhraseInferenceIsResolvedAtBuildTime) {
    const std::vector<score::Label> labels(3);
    ZeroTiming model;
    EXPECT_EQ(corrections(model, labels), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    model.has_timing = false;
    EXPECT_EQ(corrections(model, labels).error().display(),
              "timing model is unavailable; reload without timing only supports "
              "TimingMode::UseScore");
}

}  // namespace

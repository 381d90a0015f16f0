// libFuzzer target for the label readers: full-context label files and the
// timed labels the engine reads back from its cache. Every input must give a
// score, which holds at least one label, or an error with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quorvantel/score/score.hpp"

namespace {

void check(const auto& score) {
    if (score) {
        if (score->labels.empty()) {
            std::abort();
        }
    } else if (score.error().display().empty()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace score = quorvantel::score;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(score::Score::parse_lab_from(text, "fuzz"));
    check(score::parse_timed_labels(text, "fuzz"));
    return 0;
}

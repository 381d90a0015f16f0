// Asking the engine about several voices at once, and voice by voice when
// one of them fails the call: the housekeeping after a bake keeps what it
// can work out and spares what it cannot.

#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velmora::workers::jobs {

// What the voices that answered gave, and the voices that did not.
template <class Answer>
struct VoiceAnswers {
    Answer answer{};
    std::set<std::string, std::less<>> failed;
};

// `ask` over every voice in one call; when that call fails, over each voice
// alone, the answers joined into the first by `join`.
template <class Answer, class Ask, class Join>
VoiceAnswers<Answer> ask_all_then_each(const std::vector<std::string>& voices, const Ask& ask,
                                       const Join& join) {
    VoiceAnswers<Answer> result;
    if (auto all = ask(std::span<const std::string>(voices))) {
        result.answer = std::move(*all);
        return result;
    }
    for (const std::string& voice : voices) {
        if (auto one = ask(std::span<const std::string>(&voice, 1))) {
            join(result.answer, *one);
        } else {
            result.failed.insert(voice);
        }
    }
    return result;
}

}  // namespace velmora::workers::jobs

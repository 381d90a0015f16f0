/*
 * Wraps an error together with the phrase's index, start and end, so the failure names its phrase.
 */
#include "quorvantel/synthesis/phrase_error.hpp"

#include <utility>

namespace quorvantel::synthesis {

error::Error phrase_error(std::size_t phrase_index, std::size_t start, std::size_t end,
                          error::Error source) {
    return error::PhraseRender{phrase_index, start, end, std::move(source)};
}

}  // namespace quorvantel::synthesis

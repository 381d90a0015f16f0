#pragma once

#include <cstddef>

#include "quorvantel/error/error.hpp"

namespace quorvantel::synthesis {

// A phrase's failure as the render reports it: `PhraseRender` with the
// phrase's index in the whole phrase list, its label range [start, end) and
// the failure as its source.
error::Error phrase_error(std::size_t phrase_index, std::size_t start, std::size_t end,
                          error::Error source);

}  // namespace quorvantel::synthesis

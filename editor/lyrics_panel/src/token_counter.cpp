/*
 * Keeps the last counted text beside its word count, so unchanged text is not split again.
 */
#include "velmora/lyrics_panel/token_counter.hpp"

#include "velmora/lyrics_panel/lyrics_fill.hpp"

namespace velmora::lyrics_panel {

std::size_t TokenCounter::count(std::string_view text) {
    // The initial empty copy already matches its count of 0.
    if (text != counted_) {
        counted_.assign(text);
        tokens_ = token_count(text);
    }
    return tokens_;
}

}  // namespace velmora::lyrics_panel

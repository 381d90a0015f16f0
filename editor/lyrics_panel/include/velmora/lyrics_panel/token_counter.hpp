#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::lyrics_panel {

// The words of the batch text (token_count), counted again only when the
// text differs from the one counted last: a frame whose text did not change
// compares it with the copy kept here, which costs a small part of
// tokenising it.
class TokenCounter {
  public:
    [[nodiscard]] std::size_t count(std::string_view text);

  private:
    std::string counted_;
    std::size_t tokens_ = 0;
};

}  // namespace velmora::lyrics_panel

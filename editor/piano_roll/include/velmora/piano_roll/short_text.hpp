#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <fmt/format.h>

namespace velmora::piano_roll {

// A short text formatted on the stack, for the numbers a frame draws many
// of (bar numbers, tempos, key names) without a heap allocation each. A
// text longer than the buffer is cut.
class ShortText {
  public:
    static constexpr std::size_t kCapacity = 48;

    template <class... Args>
    static ShortText format(fmt::format_string<Args...> f, Args&&... args) {
        ShortText t;
        const auto out = fmt::format_to_n(t.buf_.data(), kCapacity, f, std::forward<Args>(args)...);
        t.size_ = out.size < kCapacity ? out.size : kCapacity;
        return t;
    }

    [[nodiscard]] std::string_view view() const { return {buf_.data(), size_}; }

  private:
    std::array<char, kCapacity> buf_{};
    std::size_t size_ = 0;
};

}  // namespace velmora::piano_roll

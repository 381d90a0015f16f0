#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // The clipboard's text; none means there is nothing to paste.
    [[nodiscard]] virtual std::optional<std::string> get() = 0;
    virtual void set(std::string_view text) = 0;
};

}  // namespace velmora::platform

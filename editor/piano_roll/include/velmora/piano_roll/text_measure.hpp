#pragma once

#include <string_view>

#include <imgui.h>

#include "velmora/foundation/styled_text.hpp"

namespace velmora::piano_roll {

// How large a text is drawn in a style, in points: the painter's measure in
// the views, a fixed advance in the logic tests. It refers to the callable
// it is made from, which must outlive it.
class TextMeasure {
  public:
    template <class F>
    TextMeasure(const F& f)  // NOLINT: implicit, as a function reference
        : object_(&f),
          call_([](const void* o, std::string_view text, const foundation::TextStyle& style) {
              return (*static_cast<const F*>(o))(text, style);
          }) {}

    [[nodiscard]] ImVec2 operator()(std::string_view text,
                                    const foundation::TextStyle& style) const {
        return call_(object_, text, style);
    }

  private:
    const void* object_;
    ImVec2 (*call_)(const void*, std::string_view, const foundation::TextStyle&);
};

}  // namespace velmora::piano_roll

#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "velmora/foundation/ui_probe.hpp"

namespace velmora::gallery {

// The texts shown by items whose texts come and go (the status line), kept
// in the probe file after a later text took their place. A finishing job may
// replace one status text with the next within a frame, before a test that
// polls the file reads it; these records let the test see every text shown
// since its last input.
//
// After each frame, a watched item's text that differs from the one it
// showed before gets the next ordinal (one count for every watched item),
// and the last `keep` texts are recorded into the frame's probe as items
// named foundation::shown_text_name(item, ordinal), each with the item's
// rectangle when it showed.
class ShownTexts {
  public:
    explicit ShownTexts(std::vector<std::string> items, std::size_t keep = 32);

    void after_frame(foundation::UiProbe& probe);

  private:
    struct Shown {
        std::string item;
        std::size_t ordinal = 0;
        foundation::ProbedItem shown;
    };

    std::vector<std::string> items_;
    std::size_t keep_;
    std::size_t next_ = 0;
    std::map<std::string, std::string, std::less<>> last_;
    std::deque<Shown> shown_;
};

}  // namespace velmora::gallery

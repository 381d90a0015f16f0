/*
 * Keeps the latest texts that the watched items have shown, so that one already replaced on screen
 * can still be found in the probe. Each after_frame call first notes changed texts, then records
 * the kept ones back into the probe under numbered names.
 */
#include "velmora/gallery/shown_texts.hpp"

#include <utility>

namespace velmora::gallery {

ShownTexts::ShownTexts(std::vector<std::string> items, std::size_t keep)
    : items_(std::move(items)), keep_(keep) {}

void ShownTexts::after_frame(foundation::UiProbe& probe) {
    for (const std::string& item : items_) {
        const foundation::ProbedItem* now = probe.find(item);
        if (now == nullptr || !now->text) {
            continue;
        }
        const auto last = last_.find(item);
        if (last != last_.end() && last->second == *now->text) {
            continue;
        }
        last_.insert_or_assign(item, *now->text);
        shown_.push_back(Shown{item, next_++, *now});
        // With a keep of 2, a third text drops the first.
        if (shown_.size() > keep_) {
            shown_.pop_front();
        }
    }
    for (const Shown& s : shown_) {
        probe.record(foundation::shown_text_name(s.item, s.ordinal), s.shown);
    }
}

}  // namespace velmora::gallery

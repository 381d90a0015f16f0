/*
 * Keeps floats, text and texture handles between frames, looked up by string id. Each kind has its
 * own map, so one id can serve in all three without a clash. The animation helper stores its
 * progress among the floats and advances it by one step per call, so it should run once a frame
 * for each id.
 */
#include "velmora/foundation/ui_memory.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::foundation {

std::optional<float> UiMemory::get(std::string_view id) const {
    const auto it = values_.find(id);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

float UiMemory::get_or(std::string_view id, float fallback) const {
    return get(id).value_or(fallback);
}

void UiMemory::set(std::string_view id, float value) {
    const auto it = values_.find(id);
    if (it != values_.end()) {
        it->second = value;
        return;
    }
    values_.emplace(std::string(id), value);
}

// The first use creates an empty string; the reference lets the caller edit the stored text in
// place.
std::string& UiMemory::text(std::string_view id) {
    const auto it = texts_.find(id);
    if (it != texts_.end()) {
        return it->second;
    }
    return texts_.emplace(std::string(id), std::string()).first->second;
}

std::optional<std::uintptr_t> UiMemory::texture(std::string_view id) const {
    const auto it = textures_.find(id);
    if (it == textures_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void UiMemory::set_texture(std::string_view id, std::uintptr_t texture) {
    const auto it = textures_.find(id);
    if (it != textures_.end()) {
        it->second = texture;
        return;
    }
    textures_.emplace(std::string(id), texture);
}

AnimatedBool animate_bool(UiMemory& memory, std::string_view id, bool target, float dt,
                          float duration) {
    const float goal = target ? 1.0f : 0.0f;
    float p = goal;
    // With nothing stored yet the flag starts at its goal, so a first appearance does not animate.
    if (const std::optional<float> kept = memory.get(id)) {
        p = *kept;
        const float step = duration > 0.0f ? dt / duration : 1.0f;
        p = target ? std::min(1.0f, p + step) : std::max(0.0f, p - step);
        // Steps of one frame over a whole duration land on the goal, not a
        // rounding error short of it.
        if (std::abs(goal - p) < 1e-4f) {
            p = goal;
        }
    }
    memory.set(id, p);
    // Stored progress is linear and the easing applies to the result alone: progress 0.5 gives 1 -
    // 0.125 = 0.875.
    const float rest = 1.0f - p;
    return AnimatedBool{.value = 1.0f - rest * rest * rest, .moving = p > 0.0f && p < 1.0f};
}

}  // namespace velmora::foundation
